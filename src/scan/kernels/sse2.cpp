// The SSE2 kernels: 16 bytes at a time. SSE2 is part of x86-64, so they
// run on every machine of it without a check.
#include "scan/kernels/tables.h"

#if DETOKEN_SCAN_X86

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "scan/kernels/common.h"
#include "scan/kernels/portable.h"
#include "scan/kernels/subword.h"
#include "scan/kernels/x86.h"

namespace decoder_detokenizer {
namespace kernels {

namespace {

// Writes the bytes of the window at q whose bits are set in keep, in
// order, as runs of up to 16 bytes read from q; q + 32 must lie in the
// line.
DETOKEN_INLINE char* CopyRuns(const char* q, std::uint32_t keep, char* w) {
  while (keep != 0) {
    const int from = __builtin_ctz(keep);
    const int n = __builtin_ctz(~(keep >> from));
    std::memcpy(w, q + from, 16);
    w += n;
    keep &= ~0u << (from + n);
  }
  return w;
}

DETOKEN_INLINE std::uint32_t Mask(__m128i bytes) { return static_cast<std::uint32_t>(_mm_movemask_epi8(bytes)); }

// ASCII digits and letters. Signed compares: bytes from 0x80 up are
// negative, so never in a range.
DETOKEN_INLINE __m128i Digits(__m128i x) {
  return _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8('0' - 1)), _mm_cmplt_epi8(x, _mm_set1_epi8('9' + 1)));
}

DETOKEN_INLINE __m128i Letters(__m128i x) {
  const __m128i folded = _mm_or_si128(x, _mm_set1_epi8(0x20));
  return _mm_and_si128(_mm_cmpgt_epi8(folded, _mm_set1_epi8('a' - 1)),
                       _mm_cmplt_epi8(folded, _mm_set1_epi8('z' + 1)));
}

DETOKEN_INLINE Classes Classify(__m128i x) {
  const __m128i space = _mm_cmpeq_epi8(x, _mm_set1_epi8(' '));
  const __m128i printable =
      _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8(' ')), _mm_cmplt_epi8(x, _mm_set1_epi8(0x7F)));
  const __m128i digit = Digits(x);
  const __m128i letter = Letters(x);
  const __m128i punct = _mm_andnot_si128(_mm_or_si128(digit, letter), printable);
  return {Mask(space), Mask(punct), Mask(letter)};
}

