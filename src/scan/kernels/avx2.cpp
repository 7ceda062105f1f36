// The AVX2 kernels: 32 bytes at a time, chosen at run time. The project
// is built for every x86-64 machine (no -mavx2), so each function here
// carries the target it needs (DETOKEN_AVX2), and dispatch asks the
// machine first; a line shorter than a window goes to the SSE2 kernels.
#include "scan/kernels/tables.h"

#if DETOKEN_SCAN_X86

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "scan/kernels/common.h"
#include "scan/kernels/portable.h"
#include "scan/kernels/subword.h"
#include "scan/kernels/x86.h"

namespace decoder_detokenizer {
namespace kernels {

namespace {

#define DETOKEN_AVX2 __attribute__((target("avx2,popcnt")))

// For each set of kept bytes among eight, their indices in order: the
// shuffle that packs them to the front.
constexpr std::array<std::array<unsigned char, 8>, 256> MakePackTable() {
  std::array<std::array<unsigned char, 8>, 256> table{};
  for (int keep = 0; keep < 256; ++keep) {
    int n = 0;
    for (int i = 0; i < 8; ++i) {
      if (keep & (1 << i)) table[keep][n++] = static_cast<unsigned char>(i);
    }
  }
  return table;
}

constexpr std::array<std::array<unsigned char, 8>, 256> kPack = MakePackTable();

DETOKEN_AVX2 DETOKEN_INLINE std::uint32_t Mask(__m256i bytes) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(bytes));
}

DETOKEN_AVX2 DETOKEN_INLINE __m256i Digits(__m256i x) {
  return _mm256_and_si256(_mm256_cmpgt_epi8(x, _mm256_set1_epi8('0' - 1)),
                          _mm256_cmpgt_epi8(_mm256_set1_epi8('9' + 1), x));
}

DETOKEN_AVX2 DETOKEN_INLINE __m256i Letters(__m256i x) {
  const __m256i folded = _mm256_or_si256(x, _mm256_set1_epi8(0x20));
  return _mm256_and_si256(_mm256_cmpgt_epi8(folded, _mm256_set1_epi8('a' - 1)),
                          _mm256_cmpgt_epi8(_mm256_set1_epi8('z' + 1), folded));
}

DETOKEN_AVX2 DETOKEN_INLINE Classes Classify(__m256i x) {
  const __m256i space = _mm256_cmpeq_epi8(x, _mm256_set1_epi8(' '));
  const __m256i printable = _mm256_and_si256(_mm256_cmpgt_epi8(x, _mm256_set1_epi8(' ')),
                                             _mm256_cmpgt_epi8(_mm256_set1_epi8(0x7F), x));
  const __m256i digit = Digits(x);
  const __m256i letter = Letters(x);
  const __m256i punct = _mm256_andnot_si256(_mm256_or_si256(digit, letter), printable);
  return {Mask(space), Mask(punct), Mask(letter)};
}

// The attached marks found by their two nibbles: the high nibble picks a
// bit, the low nibble's entry holds the bits of the high nibbles it goes
// with.
struct NibbleTables {
  std::array<unsigned char, 16> low{};
  std::array<unsigned char, 16> high{};
};

constexpr NibbleTables MakeAttachedNibbles() {
  NibbleTables tables;
  int bits = 0;
  for (const char* c = kEnAttachedMarks; *c != '\0'; ++c) {
    const int high = static_cast<unsigned char>(*c) >> 4;
    if (tables.high[high] == 0) tables.high[high] = static_cast<unsigned char>(1 << bits++);
    tables.low[static_cast<unsigned char>(*c) & 15] |= tables.high[high];
  }
  return tables;
}

constexpr NibbleTables kAttachedNibbles = MakeAttachedNibbles();

DETOKEN_AVX2 DETOKEN_INLINE EnClasses ClassifyEn(__m256i x) {
  const __m256i low_table = _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(kAttachedNibbles.low.data())));
  const __m256i high_table = _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(kAttachedNibbles.high.data())));
  const __m256i nibble = _mm256_set1_epi8(15);
  const __m256i low = _mm256_shuffle_epi8(low_table, _mm256_and_si256(x, nibble));
  const __m256i high = _mm256_shuffle_epi8(high_table, _mm256_and_si256(_mm256_srli_epi16(x, 4), nibble));
  const __m256i none = _mm256_cmpeq_epi8(_mm256_and_si256(low, high), _mm256_setzero_si256());
  return {Classify(x), ~Mask(none)};
}

