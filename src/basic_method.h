// Byte-string utilities shared by every stage of the detokenizer.
//
// Texts are byte strings (UTF-8 in practice) and are never decoded: every test
// compares one byte with an ASCII value, so bytes of multi-byte characters
// always pass through unchanged.
#ifndef DETOKEN_BASIC_METHOD_H_
#define DETOKEN_BASIC_METHOD_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Marks the public interface of the library; everything else is compiled
// with hidden visibility.
#define DETOKEN_API __attribute__((visibility("default")))

namespace basic_method {

// Argument of BasicMethod::deleteFileList.
struct DETOKEN_API SystemCommand {
  std::uint64_t reserved_ = 0;  // unused; keeps the layout callers expect
  std::string command_;         // each path is appended to this, quoted
};

// Stateless utility class; the base of the detokenizer classes. Its operations
// never touch the object, so any instance serves.
class DETOKEN_API BasicMethod {
 public:
  // Removes every carriage return and line feed. Returns 1.
  int ClearIllegalChar(std::string& text);
  // Removes the spaces (0x20 only) at the start. Returns 1.
  int RmStartSpace(std::string& text);
  // Removes the spaces (0x20 only) at the end. Returns 1.
  int RmEndSpace(std::string& text);
  // Appends the non-empty runs of bytes between separators to pieces.
  // Returns true when pieces is not empty afterwards (earlier content counts).
  bool Split(const std::string& text, const char& separator,
             std::vector<std::string>& pieces);

  // Replaces every occurrence of from by to, left to right, never searching
  // inserted text again. An empty from leaves text unchanged. Returns 1.
  int Replace_String(std::string& text, const std::string& from,
                     const std::string& to);
  // ASCII a-z to A-Z. Returns 1.
  int toUpper(std::string& text);
  // ASCII A-Z to a-z. Returns 1.
  int ToLower(std::string& text);
  // Trims trailing spaces from text (in place), then returns the number of
  // separator bytes plus 1.
  int Get_Word_Count(std::string& text, char separator);
  // Appends text to out without leading spaces and with each run of spaces
  // shortened to one. Returns 1.
  int RemoveExtraSpace(const std::string& text, std::string& out);
  // Runs command.command_ followed by each shell-quoted path through the
  // shell, reporting each on standard error, then empties paths. Returns 1.
  int deleteFileList(std::vector<std::string>& paths,
                     const SystemCommand& command);
  // Appends the pieces of text between occurrences of separator, keeping empty
  // pieces except before a separator at the very start. An empty separator
  // appends a non-empty text whole. Returns 1.
  int SplitWithStr(const std::string& text, const std::string& separator,
                   std::vector<std::string>& pieces);
  // The one-byte text holding c.
  std::string ConvertCharToString(const char& c);
  // n in decimal.
  std::string intToString(const std::int32_t& n);
  // n in decimal.
  std::string size_tToString(const std::size_t& n);
};

// Writes message to standard error, flushes it and ends the process with
// status 1: how every configuration or file failure ends. Allocates nothing,
// so that it serves when memory has run out.
[[noreturn]] void Fail(std::string_view message);

// Opens path for reading, close-on-exec; returns the descriptor, or -1 with
// errno set. A directory counts as a file that cannot be opened (EISDIR):
// the open succeeds on Linux, but every read fails.
int OpenInputFd(const std::string& path);

// Owns a file descriptor and closes it at destruction.
class ScopedFd {
 public:
  explicit ScopedFd(int fd = -1) : fd_(fd) {}
  ~ScopedFd();
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_;
};

// Reads a file descriptor in large blocks and hands out its lines in place,
// without their line feeds; the last line may lack one. A line longer than
// the buffer grows it, up to max_line bytes.
class LineReader {
 public:
  enum Status { kLine, kEnd, kError, kTooLong };

  explicit LineReader(int fd, std::size_t block_size = 1 << 20,
                      std::size_t max_line = static_cast<std::size_t>(-1));
  // The next line as [begin, end), writable until the next call. After a
  // read error, the complete lines read before it still come out, then
  // kError (error() holds the errno); the unfinished line is dropped. A
  // line longer than max_line gives kTooLong. Throws std::bad_alloc when a
  // long line does not fit in memory.
  Status Next(char*& begin, char*& end);
  int error() const { return error_; }

 private:
  int fd_;
  std::size_t max_line_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool at_end_ = false;
  int error_ = 0;
};

// The longest line that a parameter file or a dictionary may hold, so that
// an endless or corrupt file cannot take all memory.
constexpr std::size_t kMaxConfigLine = 1 << 20;

// The message for line number line of path being longer than kMaxConfigLine.
std::string LineTooLong(const std::string& path, std::uint64_t line);

// True when both paths name one existing regular file (device and inode):
// the same path, a hard link or a symbolic link.
bool IsSameFile(const std::string& a, const std::string& b);

// Ensures descriptors 0, 1 and 2 are open, on /dev/null where one was
// closed, so that no file a program opens later takes a standard stream's
// number.
void OpenStandardDescriptors();

// Removes carriage returns and line feeds from [begin, end) in place, in one
// pass; returns the new end.
char* RemoveLineBreaks(char* begin, char* end);

// Appends d as an output stream writes a double by default (%g, precision 6).
void AppendDouble(std::string& out, double d);

}  // namespace basic_method

#endif  // DETOKEN_BASIC_METHOD_H_
