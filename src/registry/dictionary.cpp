#include "registry/dictionary.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "io/file_io.h"
#include "scan/line_breaks.h"

namespace decoder_detokenizer {

using basic_method::kMaxConfigLine;
using basic_method::LineReader;
using basic_method::LineTooLong;
using basic_method::RemoveLineBreaks;

namespace {

// Stores up to max of the non-empty runs of bytes between separators in
// [begin, end) into fields and returns how many runs there are, counting
// one past max at most: splitting stops as soon as the count is known to
// exceed max.
std::size_t SplitInto(const char* begin, const char* end, char separator,
                      std::string_view* fields, std::size_t max) {
  std::size_t count = 0;
  const char* p = begin;
  while (p != end) {
    if (*p == separator) {
      ++p;
      continue;
    }
    const char* start = p;
    while (p != end && *p != separator) ++p;
    if (count == max) return max + 1;
    fields[count++] = std::string_view(start, static_cast<std::size_t>(p - start));
  }
  return count;
}

// The UTF-8 byte-order mark that some editors put at the start of a file.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Adds the entry of the dictionary line [begin, end) to map: the file
// format's rules, shared by the loader that reports, the one that is quiet
// and the built-in copy. With skip_mark, a byte-order mark at the line's
// start is not part of it.
DictionaryLine AddDictionaryEntry(char* begin, char* end, PunctuationForms& map, std::set<std::string>* keys,
                                  bool skip_mark) {
  if (skip_mark && std::string_view(begin, static_cast<std::size_t>(end - begin)).substr(0, 3) == kByteOrderMark) {
    begin += kByteOrderMark.size();
  }
  end = RemoveLineBreaks(begin, end);
  std::string_view fields[3];
  if (SplitInto(begin, end, '\t', fields, 3) != 3) return DictionaryLine::kRead;
  // A job result is a C string and would end at the NUL.
  if (fields[1].find('\0') != std::string_view::npos ||
      fields[2].find('\0') != std::string_view::npos) {
    return DictionaryLine::kNulForm;
  }
  const std::string key(fields[0]);
  map.emplace(key, std::make_pair(std::string(fields[1]), std::string(fields[2])));
  if (keys != nullptr) keys->insert(key);
  return DictionaryLine::kRead;
}

// The lines of a text in memory, each writable in place, as LineReader
// hands out a file's.
class TextLines {
 public:
  explicit TextLines(std::string_view text) : text_(text) {}
  DictionaryLine Add(PunctuationForms& map, bool skip_mark) {
    if (at_ == text_.size()) return DictionaryLine::kEnd;
    std::size_t end = text_.find('\n', at_);
    if (end == std::string::npos) end = text_.size();
    char* const begin = &text_[at_];
    const std::size_t length = end - at_;
    at_ = end == text_.size() ? end : end + 1;
    if (length > kMaxConfigLine) return DictionaryLine::kTooLong;
    return AddDictionaryEntry(begin, begin + length, map, nullptr, skip_mark);
  }

 private:
  std::string text_;
  std::size_t at_ = 0;
};

}  // namespace

DictionaryLine ReadDictionaryLine(LineReader& reader, PunctuationForms& forms, std::set<std::string>* keys,
                                  bool skip_mark) {
  char* begin;
  char* end;
  const LineReader::Status status = reader.Next(begin, end);
  if (status == LineReader::kEnd) return DictionaryLine::kEnd;
  if (status == LineReader::kError) return DictionaryLine::kReadError;
  if (status == LineReader::kTooLong) return DictionaryLine::kTooLong;
  return AddDictionaryEntry(begin, end, forms, keys, skip_mark);
}

std::string NulFormMessage(const std::string& path, std::uint64_t line) {
  return "ERROR: Line " + std::to_string(line) + " of \"" + path +
         "\" has a NUL byte in a form; the line is skipped.\n";
}


namespace {

// The quiet load of the lines that add(map, skip_mark) takes one by one,
// from a file or from memory; name stands for them in messages, and
// read_error() gives the errno of a read error.
template <typename AddLine, typename ReadError>
DictionaryLoad LoadQuietly(const std::string& name, AddLine add, ReadError read_error, PunctuationForms& map) {
  DictionaryLoad load;
  const std::size_t entries_before = map.size();
  std::uint64_t n = 0;
  for (DictionaryLine line; (line = add(map, n == 0)) != DictionaryLine::kEnd;) {
    ++n;
    if (line == DictionaryLine::kReadError) {
      load.system_error = read_error();
      load.error = name + ": " + std::strerror(load.system_error);
      return load;
    }
    if (line == DictionaryLine::kTooLong) {
      load.error = name + ": line " + std::to_string(n) + " is longer than " +
                   std::to_string(kMaxConfigLine) + " bytes";
      return load;
    }
    if (line == DictionaryLine::kNulForm) {
      load.warnings.push_back(name + ": line " + std::to_string(n) +
                              " has a NUL byte in a form; the line is skipped");
    }
  }
  // Every mark would be dropped: a file of another format, or none at all.
  if (map.size() == entries_before) {
    load.error = name + ": no dictionary entries (lines of a token and its two forms, separated by tabs)";
  }
  return load;
}

}  // namespace

DictionaryLoad LoadPunctuationQuietly(const std::string& path, PunctuationForms& map) {
  const basic_method::ScopedFd fd(basic_method::OpenInputFd(path));
  if (!fd.valid()) {
    DictionaryLoad load;
    load.system_error = errno;
    load.error = path + ": " + std::strerror(errno);
    return load;
  }
  LineReader reader(fd.get(), 64 << 10, kMaxConfigLine);
  return LoadQuietly(
      path, [&reader](PunctuationForms& into, bool first) { return ReadDictionaryLine(reader, into, nullptr, first); },
      [&reader] { return reader.error(); }, map);
}

DictionaryLoad LoadBuiltInDictionary(PunctuationForms& map) {
  TextLines lines(BuiltInDictionaryText());
  return LoadQuietly(
      kBuiltInDictionaryName, [&lines](PunctuationForms& into, bool first) { return lines.Add(into, first); },
      [] { return 0; }, map);
}

ShippedDictionaryLoad LoadShippedDictionary(const std::vector<std::string>& candidates, PunctuationForms& map) {
  ShippedDictionaryLoad shipped;
  shipped.path = FindDictionary(candidates).path;
  shipped.load = shipped.path.empty() ? LoadBuiltInDictionary(map) : LoadPunctuationQuietly(shipped.path, map);
  return shipped;
}

DictionarySearch FindDictionary(const std::vector<std::string>& candidates) {
  DictionarySearch search;
  for (const std::string& candidate : candidates) {
    struct stat info;
    if (::stat(candidate.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) {
      search.path = candidate;
      return search;
    }
  }
  std::string tried;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (i > 0) tried += i + 1 == candidates.size() ? " and " : ", ";
    tried += candidates[i];
  }
  search.error = "no punctuation dictionary found (looked for " + tried + ")";
  return search;
}

}  // namespace decoder_detokenizer