DETOKEN_AVX2 DETOKEN_INLINE __m256i Load32(const char* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Packs the kept bytes of eight (the low eight of bytes, after the shuffle
// base adds 0 or 8) to w; writes eight bytes, advances by the kept count.
DETOKEN_AVX2 DETOKEN_INLINE char* Pack8(__m128i bytes, std::uint32_t keep, __m128i base, char* w) {
  const __m128i order =
      _mm_add_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(kPack[keep].data())), base);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(w), _mm_shuffle_epi8(bytes, order));
  return w + __builtin_popcount(keep);
}

// Writes the bytes of x whose bits are set in keep, in order, in registers;
// writes up to eight bytes past the last.
DETOKEN_AVX2 DETOKEN_INLINE char* Pack32(__m256i x, std::uint32_t keep, char* w) {
  const __m128i low = _mm256_castsi256_si128(x);
  const __m128i high = _mm256_extracti128_si256(x, 1);
  const __m128i zero = _mm_setzero_si128();
  const __m128i eight = _mm_set1_epi8(8);
  w = Pack8(low, keep & 0xFF, zero, w);
  w = Pack8(low, keep >> 8 & 0xFF, eight, w);
  w = Pack8(high, keep >> 16 & 0xFF, zero, w);
  return Pack8(high, keep >> 24, eight, w);
}

// Writes the kept bytes of the window x at q, with the tokens of stops
// decided: returns the stop the pass must decide on, or null.
DETOKEN_AVX2 DETOKEN_INLINE const char* ZhWindowAvx2(__m256i x, const char* q, std::uint32_t from,
                                                     std::uint32_t keep, std::uint32_t stops, const char* begin,
                                                     const char* end, char*& w, const char* limit,
                                                     ZhMarks& marks) {
  for (; stops != 0; stops &= stops - 1) {
    const int i = __builtin_ctz(stops);
    const ZhPiece piece = ZhCandidate(begin, q + i, marks);
    if (piece.space && i > 0 && (from >> (i - 1) & 1) != 0) {
      keep |= 1u << (i - 1);  // the input's own space before the token
      continue;
    }
    if (!piece.space && piece.mark < 0) continue;
    const std::uint32_t below = (1u << i) - 1;
    w = Pack32(x, keep & below, w);
    keep &= ~below;
    if (piece.space) {
      *w++ = ' ';
      continue;
    }
    if (!WriteForm(piece, q + i, end, w, limit, marks)) return q + i;
    keep &= ~(1u << i);
  }
  w = Pack32(x, keep, w);
  return nullptr;
}

DETOKEN_AVX2 DETOKEN_INLINE std::uint32_t SegmentStopsAvx2(__m256i x, std::uint32_t spaces, const char* begin,
                                                          const char* q, const char* end);

// A window of ZhCopyAvx2As up to the run's end in it (ends: its stops, 0
// for none): where the scan stopped, or nullptr to go on.
template <bool kSegment>
DETOKEN_AVX2 DETOKEN_INLINE const char* ZhSegmentWindowAvx2(__m256i x, const char* q, std::uint32_t from,
                                                            std::uint32_t keep, std::uint32_t stops,
                                                            std::uint32_t ends, const char* begin, const char* end,
                                                            char*& w, const char* limit, ZhMarks& marks) {
  if (kSegment && ends != 0) {
    const std::uint32_t below = (1u << __builtin_ctz(ends)) - 1;
    const char* stop = ZhWindowAvx2(x, q, from, keep & below, stops & below, begin, end, w, limit, marks);
    return stop != nullptr ? stop : q + __builtin_ctz(ends);
  }
  return ZhWindowAvx2(x, q, from, keep, stops, begin, end, w, limit, marks);
}

