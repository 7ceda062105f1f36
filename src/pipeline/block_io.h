// Blocks of complete lines read from a list of inputs, and whole writes, for
// the line filters built on the ordered pipeline.
#ifndef DETOKEN_PIPELINE_BLOCK_IO_H_
#define DETOKEN_PIPELINE_BLOCK_IO_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace detoken_pipeline {

// A block of input lines and the running text made of them. Its buffers are
// kept from one use to the next, unless a long line made them grow far
// beyond their usual size.
struct TextBlock {
  std::string input;          // room to read into; the first input_size bytes are lines
  std::size_t input_size = 0;
  std::string output;
  std::uint64_t lines = 0;
};

// A buffer is given back once it holds more than this many times its usual
// size, so that a slot returns to that size after a long line has passed.
constexpr std::size_t kGrownFactor = 4;

// Empties block's output, with room for the text of its input at once, not
// by doubling. A buffer that a long line made grow beyond kGrownFactor
// times usual_size is given back first.
void PrepareOutput(TextBlock& block, std::size_t usual_size);

// The name an input is shown by in messages: "standard input" for "-".
std::string InputName(const std::string& input);

// An input of a BlockReader: as the user named it (a path, or "-" for
// standard input) and, when it was opened already, its descriptor.
struct Input {
  std::string name;
  int fd = -1;  // -1: opened by name when its turn comes ("-" is descriptor 0)
};

// Opens input for reading: a path (close-on-exec; a directory fails with
// EISDIR), or "-", which is descriptor 0 itself. Returns the descriptor, or
// -1 with errno set.
int OpenInput(const std::string& input);

// Gives the pipe fd reads or writes, if it is one, a buffer of a megabyte
// where the system allows it: fewer, larger hand-overs between the
// processes of a pipeline. Anything else is left as it is.
void WidenPipe(int fd);

// Cuts the inputs, read one after another, into blocks of whole lines, each
// line ending in a line feed: a file whose last line lacks one gets it, so
// every line of every input is one line of the stream.
class BlockReader {
 public:
  // A block holds about block_size bytes, more when a line is longer. With
  // eager, a block ends as soon as a read has completed a line, so that a
  // program writing one line at a time gets each answer at once. The reader
  // owns the descriptors it is given or opens, and closes each (but
  // descriptor 0) when its input is read or at destruction.
  BlockReader(std::vector<Input> inputs, std::size_t block_size, bool eager);
  // Inputs by name only, each opened when its turn comes.
  BlockReader(const std::vector<std::string>& inputs, std::size_t block_size, bool eager);
  ~BlockReader();
  BlockReader(const BlockReader&) = delete;
  BlockReader& operator=(const BlockReader&) = delete;

  // Fills block's input with the next lines. False when there are none. A
  // failure to open or read an input ends the stream after the lines read
  // whole before it; error() then says what failed ("NAME: REASON"). The
  // block's input buffer is given back first when a long line made it grow
  // beyond kGrownFactor times what its last use (its lines still there)
  // needed.
  bool Fill(TextBlock& block);
  const std::string& error() const { return error_; }

  // Ends the stream: a Fill waiting for input that has not come (a pipe or
  // a terminal that stays open) returns false at once, and so does every
  // later one. For when the run has failed elsewhere; any thread may call it.
  void Cancel();

 private:
  // Reads once into block at its end; false at the end of all inputs, on a
  // failure or when cancelled.
  bool ReadSome(TextBlock& block);
  // Waits until the current input can be read without blocking; false when
  // cancelled first.
  bool WaitForInput();
  void CloseCurrent();

  std::vector<Input> inputs_;
  std::size_t next_input_ = 0;
  int fd_ = -1;
  bool may_block_ = false;  // the current input is not a regular file
  bool at_end_ = false;
  std::size_t block_size_;
  bool eager_;
  std::string carry_;  // the start of a line that the last block did not end
  std::string error_;
  int cancel_fd_ = -1;  // an eventfd that Cancel signals, polled with a blocking input
  std::atomic<bool> cancelled_{false};
};

// Writes all of [data, data + size) to fd; returns 0 or the errno of the
// failed write.
int WriteAll(int fd, const char* data, std::size_t size);

}  // namespace detoken_pipeline

#endif  // DETOKEN_PIPELINE_BLOCK_IO_H_
