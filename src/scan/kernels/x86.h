// What the SSE2 and AVX2 kernels share: the bit masks of a window of 16
// or 32 bytes, one bit a byte, and the decisions made on them, which do
// not depend on the width; and the SSE2 kernels that the AVX2 ones hand a
// line shorter than their window to. Private to src/scan/kernels/.
#ifndef DETOKEN_SCAN_KERNELS_X86_H_
#define DETOKEN_SCAN_KERNELS_X86_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "scan/kernels.h"
#include "scan/kernels/common.h"

namespace decoder_detokenizer {
namespace kernels {

// The ends of a window of width bytes at q (bits of the segment stops)
// without those that a run of Chinese text takes before its first end:
// lead bytes 0xE2 of wide signs (but the interpunct), quotes between
// wide tokens (IsQuoteInRun), and with marks.numbers the digits of
// IsNumberInRun.
DETOKEN_INLINE std::uint32_t WithoutTaken(std::uint32_t ends, const char* begin, const char* q, const char* end,
                                          int width, bool numbers) {
  while (ends != 0) {
    const int i = __builtin_ctz(ends);
    const char* at = q + i;
    if (static_cast<unsigned char>(*at) == 0xE2) {
      if (IsInterpunctAt(at, end)) break;
      ends &= ends - 1;
      continue;
    }
    if (IsQuoteInRun(begin, at, end)) {
      ends &= ends - 1;
      continue;
    }
    const char* number_end;
    if (!numbers || !IsAsciiDigit(*at) || !IsNumberInRun(begin, at, end, &number_end)) break;
    const auto last = static_cast<int>(std::min<std::ptrdiff_t>(number_end - q, width));
    const std::uint32_t below_last = last >= 32 ? ~0u : (1u << last) - 1;
    ends &= ~below_last;  // the number's bytes, and no end lies before them
  }
  return ends;
}

// One bit per byte of a window of 16 or 32 bytes.
struct Classes {
  std::uint32_t space;
  std::uint32_t punct;   // as IsPunct
  std::uint32_t letter;  // ASCII letters
};

// The bytes of kEnAttachedMarks in a window.
struct EnClasses {
  Classes c;
  std::uint32_t attached;
};

DETOKEN_INLINE std::uint32_t WindowBits(int width) { return width == 32 ? ~0u : (1u << width) - 1; }

// The tokens a Chinese scan stops at, in a window whose neighbour bytes
// before and after are spaces (or beyond the line) as the flags say: a
// one-byte token of punctuation, and a token that starts with a letter
// unless the byte two before it ends a token in something else.
DETOKEN_INLINE std::uint32_t ZhStops(const Classes& c, std::uint32_t before, std::uint32_t after, int width) {
  const std::uint32_t starts = ~c.space & (c.space << 1 | before) & WindowBits(width);
  const std::uint32_t alone = c.space >> 1 | after << (width - 1);
  const std::uint32_t after_letter = c.letter << 2 | c.space << 2 | 3u;
  return starts & ((c.punct & alone) | (c.letter & after_letter));
}

// The bytes an English scan keeps of a window: the non-spaces, and the
// last space before each token that starts with a byte other than
// punctuation (next_plain: the byte after the window starts one).
struct EnWindow {
  std::uint32_t stops;
  std::uint32_t keep;
};

// A one-byte token of an attached mark needs no decision: the kernel
// keeps it and drops the spaces before it.
DETOKEN_INLINE EnWindow EnBits(const EnClasses& e, std::uint32_t before, std::uint32_t after,
                               std::uint32_t next_plain, int width) {
  const Classes& c = e.c;
  const std::uint32_t all = WindowBits(width);
  const std::uint32_t starts = ~c.space & (c.space << 1 | before) & all;
  const std::uint32_t alone = c.space >> 1 | after << (width - 1);
  const std::uint32_t plain_starts = starts & ~c.punct;
  const std::uint32_t last_space = (c.space >> (width - 1)) & next_plain;
  return {starts & c.punct & ~(e.attached & alone),
          (~c.space & all) | plain_starts >> 1 | last_space << (width - 1)};
}

// Whether the byte after a window, at next, starts a token that does not
// start with punctuation.
DETOKEN_INLINE std::uint32_t NextPlain(const char* next, const char* end) {
  return next != end && *next != ' ' && !IsPunct(*next);
}

// The bit masks of a window of a plain run.
struct PlainBits {
  std::uint32_t space;
  std::uint32_t word;  // bytes that start a word
  std::uint32_t letter;
  std::uint32_t apostrophe;
  std::uint32_t stop;  // IsPlainStop<kRules>
};

// What a window of a plain run at q keeps, where the run ends in it (0:
// not in it), its lone closing marks, for the next window, and whether
// the token at its first bit joins the one before (the space before it
// was the last byte the window before wrote). width is 16 or 32; from
// masks off the bits before p; lone_carry holds the lone marks at q - 2
// and q - 1.
struct PlainWindow {
  std::uint32_t keep;
  std::uint32_t ends;
  std::uint32_t lone;
  bool joins_first;
};

// For each byte of a window: whether the byte before it is a space, and
// whether the byte after it is a space (or the line's end) or a letter.
struct PlainNeighbours {
  std::uint32_t after_space;
  std::uint32_t before_space;
  std::uint32_t letter_after;
};

// The neighbours from the window's own masks, with the bytes just outside
// it read directly, within [start, end).
DETOKEN_INLINE PlainNeighbours EdgeNeighbours(const PlainBits& b, const char* start, const char* q, const char* end,
                                              int width) {
  const char* const next = q + width;
  const bool at_end = next == end;
  return {(b.space << 1 | (q > start && q[-1] == ' ')) & WindowBits(width),
          b.space >> 1 | static_cast<std::uint32_t>(at_end || *next == ' ') << (width - 1),
          b.letter >> 1 | static_cast<std::uint32_t>(!at_end && IsAsciiLetter(*next)) << (width - 1)};
}

template <PlainRules kRules>
DETOKEN_INLINE PlainWindow PlainRunBits(const PlainBits& b, const PlainNeighbours& n, std::uint32_t from,
                                        std::uint32_t lone_carry, int width) {
  const std::uint32_t all = WindowBits(width);
  const std::uint32_t lone = b.stop & n.after_space & n.before_space;
  const std::uint32_t lone_before = (lone << 2 | lone_carry) & all;
  const std::uint32_t ending = kRules == PlainRules::kEnglish ? b.apostrophe & n.after_space & n.letter_after : 0;
  const std::uint32_t joined = (lone & ~lone_before) | ending;
  const std::uint32_t ends = (n.after_space & ~b.word & ~joined) | (b.apostrophe & ~ending);
  const std::uint32_t first = from & (~from + 1u);
  return {all & ~(joined >> 1) & from, ends & from, lone, (joined & first) != 0};
}

// The SSE2 kernels that the AVX2 ones hand a line shorter than a window to.
const char* FindEitherSse2(const char* begin, const char* p, const char* end, char a, char b);
const char* FindLineEscapeSse2(const char* begin, const char* p, const char* end);
const char* FindMixedSse2(const char* begin, const char* p, const char* end);
template <PlainRules kRules>
PlainRun PlainRunSse2(const char*, const char* p, const char* end, char* w);

}  // namespace kernels
}  // namespace decoder_detokenizer

#endif  // DETOKEN_SCAN_KERNELS_X86_H_