// Whole windows while a byte follows them, then one that ends at the
// line's end and starts before p (the bytes before p masked off), so lines
// of 32 bytes or more never fall back to the twin.
template <bool kSegment>
DETOKEN_AVX2 ScanResult ZhCopyAvx2As(const char* begin, const char* p, const char* end, char* w,
                                     const char* limit, ZhMarks& marks) {
  if (end - begin < 32) return ZhCopyPortableAs<kSegment>(begin, p, end, w, limit, marks);
  std::uint32_t before = p == begin || p[-1] == ' ';
  for (; end - p > 32; p += 32) {
    const __m256i x = Load32(p);
    const Classes c = Classify(x);
    const std::uint32_t stops = ZhStops(c, before, p[32] == ' ', 32);
    before = c.space >> 31;
    std::uint32_t ends = kSegment ? SegmentStopsAvx2(x, c.space, begin, p, end) : 0;
    if (kSegment && ends != 0) ends = WithoutTaken(ends, begin, p, end, 32, marks.numbers);
    const char* stop = ZhSegmentWindowAvx2<kSegment>(x, p, ~0u, ~c.space, stops, ends, begin, end, w, limit, marks);
    if (stop != nullptr) return {stop, w};
  }
  if (p == end) return {p, w};
  const char* q = end - 32;
  const std::uint32_t from = ~0u << (p - q);
  const __m256i x = Load32(q);
  const Classes c = Classify(x);
  const std::uint32_t stops = ZhStops(c, q == begin || q[-1] == ' ', 1, 32) & from;
  std::uint32_t ends = kSegment ? SegmentStopsAvx2(x, c.space, begin, q, end) & from : 0;
  if (kSegment && ends != 0) ends = WithoutTaken(ends, begin, q, end, 32, marks.numbers);
  const char* stop =
      ZhSegmentWindowAvx2<kSegment>(x, q, from, ~c.space & from, stops, ends, begin, end, w, limit, marks);
  return {stop != nullptr ? stop : end, w};
}

DETOKEN_AVX2 ScanResult EnCopyAvx2(const char* begin, const char* p, const char* end, char* w) {
  if (end - begin < 32) return EnCopyPortable(begin, p, end, w);
  while (p != end) {
    const char* q = end - p >= 32 ? p : end - 32;
    const std::uint32_t from = ~0u << (p - q);
    const __m256i x = Load32(q);
    const EnClasses c = ClassifyEn(x);
    const std::uint32_t before = q == begin || q[-1] == ' ';
    const std::uint32_t after = q + 32 == end || q[32] == ' ';
    const EnWindow bits = EnBits(c, before, after, NextPlain(q + 32, end), 32);
    const std::uint32_t keep = bits.keep & from;
    for (std::uint32_t stops = bits.stops & from; stops != 0; stops &= stops - 1) {
      const int i = __builtin_ctz(stops);
      if (!EnAttaches(begin, q + i, end)) {
        w = Pack32(x, keep & ((1u << i) - 1), w);
        return {q + i, w};
      }
    }
    w = Pack32(x, keep, w);
    p = q + 32;
  }
  return {p, w};
}

// The closing marks of a run by a lookup of each nibble: ! % ) , . are
// 0x2_, ; and ? are 0x3_.
alignas(16) constexpr unsigned char kStopLow[16] = {0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 2, 1, 0, 1, 2};
alignas(16) constexpr unsigned char kStopHigh[16] = {0, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

DETOKEN_AVX2 DETOKEN_INLINE __m256i Equals(__m256i x, char c) { return _mm256_cmpeq_epi8(x, _mm256_set1_epi8(c)); }

DETOKEN_AVX2 DETOKEN_INLINE __m256i InRange(__m256i x, unsigned char low, unsigned char count);

template <PlainRules kRules>
DETOKEN_AVX2 DETOKEN_INLINE PlainBits ClassifyPlain(__m256i x) {
  const __m256i space = Equals(x, ' ');
  const __m256i letter = Letters(x);
  const __m256i word = _mm256_or_si256(_mm256_or_si256(Digits(x), letter), Equals(x, '-'));
  if (kRules == PlainRules::kLanguage) {
    const __m256i stop = _mm256_or_si256(Equals(x, ','), Equals(x, '.'));
    const __m256i words = _mm256_or_si256(word, InRange(x, 0xC3, 0xDF - 0xC3 + 1));
    return {Mask(space), Mask(words), Mask(letter), Mask(Equals(x, '\'')), Mask(stop)};
  }
  // Bytes from 0x80 up have their high bit set, which makes the shuffle
  // give 0 for them.
  const __m256i low_table = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(kStopLow)));
  const __m256i high_table =
      _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(kStopHigh)));
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i low = _mm256_shuffle_epi8(low_table, x);
  const __m256i high = _mm256_shuffle_epi8(high_table, _mm256_and_si256(_mm256_srli_epi16(x, 4), nibble));
  const __m256i stop = _mm256_cmpgt_epi8(_mm256_and_si256(low, high), _mm256_setzero_si256());
  return {Mask(space), Mask(word), Mask(letter), Mask(Equals(x, '\'')), Mask(stop)};
}

