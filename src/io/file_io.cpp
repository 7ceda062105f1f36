/*
 * Wraps the system calls for files, from opening a descriptor to cutting its bytes into lines.
 * LineReader keeps its unread bytes at [begin_, end_) of one buffer; Next serves lines from there
 * and reads more only when no line feed is left in them. It does not close its descriptor, so the
 * opener keeps it open while lines are read and closes it afterwards.
 */
#include "io/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace basic_method {

void Fail(std::string_view message) {
  std::cerr.write(message.data(), static_cast<std::streamsize>(message.size()));
  std::cerr.flush();
  // Runs exit handlers and static destructors, but not the destructors of the callers' locals.
  std::exit(1);
}

int OpenInputFd(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info;
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    // Set after close, which may change errno itself.
    errno = EISDIR;
    return -1;
  }
  return fd;
}

ScopedFd::~ScopedFd() {
  if (fd_ >= 0) ::close(fd_);
}

LineReader::LineReader(int fd, std::size_t block_size, std::size_t max_line)
    : fd_(fd), max_line_(max_line), buffer_(block_size) {}

LineReader::Status LineReader::Next(char*& begin, char*& end) {
  for (;;) {
    char* const data = buffer_.data();
    const std::size_t size = end_ - begin_;
    if (void* feed = std::memchr(data + begin_, '\n', size)) {
      begin = data + begin_;
      end = static_cast<char*>(feed);
      begin_ = static_cast<std::size_t>(end - data) + 1;
      // begin_ is already past this line, so another call goes on with the next one; the check
      // below leaves begin_ alone and gives kTooLong again.
      if (static_cast<std::size_t>(end - begin) > max_line_) return kTooLong;
      return kLine;
    }
    if (size > max_line_) return kTooLong;
    if (at_end_) {
      if (error_ != 0) return kError;  // the unfinished line is not a line
      if (size == 0) return kEnd;
      begin = data + begin_;
      end = data + end_;
      begin_ = end_;
      return kLine;
    }
    std::memmove(data, data + begin_, size);
    begin_ = 0;
    end_ = size;
    // The unfinished line fills the buffer: "abcd" in 4 bytes grows it to 8. Without room, read
    // would be asked for 0 bytes and its 0 taken for the end of the file.
    if (end_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);
    const ssize_t got = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
    if (got > 0) {
      end_ += static_cast<std::size_t>(got);
    } else if (got == 0) {
      at_end_ = true;
    } else if (errno != EINTR) {
      // EINTR skips this branch, and the loop reads again.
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
  // One regular-file test is enough, as equal device and inode mean one file.
  return ::stat(a.c_str(), &first) == 0 && S_ISREG(first.st_mode) &&
         ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

void OpenStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    // open() takes the lowest free number, which is this one.
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) ::open("/dev/null", O_RDWR);
  }
}

void AppendDouble(std::string& out, double d) {
  // The general format at precision 6 is exactly printf's %g, without its
  // cost on the per-job path.
  char buffer[32];
  // The longest result, such as -1.23457e-308, fits easily; to_chars writes no terminating null,
  // so result.ptr marks the end.
  const std::to_chars_result result =
      std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::general, 6);
  out.append(buffer, result.ptr);
}

}  // namespace basic_method
