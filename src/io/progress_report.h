// The progress lines that the dictionary loader and batch mode write on
// standard error. Internal to the library; not installed.
#ifndef DETOKEN_PROGRESS_REPORT_H_
#define DETOKEN_PROGRESS_REPORT_H_

#include <cstdint>
#include <ctime>

namespace decoder_detokenizer {

// Writes "\r  Processed N lines. [Time:T s speed=Ssent/s]   " to standard
// error; the closing form adds the line end and "  Done!".
void WriteProgress(std::uint64_t n, std::clock_t start, bool closing);

}  // namespace decoder_detokenizer

#endif  // DETOKEN_PROGRESS_REPORT_H_