// The plain run from start that stops before r, where the output stands
// at w_r: it ends at the last space before r (empty without one). The
// bytes between that space and r are one token's and all written; the
// space itself is not when that token joins the one before ('s).
template <PlainRules kRules>
DETOKEN_INLINE PlainRun RunBefore(const char* start, char* start_w, const char* r, const char* end, char* w_r) {
  const char* space = TokenStart(start, r);
  if (space == start) return {start, start, start_w};
  --space;
  const bool joined = r - space > 1 && JoinsInRun<kRules>(start, space + 1, end);
  return {space, TokenStart(start, space), w_r - (r - space - 1) - !joined};
}

// The last window ends at end and overlaps the one before, its bytes
// before p masked off.
template <PlainRules kRules>
DETOKEN_AVX2 PlainRun PlainRunAvx2(const char* begin, const char* p, const char* end, char* w) {
  if (end - begin < 32) return PlainRunSse2<kRules>(begin, p, end, w);
  const char* const start = p;
  char* const start_w = w;
  std::uint32_t lone_carry = 0;
  std::uint32_t space_carry = 0;  // the byte before the window is a space
  while (p != end) {
    const char* q = p;
    std::uint32_t from = ~0u;
    const __m256i x = end - p >= 32 ? Load32(p) : Load32(q = end - 32);
    const PlainBits b = ClassifyPlain<kRules>(x);
    PlainNeighbours n;
    if (end - p > 32) {
      // The bytes after each byte, from the window one byte on, in the line.
      const __m256i after = Load32(p + 1);
      n = {b.space << 1 | space_carry, Mask(Equals(after, ' ')), Mask(Letters(after))};
    } else {
      if (q != p) {
        from = ~0u << (p - q);
        lone_carry = static_cast<std::uint32_t>(q - start > 2 && LoneStopAt<kRules>(start, q - 2, end)) |
                     static_cast<std::uint32_t>(q - start > 1 && LoneStopAt<kRules>(start, q - 1, end)) << 1;
      }
      n = EdgeNeighbours(b, start, q, end, 32);
    }
    const PlainWindow bits = PlainRunBits<kRules>(b, n, from, lone_carry, 32);
    lone_carry = bits.lone >> 30;
    space_carry = b.space >> 31;
    w -= bits.joins_first;
    char* const window_w = w;
    w = Pack32(x, bits.keep, w);
    if (bits.ends != 0) {
      // The run's last spaces are looked for once, when it ends.
      const int at = __builtin_ctz(bits.ends);
      return RunBefore<kRules>(start, start_w, q + at, end,
                               window_w + __builtin_popcount(bits.keep & ((1u << at) - 1)));
    }
    p = q + 32;
  }
  if (end[-1] == ' ') return RunBefore<kRules>(start, start_w, end, end, w);
  return {end, TokenStart(start, end), w};
}

// FindMarkedSse2 32 bytes a step: marks is a type whose DETOKEN_AVX2
// Marked(q) gives the mask of the 32 bytes at q (a lambda cannot carry the
// target); a line shorter than a window is left to its SSE2 form, Sse2().
template <typename Marks>
DETOKEN_AVX2 DETOKEN_INLINE const char* FindMarkedAvx2(const char* begin, const char* p, const char* end,
                                                       const Marks& marks) {
  for (; end - p >= 32; p += 32) {
    if (const std::uint32_t bits = marks.Marked(p)) return p + __builtin_ctz(bits);
  }
  if (p == end || end - begin < 32) return marks.Sse2(begin, p, end);
  const char* q = end - 32;
  const std::uint32_t bits = marks.Marked(q) & ~0u << (p - q);
  return bits != 0 ? q + __builtin_ctz(bits) : end;
}

