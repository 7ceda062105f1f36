// Progress of a filter run on standard error: drawn in place on a
// terminal, one line per update elsewhere.
#ifndef DETOKEN_CLI_PROGRESS_H_
#define DETOKEN_CLI_PROGRESS_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace detoken_cli {

// Draws "NAME: L lines, B MB, S MB/s[, P% done, T left]" once the run has
// lasted a second, then at most five times a second: on a terminal over
// the line before, elsewhere as a line of its own. A run that drew it ends
// with a summary line (on a terminal, in its place); a shorter run shows
// nothing, unless progress was asked for: then the summary stands alone.
// A disabled one draws nothing.
class Progress {
 public:
  // total_bytes is the size of the whole input, 0 when it is not known.
  // in_place: fd is a terminal, where each line replaces the one before.
  // asked: the user asked for progress, and gets the summary however
  // short the run.
  Progress(int fd, bool enabled, bool in_place, std::string name, std::uint64_t total_bytes, bool asked = false);

  // Redraws the line for lines and bytes done, unless the run began less
  // than a second ago or the line was drawn less than a fifth of a second
  // ago.
  void Update(std::uint64_t lines, std::uint64_t bytes);
  // Replaces the line by the summary of the run, if it was drawn or asked for.
  void Finish(std::uint64_t lines, std::uint64_t bytes);
  // Removes the line, so that a message can take its place.
  void Clear();

 private:
  using Clock = std::chrono::steady_clock;
  void Draw(const std::string& text, bool last);

  int fd_;
  bool enabled_;
  bool in_place_;
  bool asked_;
  bool drawn_ = false;  // a line was drawn: the run ends with a summary
  std::string name_;
  std::uint64_t total_bytes_;
  Clock::time_point start_;
  Clock::time_point drawn_at_;
  std::size_t drawn_width_ = 0;
};

}  // namespace detoken_cli

#endif  // DETOKEN_CLI_PROGRESS_H_
