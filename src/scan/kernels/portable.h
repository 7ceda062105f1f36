// The portable twins that the vector kernels hand a line's last bytes and
// short lines to; portable.cpp holds the rest and their table. The finds
// are a loop each, inline so that a vector find ends a line without a
// call. Private to src/scan/kernels/.
#ifndef DETOKEN_SCAN_KERNELS_PORTABLE_H_
#define DETOKEN_SCAN_KERNELS_PORTABLE_H_

#include "scan/kernels.h"
#include "scan/kernels/common.h"

namespace decoder_detokenizer {
namespace kernels {

template <bool kSegment>
ScanResult ZhCopyPortableAs(const char* begin, const char* p, const char* end, char* w, const char* limit,
                            ZhMarks& marks);

ScanResult EnCopyPortable(const char* begin, const char* p, const char* end, char* w);

inline const char* FindEitherPortable(const char*, const char* p, const char* end, char a, char b) {
  while (p != end && *p != a && *p != b) ++p;
  return p;
}

inline const char* FindLineEscapePortable(const char*, const char* p, const char* end) {
  while (p != end && *p != '\n' && *p != '&' && *p != '@') ++p;
  return p;
}

DETOKEN_INLINE bool IsMixedLook(unsigned char b) {
  return IsAsciiLetter(static_cast<char>(b)) || IsAsciiDigit(static_cast<char>(b)) || (b >= 0xC3 && b <= 0xD4) ||
         b == 0xE1 || b == 0xE2 || b == '"' || b == '\'' || b == '&' || b == '@' || b == '\n';
}

inline const char* FindMixedPortable(const char*, const char* p, const char* end) {
  while (p != end && !IsMixedLook(static_cast<unsigned char>(*p))) ++p;
  return p;
}

template <PlainRules kRules>
PlainRun PlainRunRest(const char* start, const char* q, const char* end, char* w, RunSpaces spaces);

}  // namespace kernels
}  // namespace decoder_detokenizer

#endif  // DETOKEN_SCAN_KERNELS_PORTABLE_H_
