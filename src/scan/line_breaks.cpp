/*
 * Looks for the first break with memchr, so a line without one returns untouched, then shifts
 * later bytes left over the breaks.
 */
#include "scan/line_breaks.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace basic_method {

char* RemoveLineBreaks(char* begin, char* end, std::uint32_t* origins) {
  const std::size_t size = static_cast<std::size_t>(end - begin);
  char* cr = static_cast<char*>(std::memchr(begin, '\r', size));
  char* lf = static_cast<char*>(std::memchr(begin, '\n', size));
  if (cr == nullptr && lf == nullptr) return end;
  // Bytes before the first break stay put: "ab\r\ncd" starts with w at 2 and returns begin + 4.
  char* w = cr == nullptr ? lf : lf == nullptr ? cr : std::min(cr, lf);
  if (origins != nullptr) {
    for (const char* r = w; r != end; ++r) {
      if (*r != '\r' && *r != '\n') {
        // w never passes r, so no entry is overwritten before it is read.
        origins[w - begin] = origins[r - begin];
        *w++ = *r;
      }
    }
    return w;
  }
  for (const char* r = w; r != end; ++r) {
    if (*r != '\r' && *r != '\n') *w++ = *r;
  }
  return w;
}

}  // namespace basic_method
