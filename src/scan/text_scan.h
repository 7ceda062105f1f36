// Byte scans shared by the line passes: line guards, token copying eight
// or sixteen bytes at a time, the room an output needs, UTF-8 code points,
// and the shapes of tokens that more than one pass reads alike.
// Internal to the library; not installed.
#ifndef DETOKEN_TEXT_SCAN_H_
#define DETOKEN_TEXT_SCAN_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "scan/kernel_choice.h"

namespace decoder_detokenizer {

inline bool IsAsciiLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

inline bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

inline bool IsAsciiAlnum(char c) { return IsAsciiLetter(c) || IsAsciiDigit(c); }

// A lead byte from 0xC3 to 0xDF: a letter of two bytes (Latin letters with
// marks, Greek, Cyrillic and the like); 0xC2 leads Latin-1's marks (« ¿ °).
inline bool IsTwoByteLetterLead(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b >= 0xC3 && b <= 0xDF;
}

// A lead byte from 0xE3 to 0xEF: a character of three bytes from U+3000 on
// (Han, kana, wide punctuation), which the Chinese passes never space.
inline bool IsWideLead(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b >= 0xE3 && b <= 0xEF;
}

inline bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Whether [begin, end) ends with such a character: a wide lead and two
// continuation bytes.
inline bool EndsWide(const char* begin, const char* end) {
  return end - begin >= 3 && IsWideLead(end[-3]) && IsContinuationByte(end[-2]) && IsContinuationByte(end[-1]);
}

// Whether the lead byte 0xE2 at q starts the interpunct ‧ (U+2027), which
// the mixed Chinese style spaces as a title's mark.
inline bool IsInterpunctAt(const char* q, const char* end) {
  return end - q >= 3 && static_cast<unsigned char>(q[1]) == 0x80 && static_cast<unsigned char>(q[2]) == 0xA7;
}

// --- line guards and cleaning on byte ranges

inline bool IsSpaces(const char* begin, const char* end) {
  for (const char* p = begin; p != end; ++p) {
    if (*p != ' ') return false;
  }
  return true;
}

inline bool IsMarkup(const char* begin, const char* end) {
  return end - begin >= 3 && begin[0] == '<' && end[-1] == '>';
}

// The high bit of each byte of word that equals c, found eight bytes at a
// time. Only the lowest flag is exact (a borrow can flag a byte above it),
// which is all the callers use.
inline std::uint64_t FlagBytes(std::uint64_t word, char c) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  const std::uint64_t x = word ^ (kOnes * static_cast<unsigned char>(c));  // zero where c is
  return (x - kOnes) & ~x & (kOnes << 7);
}

// Makes room for n more bytes at the end of out and returns where they
// start; the caller writes through the pointer and calls Shrink after.
inline char* Extend(std::string& out, std::size_t n) {
  const std::size_t size = out.size();
  out.resize(size + n);
  return &out[size];
}

inline void Shrink(std::string& out, const char* end) {
  out.resize(static_cast<std::size_t>(end - out.data()));
}

// Copies the token at p (the bytes up to the next space or end) to w and
// advances both past it. Eight bytes are tested and copied at a time while
// both sides have room; w may be written up to eight bytes ahead, so the
// caller's buffer must reach limit. The reference for CopyToken.
inline void CopyTokenScalar(const char*& p, const char* end, char*& w, const char* limit) {
  while (end - p >= 8 && limit - w >= 8) {
    std::uint64_t bytes;
    std::memcpy(&bytes, p, 8);
    std::memcpy(w, &bytes, 8);
    const std::uint64_t spaces = FlagBytes(bytes, ' ');
    if (spaces != 0) {
      const int n = __builtin_ctzll(spaces) >> 3;
      p += n;
      w += n;
      return;
    }
    p += 8;
    w += 8;
  }
  while (p != end && *p != ' ') *w++ = *p++;
}

// CopyTokenScalar, sixteen bytes at a time first unless the scalar kernel
// was chosen; never writes past limit. Inline SSE2 rather than a call to a
// wider kernel: most tokens are shorter than sixteen bytes.
inline void CopyToken(const char*& p, const char* end, char*& w, const char* limit) {
#if defined(__SSE2__)
  if (ActiveKernel() != Kernel::kScalar) {
    while (end - p >= 16 && limit - w >= 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(w), bytes);
      const int spaces = _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')));
      if (spaces != 0) {
        const int n = __builtin_ctz(static_cast<unsigned>(spaces));
        p += n;
        w += n;
        return;
      }
      p += 16;
      w += 16;
    }
  }
#endif
  CopyTokenScalar(p, end, w, limit);
}

// The start of the token that ends at p: the byte after the last space
// before p, or begin when there is none.
inline const char* TokenStart(const char* begin, const char* p) {
  while (p != begin && p[-1] != ' ') --p;
  return p;
}

// The last byte before p that is not a space, looking no further back
// than begin; '\0' when there is none.
inline char LastNonSpace(const char* begin, const char* p) {
  while (p != begin && p[-1] == ' ') --p;
  return p == begin ? '\0' : p[-1];
}

// The code point of the UTF-8 sequence at p, of *length bytes; a byte that
// starts no sequence counts as one code point of its own value.
inline std::uint32_t CodePointAt(const char* p, const char* end, int* length) {
  const auto b = static_cast<unsigned char>(*p);
  int n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
  if (end - p < n) n = 1;
  std::uint32_t c = n == 1 ? b : n == 2 ? b & 0x1Fu : n == 3 ? b & 0x0Fu : b & 0x07u;
  for (int i = 1; i < n; ++i) {
    const auto next = static_cast<unsigned char>(p[i]);
    if ((next & 0xC0) != 0x80) {
      n = 1;
      c = b;
      break;
    }
    c = c << 6 | (next & 0x3Fu);
  }
  *length = n;
  return c;
}

