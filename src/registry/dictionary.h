// Loading a punctuation dictionary for this project's own programs (the
// detoken command, the Python module): quietly, with what went wrong
// returned rather than printed. Internal to the library; not installed.
#ifndef DETOKEN_DICTIONARY_H_
#define DETOKEN_DICTIONARY_H_

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "io/file_io.h"
#include "passes/mark_forms.h"

namespace decoder_detokenizer {

// What one line of a dictionary file did.
enum class DictionaryLine { kRead, kNulForm, kTooLong, kReadError, kEnd };

// Reads the next line of a dictionary file and adds its entry to forms
// (and its key to keys, when given): a line of three fields separated by
// tabs, the first line of a key winning, a line of any other count
// skipped. With skip_mark, a UTF-8 byte-order mark at the line's start is
// not part of it. The file format's rules, which every loader shares: the
// public PunctuationMap::LoadPunctuation, the quiet loaders below and the
// built-in copy.
DictionaryLine ReadDictionaryLine(basic_method::LineReader& reader, PunctuationForms& forms,
                                  std::set<std::string>* keys, bool skip_mark = false);

// The message of a dictionary line skipped for a NUL byte in a form.
std::string NulFormMessage(const std::string& path, std::uint64_t line);

// How a quiet load of a dictionary file went.
struct DictionaryLoad {
  std::string error;     // empty on success, else "PATH: REASON"
  int system_error = 0;  // the errno when the file could not be opened or read
  std::vector<std::string> warnings;  // "PATH: line N ..." for each line skipped for a NUL byte in a form
};

// Adds the entries of the dictionary file at path to map by the rules of
// LoadPunctuation, but writes nothing and never ends the process; and
// where LoadPunctuation is lenient, this one, for the project's own doors,
// is not: a read error fails the load (with its errno, as a failed open
// does), so does a file that adds no entry, and a UTF-8 byte-order mark at
// the start of the file is skipped.
DictionaryLoad LoadPunctuationQuietly(const std::string& path, PunctuationForms& map);

// Where a door's shipped dictionary is: the first of candidates that is
// really there (an existing file that is not a directory), or a message
// naming every place looked: "no punctuation dictionary found (looked for
// A, B and C)".
struct DictionarySearch {
  std::string path;   // empty when none was found
  std::string error;  // set when none was found
};
DictionarySearch FindDictionary(const std::vector<std::string>& candidates);

// The text of the shipped dictionary (conf/punct.dict) as the library holds
// it, generated from that file at build time (src/dictionary.cmake).
std::string_view BuiltInDictionaryText();

// What messages call the built-in copy in place of a path.
constexpr char kBuiltInDictionaryName[] = "the built-in punct.dict";

// Adds the entries of the built-in copy to map, by the rules of
// LoadPunctuationQuietly.
DictionaryLoad LoadBuiltInDictionary(PunctuationForms& map);

// The one search of a door for its shipped dictionary, when the user named
// none: the first of candidates that is there (FindDictionary), else the
// copy built into the library, so that a program or module alone still has
// its dictionary. Adds the entries to map; path is the file read, or empty
// for the built-in copy.
struct ShippedDictionaryLoad {
  std::string path;
  DictionaryLoad load;
};
ShippedDictionaryLoad LoadShippedDictionary(const std::vector<std::string>& candidates, PunctuationForms& map);

}  // namespace decoder_detokenizer

#endif  // DETOKEN_DICTIONARY_H_
