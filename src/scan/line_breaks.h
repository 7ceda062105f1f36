// Removing a line's carriage returns and line feeds in place: a step of the
// passes and of the dictionary loader, beside the other byte scans rather
// than with file I/O. Internal to the library; not installed.
#ifndef DETOKEN_SCAN_LINE_BREAKS_H_
#define DETOKEN_SCAN_LINE_BREAKS_H_

#include <cstdint>

namespace basic_method {

// Removes carriage returns and line feeds from [begin, end) in place, in one
// pass; returns the new end. With origins (one a byte of the range, as a
// record of where each token went keeps them), each kept byte's goes with it.
char* RemoveLineBreaks(char* begin, char* end, std::uint32_t* origins = nullptr);

}  // namespace basic_method

#endif  // DETOKEN_SCAN_LINE_BREAKS_H_