DETOKEN_INLINE __m128i Load16(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

DETOKEN_INLINE EnClasses ClassifyEn(__m128i x) {
  __m128i attached = _mm_setzero_si128();
  for (const char* c = kEnAttachedMarks; *c != '\0'; ++c) {
    attached = _mm_or_si128(attached, _mm_cmpeq_epi8(x, _mm_set1_epi8(*c)));
  }
  return {Classify(x), Mask(attached)};
}

DETOKEN_INLINE std::uint32_t SegmentStopsSse2(const char* begin, const char* q, const char* end);

// Windows start at p while 32 bytes are left, so that every run copy stays
// in the line; the portable twin does the rest.
template <bool kSegment>
ScanResult ZhCopySse2As(const char* begin, const char* p, const char* end, char* w, const char* limit,
                        ZhMarks& marks) {
  while (end - p >= 32) {
    const Classes c = Classify(Load16(p));
    const std::uint32_t before = p == begin || p[-1] == ' ';
    std::uint32_t stops = ZhStops(c, before, p[16] == ' ', 16);
    std::uint32_t keep = ~c.space & 0xFFFFu;
    // The run ends at its first stop: the window is written up to it.
    std::uint32_t ends = kSegment ? SegmentStopsSse2(begin, p, end) : 0;
    if (kSegment && ends != 0) ends = WithoutTaken(ends, begin, p, end, 16, marks.numbers);
    if (ends != 0) {
      const std::uint32_t below = (1u << __builtin_ctz(ends)) - 1;
      stops &= below;
      keep &= below;
    }
    while (stops != 0) {
      const int i = __builtin_ctz(stops);
      stops &= stops - 1;
      const ZhPiece piece = ZhCandidate(begin, p + i, marks);
      if (piece.space && i > 0) {
        keep |= 1u << (i - 1);  // the input's own space before the token
        continue;
      }
      if (!piece.space && piece.mark < 0) continue;
      const std::uint32_t below = (1u << i) - 1;
      w = CopyRuns(p, keep & below, w);
      keep &= ~below;
      if (piece.space) {
        *w++ = ' ';
        continue;
      }
      if (!WriteForm(piece, p + i, end, w, limit, marks)) return {p + i, w};
      keep &= ~(1u << i);
    }
    w = CopyRuns(p, keep, w);
    if (ends != 0) return {p + __builtin_ctz(ends), w};
    p += 16;
  }
  return ZhCopyPortableAs<kSegment>(begin, p, end, w, limit, marks);
}

ScanResult EnCopySse2(const char* begin, const char* p, const char* end, char* w) {
  while (end - p >= 32) {
    const EnClasses c = ClassifyEn(Load16(p));
    const EnWindow bits = EnBits(c, p[-1] == ' ', p[16] == ' ', NextPlain(p + 16, end), 16);
    std::uint32_t keep = bits.keep;
    for (std::uint32_t stops = bits.stops; stops != 0; stops &= stops - 1) {
      const int i = __builtin_ctz(stops);
      if (!EnAttaches(begin, p + i, end)) {
        w = CopyRuns(p, keep & ((1u << i) - 1), w);
        return {p + i, w};
      }
    }
    w = CopyRuns(p, keep, w);
    p += 16;
  }
  return EnCopyPortable(begin, p, end, w);
}

// The first byte in [p, end) that marks(q), a mask of the 16 bytes at q,
// sets, or end; the last bytes in a window that ends at end, its bytes
// before p masked off. portable() finishes a line shorter than a window.
template <typename Marks, typename Portable>
DETOKEN_INLINE const char* FindMarkedSse2(const char* begin, const char* p, const char* end, const Marks& marks,
                                          const Portable& portable) {
  for (; end - p >= 16; p += 16) {
    if (const std::uint32_t bits = marks(p)) return p + __builtin_ctz(bits);
  }
  if (p == end || end - begin < 16) return portable(p);
  const char* q = end - 16;
  const std::uint32_t bits = marks(q) & ~0u << (p - q);
  return bits != 0 ? q + __builtin_ctz(bits) : end;
}

// The bytes from low to low + count - 1: signed compares after an offset
// test a range with two instructions.
DETOKEN_INLINE __m128i InRange(__m128i x, unsigned char low, unsigned char count) {
  const __m128i shifted = _mm_add_epi8(x, _mm_set1_epi8(static_cast<char>(0x80 - low)));
  return _mm_cmplt_epi8(shifted, _mm_set1_epi8(static_cast<char>(0x80 + count)));
}

// Bytes the mixed Chinese style looks at.
DETOKEN_INLINE std::uint32_t MixedLooksSse2(const char* q) {
  const __m128i x = Load16(q);
  const __m128i letter = InRange(_mm_or_si128(x, _mm_set1_epi8(0x20)), 'a', 26);
  const __m128i other = _mm_or_si128(InRange(x, '0', 10), InRange(x, 0xC3, 0xD4 - 0xC3 + 1));
  const __m128i marks = _mm_or_si128(InRange(x, 0xE1, 2), _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('"')),
                                                                  _mm_cmpeq_epi8(x, _mm_set1_epi8('\''))));
  const __m128i escapes = _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('&')), _mm_cmpeq_epi8(x, _mm_set1_epi8('@')));
  const __m128i feed = _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('\n')), escapes);
  return Mask(_mm_or_si128(_mm_or_si128(letter, other), _mm_or_si128(marks, feed)));
}

// ASCII other than a space (bytes from 0x80 up are negative) but the lone
// marks of a segment, and the lead bytes of IsSegmentLead; the bytes around
// the window are read directly, within [begin, end).
DETOKEN_INLINE std::uint32_t SegmentStopsSse2(const char* begin, const char* q, const char* end) {
  const __m128i x = Load16(q);
  const __m128i space = _mm_cmpeq_epi8(x, _mm_set1_epi8(' '));
  const __m128i ascii = _mm_andnot_si128(space, _mm_cmpgt_epi8(x, _mm_set1_epi8(-1)));
  const __m128i marks = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(',')), _mm_cmpeq_epi8(x, _mm_set1_epi8('.'))),
      _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('?')), _mm_cmpeq_epi8(x, _mm_set1_epi8('!'))),
                   _mm_cmpeq_epi8(x, _mm_set1_epi8(';'))));
  const __m128i letters =
      _mm_or_si128(_mm_or_si128(InRange(x, 0xC0, 2), InRange(x, 0xC3, 0xD4 - 0xC3 + 1)), InRange(x, 0xE0, 3));
  const __m128i wide_marks = _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(0xF0))),
                                          _mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(0xF8))));
  const std::uint32_t spaces = Mask(space);
  const std::uint32_t before = (spaces << 1 | (q == begin || q[-1] == ' ')) & 0xFFFFu;
  const std::uint32_t after = spaces >> 1 | static_cast<std::uint32_t>(q + 16 == end || q[16] == ' ') << 15;
  return (Mask(ascii) & ~(Mask(marks) & before & after)) | Mask(_mm_or_si128(letters, wide_marks));
}

// Adds the spaces of a window before the run's end in it, with where the
// output stands at the last (w: where the window's output starts).
DETOKEN_INLINE void AddRunSpaces(const char* q, std::uint32_t space, const PlainWindow& bits, char* w,
                                 RunSpaces& spaces) {
  if (bits.ends != 0) space &= (1u << __builtin_ctz(bits.ends)) - 1;
  if (space == 0) return;
  const int last = 31 - __builtin_clz(space);
  space &= ~(1u << last);
  if (space != 0) spaces.Add(q + (31 - __builtin_clz(space)), nullptr);
  spaces.Add(q + last, w + __builtin_popcount(bits.keep & ((1u << last) - 1)));
}

