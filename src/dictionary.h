// Loading a punctuation dictionary for this project's own programs (the
// detoken command, the Python module): quietly, with what went wrong
// returned rather than printed. Internal to the library; not installed.
#ifndef DETOKEN_DICTIONARY_H_
#define DETOKEN_DICTIONARY_H_

#include <string>

#include "detokenizer.h"

namespace decoder_detokenizer {

// How a quiet load of a dictionary file went.
struct DictionaryLoad {
  std::string error;     // empty on success, else "PATH: REASON"
  int system_error = 0;  // the errno when the file could not be opened
  std::string warnings;  // "PATH: line N ...\n" for each line skipped for a NUL byte in a form
};

// Adds the entries of the dictionary file at path to map by the rules of
// LoadPunctuation, but writes nothing and never ends the process.
DictionaryLoad LoadPunctuationQuietly(const std::string& path, PunctuationMap& map);

}  // namespace decoder_detokenizer

#endif  // DETOKEN_DICTIONARY_H_
