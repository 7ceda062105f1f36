// Blocks of complete lines read from a list of inputs, and whole writes, for
// the line filters built on the ordered pipeline.
#ifndef DETOKEN_PIPELINE_BLOCK_IO_H_
#define DETOKEN_PIPELINE_BLOCK_IO_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace detoken_pipeline {

// A block of input lines and the running text made of them. Its buffers are
// kept from one use to the next.
struct TextBlock {
  std::string input;          // room to read into; the first input_size bytes are lines
  std::size_t input_size = 0;
  std::string output;
  std::uint64_t lines = 0;
};

// The name an input is shown by in messages: "standard input" for "-".
std::string InputName(const std::string& input);

// Cuts the inputs, read one after another, into blocks of whole lines, each
// line ending in a line feed: a file whose last line lacks one gets it, so
// every line of every input is one line of the stream. An input is a path,
// or "-" for standard input.
class BlockReader {
 public:
  // A block holds about block_size bytes, more when a line is longer. With
  // eager, a block ends as soon as a read has completed a line, so that a
  // program writing one line at a time gets each answer at once.
  BlockReader(std::vector<std::string> inputs, std::size_t block_size, bool eager);
  ~BlockReader();
  BlockReader(const BlockReader&) = delete;
  BlockReader& operator=(const BlockReader&) = delete;

  // Fills block's input with the next lines. False when there are none. A
  // failure to open or read an input ends the stream after the lines read
  // whole before it; error() then says what failed ("NAME: REASON").
  bool Fill(TextBlock& block);
  const std::string& error() const { return error_; }

 private:
  // Reads once into block at its end; false at the end of all inputs or on
  // a failure.
  bool ReadSome(TextBlock& block);

  std::vector<std::string> inputs_;
  std::size_t next_input_ = 0;
  int fd_ = -1;
  bool at_end_ = false;
  std::size_t block_size_;
  bool eager_;
  std::string carry_;  // the start of a line that the last block did not end
  std::string error_;
};

// Writes all of [data, data + size) to fd; returns 0 or the errno of the
// failed write.
int WriteAll(int fd, const char* data, std::size_t size);

}  // namespace detoken_pipeline

#endif  // DETOKEN_PIPELINE_BLOCK_IO_H_
