#include "scan/kernels.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "scan/text_scan.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define DETOKEN_SCAN_X86 1
#endif

namespace decoder_detokenizer {

namespace {

// The kernels' helpers run for each window or token; a call would spill
// the vector registers, so they are always inlined.
#define DETOKEN_INLINE inline __attribute__((always_inline))

// Printable ASCII that is neither a letter nor a digit: every byte either
// pass treats as punctuation is one.
bool IsPunct(char c) { return c > ' ' && c < 0x7F && !IsAsciiLetter(c) && !IsAsciiDigit(c); }

// --- what the Chinese scans do at a token that may need a decision

// A space before it, or its form in its place (mark >= 0), or neither.
struct ZhPiece {
  bool space;
  int mark;
  const std::string* form;
};

// The token at `at` starts with a letter, or is one byte of punctuation.
DETOKEN_INLINE ZhPiece ZhCandidate(const char* begin, const char* at, const ZhMarks& marks) {
  if (IsAsciiLetter(*at)) return {IsAsciiLetter(LastNonSpace(begin, at)), -1, nullptr};
  const int k = marks.index[static_cast<unsigned char>(*at)];
  return {false, k, k < 0 ? nullptr : marks.form[k][marks.count[k] % 2]};
}

// Forms are a few bytes, up to kZhFormInKernel: copied without a call.
DETOKEN_INLINE char* CopyForm(char* w, const std::string& form) {
  const char* s = form.data();
  const std::size_t n = form.size();
  if (n >= 8) {
    std::memcpy(w, s, 8);
    std::memcpy(w + n - 8, s + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(w, s, 4);
    std::memcpy(w + n - 4, s + n - 4, 4);
  } else if (n > 0) {
    w[0] = s[0];
    w[n / 2] = s[n / 2];
    w[n - 1] = s[n - 1];
  }
  return w + n;
}

// Writes the form of the mark at `at`; false (nothing written) when it is
// not looked up yet, is long or would leave too little room.
DETOKEN_INLINE bool WriteForm(const ZhPiece& piece, const char* at, const char* end, char*& w, const char* limit,
               ZhMarks& marks) {
  if (piece.form == nullptr || piece.form->size() > kZhFormInKernel ||
      limit - w < static_cast<std::ptrdiff_t>(piece.form->size()) + (end - at) + kScanSlack) {
    return false;
  }
  w = CopyForm(w, *piece.form);
  ++marks.count[piece.mark];
  return true;
}

constexpr std::array<bool, 256> MakeAttachedTable() {
  std::array<bool, 256> table{};
  for (const char* c = kEnAttachedMarks; *c != '\0'; ++c) table[static_cast<unsigned char>(*c)] = true;
  return table;
}

constexpr std::array<bool, 256> kAttached = MakeAttachedTable();

// Whether the English token at `at`, which starts with punctuation,
// follows the token before it without a space (and keeps the spaces after
// it as any token does).
DETOKEN_INLINE bool EnAttaches(const char* begin, const char* at, const char* end) {
  if (at + 1 == end || at[1] == ' ') return kAttached[static_cast<unsigned char>(*at)];
  const char before = LastNonSpace(begin, at);
  return *at == '\'' && IsAsciiLetter(at[1]) && (IsAsciiLetter(before) || IsAsciiDigit(before));
}

// --- what ends a run of Chinese text in the mixed style

// Lead bytes whose characters may be letters or digits, overlong forms
// among them (0xC0, 0xC1, 0xE0, 0xF0, 0xF8), or the interpunct (0xE2,
// which also leads wide signs: IsInterpunctAt tells).
DETOKEN_INLINE bool IsSegmentLead(unsigned char b) {
  return b == 0xC0 || b == 0xC1 || (b >= 0xC3 && b <= 0xD4) || (b >= 0xE0 && b <= 0xE2) || b == 0xF0 || b == 0xF8;
}

DETOKEN_INLINE bool IsSegmentMark(char c) { return c == ',' || c == '.' || c == '?' || c == '!' || c == ';'; }

DETOKEN_INLINE bool IsSegmentStop(const char* begin, const char* q, const char* end) {
  const auto b = static_cast<unsigned char>(*q);
  if (b < 0x80) {
    return b != ' ' &&
           !(IsSegmentMark(*q) && (q == begin || q[-1] == ' ') && (q + 1 == end || q[1] == ' '));
  }
  return IsSegmentLead(b) && (b != 0xE2 || IsInterpunctAt(q, end));
}

// Whether the byte at q, an ASCII digit, is in a number that a run of
// Chinese text takes with ZhMarks::numbers: a token of at most 16 digits,
// perhaps with characters of three bytes from 0xE3 after them (2000年),
// one space after a token that ends with such a character (Han or wide,
// never spaced from a number) and one space before a token that starts
// with one. *number_end is then the token's end.
DETOKEN_INLINE bool IsNumberInRun(const char* begin, const char* q, const char* end, const char** number_end) {
  constexpr std::ptrdiff_t kLongest = 16;
  const char* s = q;
  while (s != begin && q - s < kLongest && IsAsciiDigit(s[-1])) --s;
  const char* e = q;
  while (e != end && e - s <= kLongest && IsAsciiDigit(*e)) ++e;
  if (e == q || e - s > kLongest || s == begin || s[-1] != ' ' || !EndsWide(begin, s - 1)) return false;
  while (end - e >= 3 && EndsWide(e, e + 3)) e += 3;
  if (end - e < 2 || *e != ' ' || !IsWideLead(e[1])) return false;
  *number_end = e;
  return true;
}

// Whether the byte at q is a quote token, " or ', one space after a token
// that ends with a character of three bytes from 0xE3 and one space before
// a token that starts with one: between such tokens the mixed style pairs
// quotes as the Chinese pass does.
DETOKEN_INLINE bool IsQuoteInRun(const char* begin, const char* q, const char* end) {
  return (*q == '"' || *q == '\'') && q != begin && end - q >= 3 && q[-1] == ' ' && q[1] == ' ' &&
         EndsWide(begin, q - 1) && IsWideLead(q[2]);
}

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

// --- the portable twins, byte by byte

// With kSegment, the mixed style's form (zh_segment): it also stops at a
// byte of IsSegmentStop.
template <bool kSegment>
ScanResult ZhCopyPortableAs(const char* begin, const char* p, const char* end, char* w, const char* limit,
                            ZhMarks& marks) {
  for (; p < end; ++p) {
    const char c = *p;
    if (c == ' ') continue;
    if (kSegment && IsSegmentStop(begin, p, end) && !IsQuoteInRun(begin, p, end)) {
      const char* number_end;
      if (!marks.numbers || !IsAsciiDigit(c) || !IsNumberInRun(begin, p, end, &number_end)) break;
    }
    if ((p == begin || p[-1] == ' ') && (IsAsciiLetter(c) || ((p + 1 == end || p[1] == ' ') && IsPunct(c)))) {
      const ZhPiece piece = ZhCandidate(begin, p, marks);
      if (piece.mark >= 0) {
        if (!WriteForm(piece, p, end, w, limit, marks)) break;
        continue;
      }
      if (piece.space) *w++ = ' ';
    }
    *w++ = c;
  }
  return {p, w};
}

// Decides each space as the vector kernels do, by the byte after it, so
// that it can take over from them anywhere.
ScanResult EnCopyPortable(const char* begin, const char* p, const char* end, char* w) {
  for (; p < end; ++p) {
    const char c = *p;
    if (c == ' ') {
      if (p + 1 != end && p[1] != ' ' && !IsPunct(p[1])) *w++ = ' ';
      continue;
    }
    if (p[-1] == ' ' && IsPunct(c) && !EnAttaches(begin, p, end)) break;
    *w++ = c;
  }
  return {p, w};
}

const char* FindEitherPortable(const char*, const char* p, const char* end, char a, char b) {
  while (p != end && *p != a && *p != b) ++p;
  return p;
}

const char* FindLineEscapePortable(const char*, const char* p, const char* end) {
  while (p != end && *p != '\n' && *p != '&' && *p != '@') ++p;
  return p;
}

DETOKEN_INLINE bool IsMixedLook(unsigned char b) {
  return IsAsciiLetter(static_cast<char>(b)) || IsAsciiDigit(static_cast<char>(b)) || (b >= 0xC3 && b <= 0xD4) ||
         b == 0xE1 || b == 0xE2 || b == '"' || b == '\'' || b == '\n';
}

const char* FindMixedPortable(const char*, const char* p, const char* end) {
  while (p != end && !IsMixedLook(static_cast<unsigned char>(*p))) ++p;
  return p;
}

// --- plain runs: the original English style's, and the language engine's
//
// A run holds three kinds of token, one space apart: words, which start
// with an ASCII letter or digit or a hyphen and hold no apostrophe; lone
// closing marks after anything but another; and, in English, endings such
// as 's, an apostrophe and a letter and no other apostrophe. The passes
// write the words as they are and join the other two to the token before.
// English's closing marks are , . ; ! ? % and a closing bracket; the
// language engine's only , and . (its others have rules that look at what
// follows: ;) and ?name, spaced marks in French, brackets inside words).
enum class PlainRules { kEnglish, kLanguage };

template <PlainRules kRules>
DETOKEN_INLINE bool IsPlainStop(char c) {
  if (kRules == PlainRules::kLanguage) return c == ',' || c == '.';
  return c == ',' || c == '.' || c == ';' || c == '!' || c == '?' || c == '%' || c == ')';
}

// The language engine's words also start with a letter of two bytes,
// which no rule of its looks at.
template <PlainRules kRules>
DETOKEN_INLINE bool StartsPlainWord(char c) {
  return IsAsciiLetter(c) || IsAsciiDigit(c) || c == '-' || (kRules == PlainRules::kLanguage && IsTwoByteLetterLead(c));
}

// Whether at, after start, is a closing mark standing alone.
template <PlainRules kRules>
DETOKEN_INLINE bool LoneStopAt(const char* start, const char* at, const char* end) {
  return at > start && IsPlainStop<kRules>(*at) && at[-1] == ' ' && (at + 1 == end || at[1] == ' ');
}

// Whether the token at at, after start and after a space, joins the one
// before it in a run.
template <PlainRules kRules>
DETOKEN_INLINE bool JoinsInRun(const char* start, const char* at, const char* end) {
  if (*at == '\'') return kRules == PlainRules::kEnglish && at + 1 != end && IsAsciiLetter(at[1]);
  return LoneStopAt<kRules>(start, at, end) && !(at - start > 2 && LoneStopAt<kRules>(start, at - 2, end));
}

// The last two spaces of a plain run seen so far: the run so far ends at
// the last, where the output stood at w, and its last token starts after
// the one before.
struct RunSpaces {
  const char* last = nullptr;
  const char* before = nullptr;
  char* w;

  explicit RunSpaces(char* start_w) : w(start_w) {}
  void Add(const char* space, char* at) {
    before = last;
    last = space;
    w = at;
  }
  // The run from start, which ends at the last space (empty without one),
  // or at end when the last token reaches it.
  PlainRun Ended(const char* start) const {
    return last == nullptr ? PlainRun{start, start, w} : PlainRun{last, before == nullptr ? start : before + 1, w};
  }
  PlainRun AtEnd(const char* start, const char* end, char* at) const {
    return {end, last == nullptr ? start : last + 1, at};
  }
};

// A plain run from start, gone on with at q (start or later). Decides each
// byte as the vector kernels do, so that it can finish their windows.
template <PlainRules kRules>
PlainRun PlainRunRest(const char* start, const char* q, const char* end, char* w, RunSpaces spaces) {
  bool after_space = q != start && q[-1] == ' ';
  for (; q != end; ++q) {
    const char c = *q;
    if (after_space && !StartsPlainWord<kRules>(c)) {
      if (!JoinsInRun<kRules>(start, q, end)) return spaces.Ended(start);
      --w;  // in place of the space before it
    } else if (c == '\'') {
      return spaces.Ended(start);
    }
    after_space = c == ' ';
    if (after_space) spaces.Add(q, w);
    *w++ = c;
  }
  return after_space ? spaces.Ended(start) : spaces.AtEnd(start, end, w);
}

template <PlainRules kRules>
PlainRun PlainRunPortable(const char*, const char* p, const char* end, char* w) {
  return PlainRunRest<kRules>(p, p, end, w, RunSpaces(w));
}

#if DETOKEN_SCAN_X86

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

// --- SSE2: 16 bytes at a time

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

// Windows start at p while 32 bytes are left, so that every run copy stays
// in the line; the portable twin does the rest.
DETOKEN_INLINE std::uint32_t SegmentStopsSse2(const char* begin, const char* q, const char* end);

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
  const __m128i feed = _mm_cmpeq_epi8(x, _mm_set1_epi8('\n'));
  return Mask(_mm_or_si128(_mm_or_si128(letter, other), _mm_or_si128(marks, feed)));
}

const char* FindMixedSse2(const char* begin, const char* p, const char* end) {
  return FindMarkedSse2(begin, p, end, MixedLooksSse2, [&](const char* from) { return FindMixedPortable(begin, from, end); });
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

// The closing marks of a run by a lookup of each nibble: ! % ) , . are
// 0x2_, ; and ? are 0x3_.
alignas(16) constexpr unsigned char kStopLow[16] = {0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 2, 1, 0, 1, 2};
alignas(16) constexpr unsigned char kStopHigh[16] = {0, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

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

// --- AVX2: 32 bytes at a time, chosen at run time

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

// Whole windows while a byte follows them, then one that ends at the
// line's end and starts before p (the bytes before p masked off), so lines
// of 32 bytes or more never fall back to the twin.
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
// whose low nibbles hold it (0: the line feed; 2: " '; 3: digits; 4 and 6,
// 5 and 7: letters; C and D: 0xC3 to 0xD4; E: 0xE1 and 0xE2).
DETOKEN_AVX2 DETOKEN_INLINE std::uint32_t MixedLooksAvx2(const char* q) {
  constexpr char kFeed = static_cast<char>(128);
  const __m256i high_groups = _mm256_setr_epi8(kFeed, 0, 1, 2, 4, 8, 4, 8, 0, 0, 0, 0, 16, 32, 64, 0,  //
                                               kFeed, 0, 1, 2, 4, 8, 4, 8, 0, 0, 0, 0, 16, 32, 64, 0);
  const __m256i low_groups = _mm256_setr_epi8(
      2 | 8 | 32, 2 | 4 | 8 | 32 | 64, 1 | 2 | 4 | 8 | 32 | 64, 2 | 4 | 8 | 16 | 32, 2 | 4 | 8 | 16 | 32,
      2 | 4 | 8 | 16, 2 | 4 | 8 | 16, 1 | 2 | 4 | 8 | 16, 2 | 4 | 8 | 16, 2 | 4 | 8 | 16, 4 | 8 | 16 | kFeed, 4 | 16,
      4 | 16, 4 | 16, 4 | 16, 4 | 16,  //
      2 | 8 | 32, 2 | 4 | 8 | 32 | 64, 1 | 2 | 4 | 8 | 32 | 64, 2 | 4 | 8 | 16 | 32, 2 | 4 | 8 | 16 | 32,
      2 | 4 | 8 | 16, 2 | 4 | 8 | 16, 1 | 2 | 4 | 8 | 16, 2 | 4 | 8 | 16, 2 | 4 | 8 | 16, 4 | 8 | 16 | kFeed, 4 | 16,
      4 | 16, 4 | 16, 4 | 16, 4 | 16);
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

#undef DETOKEN_AVX2
#undef DETOKEN_INLINE

// Each Chinese kernel twice: as the Chinese pass's, and as the mixed style's.
constexpr ScanKernels kSse2Scans = {ZhCopySse2As<false>,
                                    EnCopySse2,
                                    FindEitherSse2,
                                    FindLineEscapeSse2,
                                    PlainRunSse2<PlainRules::kEnglish>,
                                    FindMixedSse2,
                                    ZhCopySse2As<true>,
                                    PlainRunSse2<PlainRules::kLanguage>};
constexpr ScanKernels kAvx2Scans = {ZhCopyAvx2As<false>,
                                    EnCopyAvx2,
                                    FindEitherAvx2,
                                    FindLineEscapeAvx2,
                                    PlainRunAvx2<PlainRules::kEnglish>,
                                    FindMixedAvx2,
                                    ZhCopyAvx2As<true>,
                                    PlainRunAvx2<PlainRules::kLanguage>};

#endif  // DETOKEN_SCAN_X86

constexpr ScanKernels kPortableScans = {ZhCopyPortableAs<false>,
                                         EnCopyPortable,
                                         FindEitherPortable,
                                         FindLineEscapePortable,
                                         PlainRunPortable<PlainRules::kEnglish>,
                                         FindMixedPortable,
                                         ZhCopyPortableAs<true>,
                                         PlainRunPortable<PlainRules::kLanguage>};

}  // namespace

bool KernelRuns(Kernel kernel) {
  switch (kernel) {
    case Kernel::kScalar:
      return true;
    case Kernel::kSse2:
#if DETOKEN_SCAN_X86
      return true;
#else
      return false;
#endif
    case Kernel::kAvx2:
#if DETOKEN_SCAN_X86
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
#else
      return false;
#endif
  }
  return false;
}

const char* KernelName(Kernel kernel) {
  switch (kernel) {
    case Kernel::kScalar:
      return "scalar";
    case Kernel::kSse2:
      return "sse2";
    case Kernel::kAvx2:
      return "avx2";
  }
  return "";
}

bool KernelFromName(const char* name, Kernel* kernel) {
  for (const Kernel k : {Kernel::kScalar, Kernel::kSse2, Kernel::kAvx2}) {
    if (std::strcmp(name, KernelName(k)) == 0) {
      *kernel = k;
      return true;
    }
  }
  return false;
}

Kernel ChooseKernel() {
  const char* name = std::getenv("DETOKEN_KERNEL");
  Kernel named;
  if (name != nullptr && KernelFromName(name, &named) && KernelRuns(named)) return named;
  for (const Kernel k : {Kernel::kAvx2, Kernel::kSse2}) {
    if (KernelRuns(k)) return k;
  }
  return Kernel::kScalar;
}

const ScanKernels& KernelScans(Kernel kernel) {
#if DETOKEN_SCAN_X86
  if (kernel == Kernel::kAvx2 && KernelRuns(Kernel::kAvx2)) return kAvx2Scans;
  if (kernel == Kernel::kSse2) return kSse2Scans;
#endif
  (void)kernel;
  return kPortableScans;
}

}  // namespace decoder_detokenizer