struct EitherAvx2 {
  char a;
  char b;
  __m256i first;
  __m256i second;
  DETOKEN_AVX2 DETOKEN_INLINE std::uint32_t Marked(const char* q) const {
    const __m256i x = Load32(q);
    return Mask(_mm256_or_si256(_mm256_cmpeq_epi8(x, first), _mm256_cmpeq_epi8(x, second)));
  }
  const char* Sse2(const char* begin, const char* p, const char* end) const {
    return FindEitherSse2(begin, p, end, a, b);
  }
};

DETOKEN_AVX2 const char* FindEitherAvx2(const char* begin, const char* p, const char* end, char a, char b) {
  return FindMarkedAvx2(begin, p, end, EitherAvx2{a, b, _mm256_set1_epi8(a), _mm256_set1_epi8(b)});
}

struct LineEscapesAvx2 {
  DETOKEN_AVX2 DETOKEN_INLINE std::uint32_t Marked(const char* q) const {
    const __m256i x = Load32(q);
    return Mask(_mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(x, _mm256_set1_epi8('\n')),
                                                _mm256_cmpeq_epi8(x, _mm256_set1_epi8('&'))),
                                _mm256_cmpeq_epi8(x, _mm256_set1_epi8('@'))));
  }
  const char* Sse2(const char* begin, const char* p, const char* end) const {
    return FindLineEscapeSse2(begin, p, end);
  }
};

DETOKEN_AVX2 const char* FindLineEscapeAvx2(const char* begin, const char* p, const char* end) {
  return FindMarkedAvx2(begin, p, end, LineEscapesAvx2{});
}

// The same bytes by their two nibbles: each entry of the high table is a
// bit for one group of high nibbles, each of the low table the groups
// whose low nibbles hold it (0: the line feed; 2: " ' &; 3: digits, and
// the same low nibbles in 4: @ before the capitals; 4 and 6, 5 and 7:
// letters; C and D: 0xC3 to 0xD4; E: 0xE1 and 0xE2).
DETOKEN_AVX2 DETOKEN_INLINE std::uint32_t MixedLooksAvx2(const char* q) {
  constexpr char kFeed = static_cast<char>(128);
  const __m256i high_groups = _mm256_setr_epi8(kFeed, 0, 1, 2, 4 | 2, 8, 4, 8, 0, 0, 0, 0, 16, 32, 64, 0,  //
                                               kFeed, 0, 1, 2, 4 | 2, 8, 4, 8, 0, 0, 0, 0, 16, 32, 64, 0);
  const __m256i low_groups = _mm256_setr_epi8(
      2 | 8 | 32, 2 | 4 | 8 | 32 | 64, 1 | 2 | 4 | 8 | 32 | 64, 2 | 4 | 8 | 16 | 32, 2 | 4 | 8 | 16 | 32,
      2 | 4 | 8 | 16, 1 | 2 | 4 | 8 | 16, 1 | 2 | 4 | 8 | 16, 2 | 4 | 8 | 16, 2 | 4 | 8 | 16, 4 | 8 | 16 | kFeed,
      4 | 16, 4 | 16, 4 | 16, 4 | 16, 4 | 16,  //
      2 | 8 | 32, 2 | 4 | 8 | 32 | 64, 1 | 2 | 4 | 8 | 32 | 64, 2 | 4 | 8 | 16 | 32, 2 | 4 | 8 | 16 | 32,
      2 | 4 | 8 | 16, 1 | 2 | 4 | 8 | 16, 1 | 2 | 4 | 8 | 16, 2 | 4 | 8 | 16, 2 | 4 | 8 | 16, 4 | 8 | 16 | kFeed,
      4 | 16, 4 | 16, 4 | 16, 4 | 16, 4 | 16);
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i x = Load32(q);
  const __m256i high = _mm256_shuffle_epi8(high_groups, _mm256_and_si256(_mm256_srli_epi16(x, 4), nibble));
  const __m256i low = _mm256_shuffle_epi8(low_groups, _mm256_and_si256(x, nibble));
  const __m256i none = _mm256_cmpeq_epi8(_mm256_and_si256(high, low), _mm256_setzero_si256());
  return ~Mask(none);
}

struct MixedAvx2 {
  DETOKEN_AVX2 DETOKEN_INLINE std::uint32_t Marked(const char* q) const { return MixedLooksAvx2(q); }
  const char* Sse2(const char* begin, const char* p, const char* end) const { return FindMixedSse2(begin, p, end); }
};

