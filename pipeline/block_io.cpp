#include "block_io.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "basic_method.h"
#include "file_io.h"

namespace detoken_pipeline {

std::string InputName(const std::string& input) {
  return input == "-" ? "standard input" : input;
}

BlockReader::BlockReader(std::vector<std::string> inputs, std::size_t block_size, bool eager)
    : inputs_(std::move(inputs)), block_size_(block_size), eager_(eager) {}

BlockReader::~BlockReader() {
  if (fd_ > 0) ::close(fd_);
}

bool BlockReader::ReadSome(TextBlock& block) {
  while (fd_ < 0) {
    if (next_input_ == inputs_.size()) {
      at_end_ = true;
      return false;
    }
    const std::string& input = inputs_[next_input_++];
    fd_ = input == "-" ? 0 : basic_method::OpenInputFd(input);
    if (fd_ < 0) {
      error_ = InputName(input) + ": " + std::strerror(errno);
      at_end_ = true;
      return false;
    }
  }
  if (block.input_size == block.input.size()) block.input.resize(block.input.size() * 2);
  const ssize_t got = ::read(fd_, &block.input[block.input_size], block.input.size() - block.input_size);
  if (got > 0) {
    block.input_size += static_cast<std::size_t>(got);
    return true;
  }
  if (got < 0 && errno == EINTR) return true;
  if (got < 0) {
    error_ = InputName(inputs_[next_input_ - 1]) + ": " + std::strerror(errno);
    at_end_ = true;
    return false;
  }
  // The end of this input ends its last line.
  if (block.input_size > 0 && block.input[block.input_size - 1] != '\n') {
    if (block.input_size == block.input.size()) block.input.resize(block.input.size() + 1);
    block.input[block.input_size++] = '\n';
  }
  if (fd_ > 0) ::close(fd_);
  fd_ = -1;
  return true;
}

bool BlockReader::Fill(TextBlock& block) {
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
  carry_.assign(block.input.data() + last_feed + 1, block.input_size - last_feed - 1);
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
