/*
 * Small string helpers that edit the caller's string in place or append to a caller's container,
 * plus one routine that deletes files through the shell. The editing helpers and the deletion
 * return 1 on every path, so their result carries no error; only Split reports something through
 * its bool. Outputs passed by reference are not cleared first, so a caller that reuses one keeps
 * its earlier contents.
 */
#include "detoken/basic_method.h"

#include "scan/line_breaks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>

namespace basic_method {

int BasicMethod::ClearIllegalChar(std::string& text) {
  // One pass instead of erase-and-search-again, which is quadratic on a line
  // made of line breaks; the result is the same.
  if (text.empty()) return 1;
  // The kept bytes are compacted to the front and the returned pointer marks their new end, so
  // resize only cuts the tail.
  char* begin = &text[0];
  text.resize(static_cast<std::size_t>(RemoveLineBreaks(begin, begin + text.size()) - begin));
  return 1;
}

int BasicMethod::RmStartSpace(std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  // Reached for an empty text as well as for one of spaces alone. Tabs count as content here.
  if (first == std::string::npos) {
    text.clear();
  } else {
    text.erase(0, first);
  }
  return 1;
}

int BasicMethod::RmEndSpace(std::string& text) {
  if (text.empty()) return 1;
  const std::size_t last = text.find_last_not_of(' ');
  if (last == std::string::npos) {
    text.clear();
  } else {
    text.erase(last + 1);
  }
  return 1;
}

// Empty pieces are dropped: ",a,,b" split at ',' gives "a" and "b". The result is true whenever
// pieces holds anything at the end, including entries from before the call.
bool BasicMethod::Split(const std::string& text, const char& separator,
                        std::vector<std::string>& pieces) {
  std::size_t start = 0;
  std::size_t p = text.find(separator, start);
  while (p != std::string::npos) {
    if (p > start) pieces.emplace_back(text, start, p - start);
    start = p + 1;
    p = text.find(separator, start);
  }
  if (start < text.size()) pieces.emplace_back(text, start);
  return !pieces.empty();
}

int BasicMethod::Replace_String(std::string& text, const std::string& from,
                                const std::string& to) {
  // An empty pattern matches at every position without advancing, so the loop below would never
  // end.
  if (from.empty()) return 1;
  std::size_t p = text.find(from);
  if (p == std::string::npos) return 1;
  // Build the result in one pass: replacing in place would move the tail
  // once per match.
  std::string result;
  result.reserve(text.size());
  std::size_t start = 0;
  while (p != std::string::npos) {
    result.append(text, start, p - start);
    result += to;
    // The search resumes after the match in the old text, so inserted text is never matched again:
    // "aa" to "b" turns "aaa" into "ba".
    start = p + from.size();
    p = text.find(from, start);
  }
  result.append(text, start, std::string::npos);
  text.swap(result);
  return 1;
}

int BasicMethod::toUpper(std::string& text) {
  for (char& c : text) {
    // The cast keeps bytes from 0x80 up non-negative; the cctype functions are undefined for other
    // negative values than EOF.
    const int u = static_cast<unsigned char>(c);
    if (std::islower(u)) c = static_cast<char>(std::toupper(u));
  }
  return 1;
}

int BasicMethod::ToLower(std::string& text) {
  for (char& c : text) {
    const int u = static_cast<unsigned char>(c);
    if (std::isupper(u)) c = static_cast<char>(std::tolower(u));
  }
  return 1;
}

// Counts separators and adds one, so an empty text gives 1 and doubled separators each count.
// Trailing spaces are removed from the caller's string itself.
int BasicMethod::Get_Word_Count(std::string& text, char separator) {
  RmEndSpace(text);
  return static_cast<int>(std::count(text.begin(), text.end(), separator)) + 1;
}

int BasicMethod::RemoveExtraSpace(const std::string& text, std::string& out) {
  // Appending to out moves its bytes, which text would still be read from.
  if (&text == &out) return RemoveExtraSpace(std::string(text), out);
  // Starting as if after a space drops leading spaces; a trailing run still leaves one: "  a  b "
  // appends "a b ".
  char previous = ' ';
  for (const char c : text) {
    if (c != ' ' || previous != ' ') {
      out += c;
      previous = c;
    }
  }
  return 1;
}

namespace {

// Quotes path as one word for the POSIX shell.
std::string ShellQuote(const std::string& path) {
  std::string quoted = "'";
  for (const char c : path) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one added,
      // and a new one opened: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

}  // namespace

int BasicMethod::deleteFileList(std::vector<std::string>& paths,
                                const SystemCommand& command) {
  for (const std::string& path : paths) {
    // No space is inserted between the two, so command_ must bring its own.
    const std::string shell_command = command.command_ + ShellQuote(path);
    const std::clock_t start = std::clock();
    std::cerr << "Delete\n"
              << "        command : " << shell_command << "\n"
              << "        input   : " << path << "\n"
              << std::flush;
    // The exit status is deliberately not examined: a failed delete still
    // counts as handled.
    const int ignored = std::system(shell_command.c_str());
    (void)ignored;
    const double seconds =
        static_cast<double>(std::clock() - start) / 1000000.0;
    std::cerr << "        time    : " << seconds << "s\n" << std::flush;
  }
  paths.clear();
  return 1;
}

// Unlike Split, this keeps empty pieces between adjacent separators: "a||b" at "|" gives "a", ""
// and "b", while "a|" gives just "a".
int BasicMethod::SplitWithStr(const std::string& text,
                              const std::string& separator,
                              std::vector<std::string>& pieces) {
  if (separator.empty()) {
    if (!text.empty()) pieces.push_back(text);
    return 1;
  }
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t p = text.find(separator, start);
    if (p == 0) {  // a separator at the very start gives no piece
      start += separator.size();
    } else if (p == std::string::npos) {
      pieces.emplace_back(text, start);
      break;
    } else {
      pieces.emplace_back(text, start, p - start);
      start = p + separator.size();
    }
  }
  return 1;
}

std::string BasicMethod::ConvertCharToString(const char& c) {
  return std::string(1, c);
}

std::string BasicMethod::intToString(const std::int32_t& n) {
  return std::to_string(n);
}

std::string BasicMethod::size_tToString(const std::size_t& n) {
  return std::to_string(n);
}

}  // namespace basic_method
