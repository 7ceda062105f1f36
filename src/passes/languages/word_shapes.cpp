// The word shapes that the engine calls rather than inlines.
#include "passes/languages/word_shapes.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "passes/languages/token_kinds.h"
#include "scan/text_scan.h"

namespace decoder_detokenizer {
namespace languages {

// A byte that ends a word: an ASCII letter or digit, or the last byte of a
// longer UTF-8 sequence (a letter of most scripts).
bool EndsWord(const char* begin, const char* end) {
  if (begin == end) return false;
  const char c = end[-1];
  if (IsAsciiLetter(c) || IsAsciiDigit(c)) return true;
  if (static_cast<unsigned char>(c) < 0x80) return false;
  const std::uint32_t last = LastCodePoint(begin, end);
  return !IsClosingCodePoint(last) && !IsOpeningCodePoint(last) && last != 0x2019 && last != 0x201D && last != 0x00BB;
}

// Whether the token starts with a lowercase letter of the Latin or
// Cyrillic alphabets: the ending of an inflected word.
bool StartsLowercase(const char* begin, const char* end) {
  int length;
  const std::uint32_t c = CodePointAt(begin, end, &length);
  return (c >= 'a' && c <= 'z') || (c >= 0xDF && c <= 0xFF && c != 0xF7) ||
         (c >= 0x100 && c <= 0x17F && c % 2 == 1) || (c >= 0x430 && c <= 0x45F) || c == 0x491;
}

// Whether the tokens [a, a_end) and [b, b_end) meet as Japanese writes
// them, without a space: characters on both sides, or a number beside a
// character.
bool MeetWithoutSpace(const char* a, const char* a_end, const char* b, const char* b_end) {
  // The characters start at U+2E80, whose sequences lead with 0xE2 or more.
  if (static_cast<unsigned char>(b[0]) < 0xE2 || static_cast<unsigned char>(a_end[-1]) < 0x80) return false;
  int length;
  return IsCjk(CodePointAt(b, b_end, &length)) && IsCjk(LastCodePoint(a, a_end));
}

// Whether [begin, end) is one of words, compared byte for byte.
bool IsOneOf(const char* begin, const char* end, const std::string_view* words, std::size_t count) {
  const std::string_view token(begin, static_cast<std::size_t>(end - begin));
  for (std::size_t i = 0; i < count; ++i) {
    if (words[i] == token) return true;
  }
  return false;
}

}  // namespace languages
}  // namespace decoder_detokenizer
