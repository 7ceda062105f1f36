// Progress of a filter run, drawn in place on standard error.
#ifndef DETOKEN_CLI_PROGRESS_H_
#define DETOKEN_CLI_PROGRESS_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace detoken_cli {

// Draws "NAME: L lines, B MB, S MB/s[, P% done, T left]" on one line of fd,
// redrawn at most five times a second; at the end only a summary line
// stays. A disabled one draws nothing.
class Progress {
 public:
  // total_bytes is the size of the whole input, 0 when it is not known.
  Progress(int fd, bool enabled, std::string name, std::uint64_t total_bytes);

  // Redraws the line for lines and bytes done, unless it was drawn less
  // than a fifth of a second ago.
  void Update(std::uint64_t lines, std::uint64_t bytes);
  // Replaces the line by the summary of the run.
  void Finish(std::uint64_t lines, std::uint64_t bytes);
  // Removes the line, so that a message can take its place.
  void Clear();

 private:
  using Clock = std::chrono::steady_clock;
  void Draw(const std::string& text, bool last);

  int fd_;
  bool enabled_;
  std::string name_;
  std::uint64_t total_bytes_;
  Clock::time_point start_;
  Clock::time_point drawn_at_;
  std::size_t drawn_width_ = 0;
};

}  // namespace detoken_cli

#endif  // DETOKEN_CLI_PROGRESS_H_
