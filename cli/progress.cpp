/*
 * Turns running totals of lines and bytes into a status text and writes it to one descriptor.
 * Update and Finish build the text and pass it to Draw, which notes that a line was drawn and how
 * wide it is; Finish needs the first, Clear and the next Draw the second. Speeds are averages
 * since construction, so callers pass totals, not increments.
 */
#include "cli/progress.h"

#include <cstdio>
#include <utility>

#include "pipeline/block_io.h"

namespace detoken_cli {

namespace {

std::string Megabytes(double bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
  return text;
}

std::string Lines(std::uint64_t lines) { return std::to_string(lines) + (lines == 1 ? " line" : " lines"); }

std::string Duration(double seconds) {
  // Rounded before it is split, so 59.7 gives "1:00", not "0:60"; 3725 gives "1:02:05".
  const long s = static_cast<long>(seconds + 0.5);
  char text[32];
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  }
  return text;
}

}  // namespace

Progress::Progress(int fd, bool enabled, bool in_place, std::string name, std::uint64_t total_bytes, bool asked)
    : fd_(fd), enabled_(enabled), in_place_(in_place), asked_(asked), name_(std::move(name)), total_bytes_(total_bytes),
      start_(Clock::now()), drawn_at_(start_) {}

void Progress::Update(std::uint64_t lines, std::uint64_t bytes) {
  if (!enabled_) return;
  const Clock::time_point now = Clock::now();
  // A short run, the common case, ends before anything is worth showing.
  if (now - start_ < std::chrono::seconds(1) || now - drawn_at_ < std::chrono::milliseconds(200)) return;
  drawn_at_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  // At least one second has passed here, so unlike Finish this needs no test for zero.
  const double speed = bytes / seconds;
  std::string text = name_ + ": " + Lines(lines) + ", " + Megabytes(bytes) + ", " +
                     Megabytes(speed) + "/s";
  // Bytes beyond the total would wrap the unsigned subtraction below. With 50 of 200 MB done in 10
  // s, this adds "25% done, 0:30 left".
  if (total_bytes_ > 0 && bytes <= total_bytes_) {
    text += ", " + std::to_string(bytes * 100 / total_bytes_) + "% done";
    if (speed > 0) text += ", " + Duration((total_bytes_ - bytes) / speed) + " left";
  }
  Draw(text, false);
}

void Progress::Finish(std::uint64_t lines, std::uint64_t bytes) {
  if (!enabled_ || !(drawn_ || asked_)) return;
  const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
  char time[32];
  std::snprintf(time, sizeof time, "%.2f s", seconds);
  Draw(name_ + ": " + Lines(lines) + ", " + Megabytes(bytes) + " in " + time + " (" +
           Megabytes(seconds > 0 ? bytes / seconds : 0) + "/s)",
       true);
}

// Leaves drawn_ set, so Finish still writes its summary afterwards.
void Progress::Clear() {
  if (!enabled_ || !in_place_ || drawn_width_ == 0) return;
  const std::string blank = "\r" + std::string(drawn_width_, ' ') + "\r";
  detoken_pipeline::WriteAll(fd_, blank.data(), blank.size());
  drawn_width_ = 0;
}

void Progress::Draw(const std::string& text, bool last) {
  drawn_ = true;
  if (!in_place_) {
    const std::string line = text + "\n";
    detoken_pipeline::WriteAll(fd_, line.data(), line.size());
    return;
  }
  std::string line = "\r" + text;
  // Spaces cover the tail of a longer line before: 40 characters after 46 get 6.
  if (text.size() < drawn_width_) line.append(drawn_width_ - text.size(), ' ');
  if (last) line += '\n';
  // After the newline nothing is left on the current row for Clear to blank.
  drawn_width_ = last ? 0 : text.size();
  detoken_pipeline::WriteAll(fd_, line.data(), line.size());
}

}  // namespace detoken_cli
