/*
 * Edits byte strings and supplies the low-level file input that the detokenizer runs on. The
 * string operations keep no state between calls and mostly rewrite their argument or append to a
 * caller's container. For input, OpenInputFd yields a descriptor, ScopedFd closes it, and
 * LineReader cuts what it reads into lines that point into its own buffer, so RemoveLineBreaks can
 * then clean a line without copying it. Opening and reading report failure to the caller, whereas
 * Fail ends the process.
 */
#include "basic_method.h"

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
  char* begin = &text[0];
  text.resize(static_cast<std::size_t>(RemoveLineBreaks(begin, begin + text.size()) - begin));
  return 1;
}

int BasicMethod::RmStartSpace(std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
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

bool BasicMethod::Split(const std::string& text, const char& separator,
                        std::vector<std::string>& pieces) {
  std::size_t start = 0;
  std::size_t p = text.find(separator, start);
  while (p != std::string::npos) {
    // Adjacent separators leave p equal to start, so no empty piece is added: ",a,,b" split at ','
    // gives "a" and "b".
    if (p > start) pieces.emplace_back(text, start, p - start);
    start = p + 1;
    p = text.find(separator, start);
  }
  if (start < text.size()) pieces.emplace_back(text, start);
  return !pieces.empty();
}

int BasicMethod::Replace_String(std::string& text, const std::string& from,
                                const std::string& to) {
  // An empty from would be found at start again and again without start advancing, so the loop
  // below would never end.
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
    // Searching resumes behind the whole match, so matches never overlap: "aaa" with "aa" replaced
    // by "b" gives "ba".
    start = p + from.size();
    p = text.find(from, start);
  }
  result.append(text, start, std::string::npos);
  // text stays untouched until this swap, so from or to may be the same string as text.
  text.swap(result);
  return 1;
}