DETOKEN_INLINE __m128i Equals(__m128i x, char c) { return _mm_cmpeq_epi8(x, _mm_set1_epi8(c)); }

template <PlainRules kRules>
DETOKEN_INLINE PlainBits ClassifyPlain(__m128i x) {
  const __m128i space = Equals(x, ' ');
  const __m128i letter = Letters(x);
  __m128i word = _mm_or_si128(_mm_or_si128(Digits(x), letter), Equals(x, '-'));
  if (kRules == PlainRules::kLanguage) word = _mm_or_si128(word, InRange(x, 0xC3, 0xDF - 0xC3 + 1));
  const __m128i comma_dot = _mm_or_si128(Equals(x, ','), Equals(x, '.'));
  const __m128i stop =
      kRules == PlainRules::kLanguage
          ? comma_dot
          : _mm_or_si128(_mm_or_si128(comma_dot, _mm_or_si128(Equals(x, ';'), Equals(x, '!'))),
                         _mm_or_si128(_mm_or_si128(Equals(x, '%'), Equals(x, ')')), Equals(x, '?')));
  return {Mask(space), Mask(word), Mask(letter), Mask(Equals(x, '\'')), Mask(stop)};
}

}  // namespace

const char* FindEitherSse2(const char* begin, const char* p, const char* end, char a, char b) {
  const __m128i first = _mm_set1_epi8(a);
  const __m128i second = _mm_set1_epi8(b);
  return FindMarkedSse2(
      begin, p, end,
      [&](const char* q) {
        const __m128i x = Load16(q);
        return Mask(_mm_or_si128(_mm_cmpeq_epi8(x, first), _mm_cmpeq_epi8(x, second)));
      },
      [&](const char* from) { return FindEitherPortable(begin, from, end, a, b); });
}

const char* FindLineEscapeSse2(const char* begin, const char* p, const char* end) {
  return FindMarkedSse2(
      begin, p, end,
      [](const char* q) {
        const __m128i x = Load16(q);
        return Mask(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(x, _mm_set1_epi8('&'))),
                                 _mm_cmpeq_epi8(x, _mm_set1_epi8('@'))));
      },
      [&](const char* from) { return FindLineEscapePortable(begin, from, end); });
}

const char* FindMixedSse2(const char* begin, const char* p, const char* end) {
  return FindMarkedSse2(begin, p, end, MixedLooksSse2, [&](const char* from) { return FindMixedPortable(begin, from, end); });
}

// Windows start at p while 32 bytes are left, so that every run copy stays
// in the line; the portable twin does the rest.
template <PlainRules kRules>
PlainRun PlainRunSse2(const char*, const char* p, const char* end, char* w) {
  const char* const start = p;
  RunSpaces spaces(w);
  std::uint32_t lone_carry = 0;
  for (; end - p >= 32; p += 16) {
    const PlainBits b = ClassifyPlain<kRules>(Load16(p));
    const PlainWindow bits =
        PlainRunBits<kRules>(b, EdgeNeighbours(b, start, p, end, 16), 0xFFFFu, lone_carry, 16);
    lone_carry = bits.lone >> 14;
    w -= bits.joins_first;
    AddRunSpaces(p, b.space, bits, w, spaces);
    // Written whole, even where the run ends in it: the bytes past its end
    // lie past the run's output.
    if (bits.keep == 0xFFFFu) {
      std::memcpy(w, p, 16);
      w += 16;
    } else {
      w = CopyRuns(p, bits.keep, w);
    }
    if (bits.ends != 0) return spaces.Ended(start);
  }
  return PlainRunRest<kRules>(start, p, end, w, spaces);
}

template PlainRun PlainRunSse2<PlainRules::kEnglish>(const char*, const char*, const char*, char*);
template PlainRun PlainRunSse2<PlainRules::kLanguage>(const char*, const char*, const char*, char*);

namespace {

char* UndoBpeSse2(char* begin, char* end) { return UndoBpeWith<FindBySse2, NoWindows>(begin, end); }
char* DecodePiecesSse2(char* begin, char* end) { return DecodePiecesWith<FindBySse2, NoWindows>(begin, end); }
char* UndoJoinersSse2(char* begin, char* end) { return UndoJoinersWith<FindBySse2>(begin, end); }

constexpr ScanKernels kSse2Scans = {ZhCopySse2As<false>,
                                    EnCopySse2,
                                    FindEitherSse2,
                                    FindLineEscapeSse2,
                                    PlainRunSse2<PlainRules::kEnglish>,
                                    FindMixedSse2,
                                    ZhCopySse2As<true>,
                                    PlainRunSse2<PlainRules::kLanguage>,
                                    UndoBpeSse2,
                                    DecodePiecesSse2,
                                    UndoJoinersSse2};

}  // namespace

const ScanKernels& Sse2Kernels() { return kSse2Scans; }

}  // namespace kernels
}  // namespace decoder_detokenizer

#endif  // DETOKEN_SCAN_X86
