// What every kernel and its portable twin decide at a token, written
// once: the vector kernels find the tokens a window holds and ask these
// the same questions the byte-by-byte twins do, so that either can take a
// line over from the other anywhere. Private to src/scan/kernels/.
#ifndef DETOKEN_SCAN_KERNELS_COMMON_H_
#define DETOKEN_SCAN_KERNELS_COMMON_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "scan/kernels.h"
#include "scan/text_scan.h"

// The kernels' helpers run for each window or token; a call would spill
// the vector registers, so they are always inlined.
#define DETOKEN_INLINE inline __attribute__((always_inline))

namespace decoder_detokenizer {
namespace kernels {

// Printable ASCII that is neither a letter nor a digit: every byte either
// pass treats as punctuation is one.
inline bool IsPunct(char c) { return c > ' ' && c < 0x7F && !IsAsciiLetter(c) && !IsAsciiDigit(c); }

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

inline constexpr std::array<bool, 256> kAttached = MakeAttachedTable();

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

}  // namespace kernels
}  // namespace decoder_detokenizer

#endif  // DETOKEN_SCAN_KERNELS_COMMON_H_