DETOKEN_AVX2 const char* FindMixedAvx2(const char* begin, const char* p, const char* end) {
  return FindMarkedAvx2(begin, p, end, MixedAvx2{});
}

// The bytes from low to low + count - 1: signed compares after an offset.
DETOKEN_AVX2 DETOKEN_INLINE __m256i InRange(__m256i x, unsigned char low, unsigned char count) {
  const __m256i shifted = _mm256_add_epi8(x, _mm256_set1_epi8(static_cast<char>(0x80 - low)));
  return _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(0x80 + count)), shifted);
}

// The window x at q, its spaces given: the lone marks , . ? ! ; and the
// lead bytes of IsSegmentStop, found by a lookup of each nibble. Each
// group is a high nibble and the low nibbles it goes with: the marks
// 0x21 0x2C 0x2E and 0x3B 0x3F; the leads 0xC0 to 0xCF but 0xC2, 0xD0 to
// 0xD4, 0xE0 to 0xE2, and 0xF0 and 0xF8.
DETOKEN_AVX2 DETOKEN_INLINE std::uint32_t SegmentStopsAvx2(__m256i x, std::uint32_t spaces, const char* begin,
                                                          const char* q, const char* end) {
  constexpr char k2 = 1, k3 = 2, kC = 4, kD = 8, kE = 16, kF = 32;
  constexpr char kMarks = k2 | k3, kLeads = kC | kD | kE | kF;
  const __m256i low_groups = _mm256_setr_epi8(
      kC | kD | kE | kF, k2 | kC | kD | kE, kD | kE, kC | kD, kC | kD, kC, kC, kC, kC | kF, kC, kC, k3 | kC,
      k2 | kC, kC, k2 | kC, k3 | kC,  //
      kC | kD | kE | kF, k2 | kC | kD | kE, kD | kE, kC | kD, kC | kD, kC, kC, kC, kC | kF, kC, kC, k3 | kC,
      k2 | kC, kC, k2 | kC, k3 | kC);
  const __m256i high_groups = _mm256_setr_epi8(0, 0, k2, k3, 0, 0, 0, 0, 0, 0, 0, 0, kC, kD, kE, kF,  //
                                               0, 0, k2, k3, 0, 0, 0, 0, 0, 0, 0, 0, kC, kD, kE, kF);
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i groups =
      _mm256_and_si256(_mm256_shuffle_epi8(low_groups, _mm256_and_si256(x, nibble)),
                       _mm256_shuffle_epi8(high_groups, _mm256_and_si256(_mm256_srli_epi16(x, 4), nibble)));
  const __m256i zero = _mm256_setzero_si256();
  const std::uint32_t marks = ~Mask(_mm256_cmpeq_epi8(_mm256_and_si256(groups, _mm256_set1_epi8(kMarks)), zero));
  const std::uint32_t leads = ~Mask(_mm256_cmpeq_epi8(_mm256_and_si256(groups, _mm256_set1_epi8(kLeads)), zero));
  const std::uint32_t ascii = ~Mask(x) & ~spaces;
  const std::uint32_t before = spaces << 1 | (q == begin || q[-1] == ' ');
  const std::uint32_t after = spaces >> 1 | static_cast<std::uint32_t>(q + 32 == end || q[32] == ' ') << 31;
  return (ascii & ~(marks & before & after)) | leads;
}