// The code point that ends at end, the last of a token that starts at begin.
inline std::uint32_t LastCodePoint(const char* begin, const char* end) {
  const char* p = end - 1;
  for (int back = 0; back < 3 && p > begin && (static_cast<unsigned char>(*p) & 0xC0) == 0x80; ++back) --p;
  int length;
  const std::uint32_t c = CodePointAt(p, end, &length);
  return p + length == end ? c : static_cast<unsigned char>(end[-1]);
}

// Chinese and Japanese characters, and full-width forms: the writing that
// puts no space between words, which a tokenizer may cut one by one.
inline bool IsCjk(std::uint32_t c) {
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF);
}

// The token that starts at or after p, as [*begin, *end); false when there
// is none.
inline bool PeekToken(const char* p, const char* end, const char** begin, const char** token_end) {
  while (p != end && *p == ' ') ++p;
  if (p == end) return false;
  const void* space = std::memchr(p, ' ', static_cast<std::size_t>(end - p));
  *begin = p;
  *token_end = space != nullptr ? static_cast<const char*>(space) : end;
  return true;
}

// [begin, end) is word (lowercase), ignoring the case of ASCII letters.
inline bool EqualsFolded(const char* begin, const char* end, std::string_view word) {
  if (static_cast<std::size_t>(end - begin) != word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    char c = begin[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[i]) return false;
  }
  return true;
}

// [begin, end) is one of the count words, as EqualsFolded compares.
inline bool IsOneOfFolded(const char* begin, const char* end, const std::string_view* words, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (EqualsFolded(begin, end, words[i])) return true;
  }
  return false;
}

// --- the shapes of tokens that more than one pass reads alike

// Whether [begin, end) is the one byte c.
inline bool IsToken(const char* begin, const char* end, char c) { return end - begin == 1 && *begin == c; }

// Whether the token that starts at begin starts as a word: with an ASCII
// letter or digit, or the lead byte of a longer UTF-8 sequence (a letter
// of most scripts).
inline bool StartsWord(const char* begin) {
  return IsAsciiAlnum(*begin) || static_cast<unsigned char>(*begin) >= 0xC0;
}

// Punctuation that closes what stands before it: , . ; : ! ? % ) ] } and
// the ellipsis, degree and per mille signs.
inline bool IsClosingCodePoint(std::uint32_t c) {
  switch (c) {
    case ',': case '.': case ';': case ':': case '!': case '?': case '%': case ')': case ']': case '}':
    case 0x2026: case 0x00B0: case 0x2030:  // … ° ‰
      return true;
    default:
      return false;
  }
}

// Whether [begin, end) is made of closing punctuation only, one mark or a
// run of them ("...", "?!", "……").
inline bool IsClosingRun(const char* begin, const char* end) {
  for (const char* p = begin; p != end; ++p) {
    if (static_cast<unsigned char>(*p) >= 0x80) {
      int length;
      for (const char* q = p; q != end; q += length) {
        if (!IsClosingCodePoint(CodePointAt(q, end, &length))) return false;
      }
      return true;
    }
    if (!IsClosingCodePoint(static_cast<unsigned char>(*p))) return false;
  }
  return true;
}

// The endings an apostrophe joins to an English word, in the text of any
// language: Faraday's, don't, we'll.
inline bool IsEnglishEnding(const char* begin, const char* end) {
  static constexpr std::string_view kEndings[] = {"s", "t", "ll", "re", "ve", "d", "m"};
  const std::string_view token(begin, static_cast<std::size_t>(end - begin));
  for (std::string_view ending : kEndings) {
    if (token == ending) return true;
  }
  return false;
}

// An ellipsis: three or more dots, or the ellipsis character.
inline bool IsEllipsis(const char* begin, const char* end) {
  if (end - begin < 3) return false;
  if (end - begin == 3 && std::memcmp(begin, "\xE2\x80\xA6", 3) == 0) return true;
  for (const char* p = begin; p != end; ++p) {
    if (*p != '.') return false;
  }
  return true;
}

// The section of a manual reference, as in mount(8), printf(3p) or
// Carp(3perl): a digit from 1, then at most four lowercase letters or
// digits, the first of them a letter; a number of two digits in brackets
// (10) counts something instead.
inline bool IsManualSection(const char* begin, const char* end) {
  const std::ptrdiff_t n = end - begin;
  if (n < 1 || n > 5 || *begin < '1' || *begin > '9') return false;
  for (const char* p = begin + 1; p != end; ++p) {
    if (!(*p >= 'a' && *p <= 'z') && !IsAsciiDigit(*p)) return false;
  }
  return n == 1 || !IsAsciiDigit(begin[1]);
}

// One to three ASCII capitals, as in "US", "R" or "AT" before "$" or "&".
inline bool IsShortCapitals(const char* begin, const char* end) {
  const std::ptrdiff_t n = end - begin;
  if (n < 1 || n > 3) return false;
  for (const char* p = begin; p != end; ++p) {
    if (*p < 'A' || *p > 'Z') return false;
  }
  return true;
}

}  // namespace decoder_detokenizer

#endif  // DETOKEN_TEXT_SCAN_H_
