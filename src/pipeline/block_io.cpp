#include "pipeline/block_io.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "io/file_io.h"

namespace detoken_pipeline {

void PrepareOutput(TextBlock& block, std::size_t usual_size) {
  const std::size_t needed = block.input_size + block.input_size / 8 + 64;
  if (block.output.capacity() > kGrownFactor * usual_size && block.output.capacity() > 2 * needed) {
    std::string().swap(block.output);
  }
  block.output.clear();
  block.output.reserve(needed);
}

std::string InputName(const std::string& input) {
  return input == "-" ? "standard input" : input;
}

int OpenInput(const std::string& input) {
  return input == "-" ? 0 : basic_method::OpenInputFd(input);
}

BlockReader::BlockReader(std::vector<Input> inputs, std::size_t block_size, bool eager)
    : inputs_(std::move(inputs)), block_size_(block_size), eager_(eager) {
  // Without it (no descriptor left) a blocked read cannot be cut short.
  cancel_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

namespace {

std::vector<Input> ByName(const std::vector<std::string>& names) {
  std::vector<Input> inputs;
  for (const std::string& name : names) inputs.push_back({name, -1});
  return inputs;
}

}  // namespace

BlockReader::BlockReader(const std::vector<std::string>& inputs, std::size_t block_size, bool eager)
    : BlockReader(ByName(inputs), block_size, eager) {}

BlockReader::~BlockReader() {
  CloseCurrent();
  for (std::size_t i = next_input_; i < inputs_.size(); ++i) {
    if (inputs_[i].fd > 0) ::close(inputs_[i].fd);
  }
  if (cancel_fd_ >= 0) ::close(cancel_fd_);
}

void WidenPipe(int fd) {
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISFIFO(info.st_mode)) return;
  constexpr int kPipeBytes = 1 << 20;
  if (::fcntl(fd, F_GETPIPE_SZ) < kPipeBytes) ::fcntl(fd, F_SETPIPE_SZ, kPipeBytes);  // a refusal keeps the old size
}

void BlockReader::Cancel() {
  cancelled_.store(true);
  if (cancel_fd_ >= 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t put = ::write(cancel_fd_, &one, sizeof one);
  }
}

void BlockReader::CloseCurrent() {
  if (fd_ > 0) ::close(fd_);
  fd_ = -1;
}

bool BlockReader::WaitForInput() {
  pollfd ready[2] = {{fd_, POLLIN, 0}, {cancel_fd_, POLLIN, 0}};
  for (;;) {
    if (cancelled_.load()) return false;
    if (::poll(ready, 2, -1) >= 0 || errno != EINTR) break;
  }
  // Anything but the cancel (data, an end, an error) is left to the read.
  return !cancelled_.load();
}

bool BlockReader::ReadSome(TextBlock& block) {
  while (fd_ < 0) {
    if (next_input_ == inputs_.size()) {
      at_end_ = true;
      return false;
    }
    Input& input = inputs_[next_input_++];
    fd_ = input.fd >= 0 ? std::exchange(input.fd, -1) : OpenInput(input.name);
    if (fd_ < 0) {
      error_ = InputName(input.name) + ": " + std::strerror(errno);
      at_end_ = true;
      return false;
    }
    struct stat info;
    may_block_ = cancel_fd_ >= 0 && (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode));
    WidenPipe(fd_);
  }
  if ((may_block_ && !WaitForInput()) || cancelled_.load()) {
    at_end_ = true;
    return false;
  }
  if (block.input_size == block.input.size()) block.input.resize(block.input.size() * 2);
  const ssize_t got = ::read(fd_, &block.input[block.input_size], block.input.size() - block.input_size);
  if (got > 0) {
    block.input_size += static_cast<std::size_t>(got);
    return true;
  }
  if (got < 0 && errno == EINTR) return true;
  if (got < 0) {
    error_ = InputName(inputs_[next_input_ - 1].name) + ": " + std::strerror(errno);
    at_end_ = true;
    return false;
  }
  // The end of this input ends its last line.
  if (block.input_size > 0 && block.input[block.input_size - 1] != '\n') {
    if (block.input_size == block.input.size()) block.input.resize(block.input.size() + 1);
    block.input[block.input_size++] = '\n';
  }
  CloseCurrent();
  return true;
}

bool BlockReader::Fill(TextBlock& block) {
  // A buffer that a long line made grow is given back once its last use
  // needed far less; while long lines go on coming it is kept.
  if (block.input.size() > kGrownFactor * std::max(block_size_, block.input_size + carry_.size())) {
    std::string().swap(block.input);
  }
  block.input_size = 0;
  if (block.input.size() < block_size_) block.input.resize(block_size_);
  if (!carry_.empty()) {
    if (block.input.size() < carry_.size() + block_size_) block.input.resize(carry_.size() + block_size_);
    std::memcpy(&block.input[0], carry_.data(), carry_.size());
    block.input_size = carry_.size();
    carry_.clear();
  }
  // Read until the block is full or, when eager, a read ends a line; a
  // line longer than a block keeps the reading going until it ends.
  // The carried bytes hold no line feed; each read is searched from its end.
  std::size_t last_feed = std::string::npos;
  while (!at_end_) {
    const std::size_t before = block.input_size;
    if (!ReadSome(block)) break;
    const char* data = block.input.data();
    if (const void* feed = ::memrchr(data + before, '\n', block.input_size - before)) {
      last_feed = static_cast<std::size_t>(static_cast<const char*>(feed) - data);
    }
    if (last_feed == std::string::npos) continue;
    if (block.input_size >= block_size_ || (eager_ && block.input_size > before)) break;
  }
  if (last_feed == std::string::npos) {
    // Only at the end of the inputs: an unfinished line after a failure is
    // not a line.
    block.input_size = 0;
    return false;
  }
  const std::size_t rest = block.input_size - last_feed - 1;
  if (carry_.capacity() > kGrownFactor * block_size_ && rest < block_size_) std::string().swap(carry_);
  carry_.assign(block.input.data() + last_feed + 1, rest);
  block.input_size = last_feed + 1;
  return true;
}

int WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t put = ::write(fd, data, size);
    if (put < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return 0;
}

}  // namespace detoken_pipeline