// --- the subword forms' windows (called: a template that is not built for
// AVX2 cannot take them inline): the bytes that go found by compares, the
// rest packed to the front (Pack32, Pack8). Each window is loaded before
// anything is written, and what is written ends before the window does
// (w <= p), so the text is rewritten in place without a store reaching a
// byte still to be read.
struct Avx2Windows {
  // UndoBpe from p while 34 bytes are left: every "@@" before a space or
  // a line feed goes, with the space (no such mark starts inside another,
  // so each is one). Returns where it stopped, past the end of a mark that
  // the last window started.
  static DETOKEN_AVX2 const char* Bpe(const char* p, const char* end, char*& w) {
    const __m256i at = _mm256_set1_epi8('@');
    std::uint64_t carry = 0;  // bytes of the next window that a mark takes
    while (end - p >= 34) {
      const __m256i x = Load32(p);
      const std::uint32_t ats = Mask(_mm256_cmpeq_epi8(x, at));
      if ((ats | carry) == 0) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(w), x);
        w += 32;
        p += 32;
        continue;
      }
      const __m256i third = Load32(p + 2);
      const std::uint32_t spaces = Mask(Equals(third, ' '));
      const std::uint32_t ends = spaces | Mask(Equals(third, '\n'));
      const std::uint64_t mark = ats & Mask(_mm256_cmpeq_epi8(Load32(p + 1), at)) & ends;
      const std::uint64_t drop = mark | mark << 1 | (mark & spaces) << 2 | carry;
      carry = drop >> 32;
      w = Pack32(x, ~static_cast<std::uint32_t>(drop), w);
      p += 32;
    }
    return p + __builtin_popcountll(carry);
  }

  // DecodePieces from p, once the output has begun and while no byte
  // piece is pending and 18 bytes are left: spaces go, each ▁ is one
  // space. Stops at a window holding a '<', which may start a piece of its
  // own kind, and sets *special. *piece_start: whether the returned p
  // starts a piece, when a window was taken.
  static constexpr bool kPieces = true;
  static DETOKEN_AVX2 const char* Pieces(const char* p, const char* end, char*& w, bool* piece_start,
                                                        bool* special) {
    const __m128i space = _mm_set1_epi8(' ');
    const __m128i open = _mm_set1_epi8('<');
    const __m128i first = _mm_set1_epi8('\xE2');
    const __m128i second = _mm_set1_epi8('\x96');
    const __m128i third = _mm_set1_epi8('\x81');
    const __m128i eight = _mm_set1_epi8(8);
    const auto load = [](const char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
    unsigned carry = 0;  // bytes of the next window that end a ▁
    unsigned spaces = 0;
    const char* const from = p;
    *special = false;
    while (end - p >= 18) {
      const __m128i bytes = load(p);
      if (_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, open)) != 0) {
        *special = true;
        break;
      }
      const __m128i marks = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(bytes, first), _mm_cmpeq_epi8(load(p + 1), second)),
                                          _mm_cmpeq_epi8(load(p + 2), third));
      const auto mark = static_cast<unsigned>(_mm_movemask_epi8(marks));
      spaces = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, space)));
      const unsigned keep = ~(spaces | mark << 1 | mark << 2 | carry);
      carry = ~keep >> 16;
      const __m128i written = _mm_or_si128(_mm_andnot_si128(marks, bytes), _mm_and_si128(marks, space));
      w = Pack8(written, keep & 0xFF, _mm_setzero_si128(), w);
      w = Pack8(written, keep >> 8 & 0xFF, eight, w);
      p += 16;
    }
    // (A ▁ that the next window ends is not a space at bit 15.)
    if (p != from) *piece_start = (spaces >> 15) != 0;
    return p + __builtin_popcount(carry);
  }
};

DETOKEN_AVX2 char* UndoBpeAvx2(char* begin, char* end) { return UndoBpeWith<FindBySse2, Avx2Windows>(begin, end); }
DETOKEN_AVX2 char* DecodePiecesAvx2(char* begin, char* end) {
  return DecodePiecesWith<FindBySse2, Avx2Windows>(begin, end);
}
// Joiners are a few in a line of long tokens: the SSE2 finds serve.
char* UndoJoinersAvx2(char* begin, char* end) { return UndoJoinersWith<FindBySse2>(begin, end); }

#undef DETOKEN_AVX2

constexpr ScanKernels kAvx2Scans = {ZhCopyAvx2As<false>,
                                    EnCopyAvx2,
                                    FindEitherAvx2,
                                    FindLineEscapeAvx2,
                                    PlainRunAvx2<PlainRules::kEnglish>,
                                    FindMixedAvx2,
                                    ZhCopyAvx2As<true>,
                                    PlainRunAvx2<PlainRules::kLanguage>,
                                    UndoBpeAvx2,
                                    DecodePiecesAvx2,
                                    UndoJoinersAvx2};

}  // namespace

const ScanKernels& Avx2Kernels() { return kAvx2Scans; }

}  // namespace kernels
}  // namespace decoder_detokenizer

#endif  // DETOKEN_SCAN_X86
