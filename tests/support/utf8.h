// Whether a text is well-formed UTF-8, for the tests and fuzzers that hold
// a step to never making text invalid: no overlong form, no surrogate,
// nothing above U+10FFFF.
#ifndef DETOKEN_TESTS_SUPPORT_UTF8_H_
#define DETOKEN_TESTS_SUPPORT_UTF8_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace detoken_testing {

inline bool IsValidUtf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t n;
    std::uint32_t c;
    if (b < 0x80) {
      ++i;
      continue;
    }
    if (b >= 0xC2 && b <= 0xDF) {
      n = 2, c = b & 0x1Fu;
    } else if (b >= 0xE0 && b <= 0xEF) {
      n = 3, c = b & 0x0Fu;
    } else if (b >= 0xF0 && b <= 0xF4) {
      n = 4, c = b & 0x07u;
    } else {
      return false;
    }
    if (i + n > text.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      c = c << 6 | (next & 0x3Fu);
    }
    if ((n == 3 && c < 0x800) || (n == 4 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xD800 && c <= 0xDFFF)) {
      return false;
    }
    i += n;
  }
  return true;
}

}  // namespace detoken_testing

#endif  // DETOKEN_TESTS_SUPPORT_UTF8_H_