int BasicMethod::toUpper(std::string& text) {
  for (char& c : text) {
    // The character functions are undefined for negative values other than EOF, which bytes from
    // 0x80 up would be where char is signed.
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

int BasicMethod::Get_Word_Count(std::string& text, char separator) {
  // Only trailing spaces go; separators inside count singly, so "a  b " with ' ' gives 3, and an
  // empty text gives 1.
  RmEndSpace(text);
  return static_cast<int>(std::count(text.begin(), text.end(), separator)) + 1;
}

int BasicMethod::RemoveExtraSpace(const std::string& text, std::string& out) {
  // Appending to out moves its bytes, which text would still be read from.
  if (&text == &out) return RemoveExtraSpace(std::string(text), out);
  // Starting as if after a space drops the leading run. A trailing run still leaves one space: "
  // a  b " appends "a b ".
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
      // Nothing can be escaped inside single quotes, so the quoting is closed, an escaped quote
      // added and the quoting reopened: it's becomes 'it'\''s'.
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
    // The quoted path follows command_ directly, so command_ must bring its own trailing space, as
    // in "rm ".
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

int BasicMethod::SplitWithStr(const std::string& text,
                              const std::string& separator,
                              std::vector<std::string>& pieces) {
  // With an empty separator the search would match at position 0 and start would never move.
  if (separator.empty()) {
    if (!text.empty()) pieces.push_back(text);
    return 1;
  }
  std::size_t start = 0;
  // A separator at the very end leaves start at the text's size, so no empty last piece follows:
  // "a,,b," gives "a", "" and "b".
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

// std::exit does not destroy the local objects of the calling functions, so a caller must write
// out and close buffered output first, as RunBatch does.
void Fail(std::string_view message) {
  std::cerr.write(message.data(), static_cast<std::streamsize>(message.size()));
  std::cerr.flush();
  std::exit(1);
}

char* RemoveLineBreaks(char* begin, char* end) {
  const std::size_t size = static_cast<std::size_t>(end - begin);
  char* cr = static_cast<char*>(std::memchr(begin, '\r', size));
  char* lf = static_cast<char*>(std::memchr(begin, '\n', size));
  if (cr == nullptr && lf == nullptr) return end;
  // Bytes before the first break are already in place, so copying starts there. For "a\r\nb", w
  // starts at index 1, 'b' moves there, and the returned end is begin + 2.
  char* w = cr == nullptr ? lf : lf == nullptr ? cr : std::min(cr, lf);
  for (const char* r = w; r != end; ++r) {
    if (*r != '\r' && *r != '\n') *w++ = *r;
  }
  return w;
}

int OpenInputFd(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info;
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    // Set after close(), which may itself change errno.
    errno = EISDIR;
    return -1;
  }
  return fd;
}

ScopedFd::~ScopedFd() {
  if (fd_ >= 0) ::close(fd_);
}

// block_size must not be zero: doubling zero gives no room, and a zero-byte read would look like
// the end of the input.
LineReader::LineReader(int fd, std::size_t block_size, std::size_t max_line)
    : fd_(fd), max_line_(max_line), buffer_(block_size) {}

LineReader::Status LineReader::Next(char*& begin, char*& end) {
  for (;;) {
    // Fetched anew on each round, because the resize below can move the buffer.
    char* const data = buffer_.data();
    const std::size_t size = end_ - begin_;
    if (void* feed = std::memchr(data + begin_, '\n', size)) {
      begin = data + begin_;
      end = static_cast<char*>(feed);
      begin_ = static_cast<std::size_t>(end - data) + 1;
      if (static_cast<std::size_t>(end - begin) > max_line_) return kTooLong;
      return kLine;
    }
    // Checked before reading more, so a line without a feed stops growing the buffer once it
    // passes the limit.
    if (size > max_line_) return kTooLong;
    if (at_end_) {
      if (error_ != 0) return kError;  // the unfinished line is not a line
      if (size == 0) return kEnd;
      begin = data + begin_;
      end = data + end_;
      begin_ = end_;
      return kLine;
    }
    // The unfinished line moves to the front to free room behind it, which overwrites lines handed
    // out earlier.
    std::memmove(data, data + begin_, size);
    begin_ = 0;
    end_ = size;
    // Grows only when one unfinished line fills the whole buffer; otherwise read() would be asked
    // for zero bytes and its 0 taken for the end.
    if (end_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);
    const ssize_t got = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
    if (got > 0) {
      end_ += static_cast<std::size_t>(got);
    } else if (got == 0) {
      // The loop goes round once more, so a last line without a feed is still returned above.
      at_end_ = true;
    } else if (errno != EINTR) {
      error_ = errno;
      at_end_ = true;
    }
  }
}

std::string LineTooLong(const std::string& path, std::uint64_t line) {
  return "ERROR: Line " + std::to_string(line) + " of \"" + path + "\" is longer than " +
         std::to_string(kMaxConfigLine) + " bytes.\n";
}

bool IsSameFile(const std::string& a, const std::string& b) {
  struct stat first;
  struct stat second;
  // Inode numbers are unique only within a device, so both are compared. A path that does not
  // exist yet gives false.
  return ::stat(a.c_str(), &first) == 0 && S_ISREG(first.st_mode) &&
         ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

void OpenStandardDescriptors() {
  // Ascending order matters: were 2 handled while 0 was closed, open() would take 0.
  for (int fd = 0; fd <= 2; ++fd) {
    // open() takes the lowest free number, which is this one.
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) ::open("/dev/null", O_RDWR);
  }
}

void AppendDouble(std::string& out, double d) {
  // The general format at precision 6 is exactly printf's %g, without its
  // cost on the per-job path.
  char buffer[32];
  // Precision 6 needs at most 13 characters, as in "-1.23457e-308", so the buffer suffices. No
  // terminator is written, hence the append up to result.ptr.
  const std::to_chars_result result =
      std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::general, 6);
  out.append(buffer, result.ptr);
}

}  // namespace basic_method
