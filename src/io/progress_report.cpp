/*
 * Builds a whole progress line and writes it in one call; the leading carriage return lets it
 * overwrite the one before.
 */
#include "io/progress_report.h"

#include <iostream>
#include <string>

#include "io/file_io.h"

namespace decoder_detokenizer {

void WriteProgress(std::uint64_t n, std::clock_t start, bool closing) {
  // std::clock counts processor time, not elapsed time, in millionths of a second on POSIX.
  const double seconds = static_cast<double>(std::clock() - start) / 1000000.0;
  std::string line = "\r  Processed ";
  line += std::to_string(n);
  line += " lines. [Time:";
  basic_method::AppendDouble(line, seconds);
  line += " s speed=";
  basic_method::AppendDouble(line, static_cast<double>(n) / seconds);
  line += "sent/s]   ";
  if (closing) line += "\n  Done!\n\n";
  std::cerr.write(line.data(), static_cast<std::streamsize>(line.size()));
  std::cerr.flush();
}

}  // namespace decoder_detokenizer
