// The shapes of words that the language engine's rules ask about: how a
// token starts and ends, numbers, manual references, the endings a word
// takes. The small ones are inline, as the engine's loop runs them for
// many tokens; those in word_shapes.cpp are declared pure, which they are,
// so that the loop keeps across a call what it holds in memory. Internal
// to the languages unit.
#ifndef DETOKEN_LANGUAGES_WORD_SHAPES_H_
#define DETOKEN_LANGUAGES_WORD_SHAPES_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "scan/text_scan.h"

namespace decoder_detokenizer {
namespace languages {

// A byte that ends a word: an ASCII letter or digit, or the last byte of a
// longer UTF-8 sequence (a letter of most scripts).
[[gnu::pure]] bool EndsWord(const char* begin, const char* end);

// Whether the token starts with a lowercase letter of the Latin or
// Cyrillic alphabets: the ending of an inflected word.
[[gnu::pure]] bool StartsLowercase(const char* begin, const char* end);

inline bool IsAsciiWordEnd(char c) { return IsAsciiLetter(c) || IsAsciiDigit(c); }

inline bool IsLetterStart(char c) { return IsAsciiLetter(c) || static_cast<unsigned char>(c) >= 0xC0; }

inline bool IsVowelEnd(const char* begin, const char* end) {
  if (begin == end) return false;
  switch (end[-1]) {
    case 'a': case 'e': case 'i': case 'o': case 'u': case 'A': case 'E': case 'I': case 'O': case 'U':
      return true;
    default:
      return false;
  }
}

// The O of Irish names, O'Connor, in Latin or Cyrillic letters: a name
// follows it. Before a lowercase word it is the word "o" (or, about).
inline bool IsIrishO(const char* begin, const char* end) {
  const std::string_view word(begin, static_cast<std::size_t>(end - begin));
  return word == "o" || word == "O" || word == "\xD0\xBE" || word == "\xD0\x9E";
}

// Whether the token starts with a capital of the Latin or Cyrillic
// alphabets.
inline bool StartsCapital(const char* begin, const char* end) {
  int length;
  const std::uint32_t c = CodePointAt(begin, end, &length);
  return (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x100 && c <= 0x17F && c % 2 == 0) ||
         (c >= 0x400 && c <= 0x42F);
}

// Whether [begin, end) is a number written with an exponent, as 3.37e in
// 3.37e+27.
inline bool IsMantissa(const char* begin, const char* end) {
  if (end - begin < 2 || (end[-1] != 'e' && end[-1] != 'E') || !IsAsciiDigit(*begin)) return false;
  for (const char* p = begin; p != end - 1; ++p) {
    if (!IsAsciiDigit(*p) && *p != '.') return false;
  }
  return true;
}

// Whether [begin, end) is made of one to n of the bytes in set.
inline bool IsMadeOf(const char* begin, const char* end, std::string_view set, std::ptrdiff_t n) {
  if (begin == end || end - begin > n) return false;
  for (const char* p = begin; p != end; ++p) {
    if (set.find(*p) == std::string_view::npos) return false;
  }
  return true;
}

// Whether [begin, end) completes a conversion of printf or strftime after
// its %: s, d, 10s, 02d, -5.2f, ld, or a single letter (%p, %V).
inline bool IsConversion(const char* begin, const char* end) {
  const char* p = begin;
  while (p != end && (IsAsciiDigit(*p) || *p == '-' || *p == '.' || *p == '#')) ++p;
  const std::ptrdiff_t letters = end - p;
  if (letters == 1) return IsAsciiLetter(*p) || *p == '%';
  if (letters == 2) return (*p == 'l' || *p == 'h' || *p == 'z') && IsAsciiLetter(p[1]);
  return letters == 3 && p[0] == 'l' && p[1] == 'l' && IsAsciiLetter(p[2]);
}

// Whether the token [begin, end), after a closing bracket, goes on with
// the compound the brackets end: -Befehl in mount(8)-Befehl, -functie; an
// option written after them (-f, -exec) is no part of it.
inline bool ContinuesCompound(const char* begin, const char* end) {
  if (end - begin < 2 || begin[0] != '-') return false;
  const auto c = static_cast<unsigned char>(begin[1]);
  return (c >= 'A' && c <= 'Z') || c >= 0xC0 || (c >= 'a' && c <= 'z' && end - begin >= 6);
}

// Endings that a word may take or not, written in brackets after it:
// file(s), Datei(en), Benutzer(innen); and the trademark sign, (tm).
inline constexpr std::string_view kOptionalEndings[] = {"s", "e", "n", "en", "er", "es", "em", "innen", "tm"};

// Whether [next, next_end), in brackets after a word that ends at
// previous_end, is one of those endings: in lowercase (FICHERO(s)), or in
// capitals after a word that ends in one (BESTAND(EN)).
inline bool IsOptionalEnding(const char* previous_end, const char* next, const char* next_end) {
  const bool capitals = previous_end[-1] >= 'A' && previous_end[-1] <= 'Z';
  const bool lowercase = *next >= 'a' && *next <= 'z';
  for (const char* p = next; p != next_end; ++p) {
    if (lowercase ? (*p < 'a' || *p > 'z') : (!capitals || *p < 'A' || *p > 'Z')) return false;
  }
  return IsOneOfFolded(next, next_end, kOptionalEndings, sizeof kOptionalEndings / sizeof kOptionalEndings[0]);
}

// Whether the tokens [a, a_end) and [b, b_end) meet as Japanese writes
// them, without a space: characters on both sides, or a number beside a
// character.
[[gnu::pure]] bool MeetWithoutSpace(const char* a, const char* a_end, const char* b, const char* b_end);

// Whether [begin, end) is one of words, compared byte for byte.
[[gnu::pure]] bool IsOneOf(const char* begin, const char* end, const std::string_view* words, std::size_t count);

inline bool IsTwoDigits(const char* begin, const char* end) {
  return end - begin == 2 && IsAsciiDigit(begin[0]) && IsAsciiDigit(begin[1]);
}

// A word made of ASCII letters, digits and . _ + - with a lowercase letter
// in it, as the names of manual pages are: mount, ld.so, x-terminal.
inline bool IsManualName(const char* begin, const char* end) {
  bool lowercase = false;
  for (const char* p = begin; p != end; ++p) {
    const char c = *p;
    if (c >= 'a' && c <= 'z') lowercase = true;
    else if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != '.' && c != '_' && c != '+' && c != '-') return false;
  }
  return lowercase;
}

// Whether the token holds a letter of the Latin, Greek or Cyrillic
// alphabets beyond ASCII: a word of the language, not the name of a
// manual page (règle, écriture, правило).
inline bool HasLetterBeyondAscii(const char* begin, const char* end) {
  for (const char* p = begin; p != end;) {
    if (static_cast<unsigned char>(*p) < 0x80) {
      ++p;
      continue;
    }
    int length;
    const std::uint32_t c = CodePointAt(p, end, &length);
    if ((c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7) || (c >= 0x386 && c <= 0x52F) ||
        (c >= 0x1E00 && c <= 0x1FFF)) {
      return true;
    }
    p += length;
  }
  return false;
}

}  // namespace languages
}  // namespace decoder_detokenizer

#endif  // DETOKEN_LANGUAGES_WORD_SHAPES_H_
