// File and process helpers of the library's own programs and units: the
// one failure exit, descriptors, a line reader over a descriptor, and
// the figures of the job records. Internal to the library; not installed.
#ifndef DETOKEN_FILE_IO_H_
#define DETOKEN_FILE_IO_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace basic_method {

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

// Appends d as an output stream writes a double by default (%g, precision 6).
void AppendDouble(std::string& out, double d);

}  // namespace basic_method

#endif  // DETOKEN_FILE_IO_H_
