#include "steps/first_letter.h"

#include <string_view>

namespace decoder_detokenizer {

namespace {

// Opening marks (and the closing twins some languages open with) that come
// before a line's first letter.
constexpr std::string_view kOpenings[] = {
    "\"", "'", "(", "[", "{", "`", "¿", "¡", "«", "»", "‹", "›", "„", "‚", "“", "”", "‘", "’", "「", "『",
};

// The capital of code point c, or c.
char32_t Capital(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 0x20;
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 0x20;  // à-þ
  if (c == 0xFF) return 0x178;                                  // ÿ
  if (c >= 0x100 && c <= 0x17F) {
    // Latin Extended-A: pairs, the capital first; the two runs between
    // ĸ and Ŋ, and after ŷ, have the capital odd.
    if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;  // ı ĸ ŉ ſ
    const bool odd_capitals = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    const bool lower = odd_capitals ? c % 2 == 0 : c % 2 == 1;
    return lower ? c - 1 : c;
  }
  if (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) return c - 0x20;  // α-ω ϊ ϋ
  if (c == 0x3C2) return 0x3A3;                                 // ς
  if (c == 0x3AC) return 0x386;                                 // ά
  if (c >= 0x3AD && c <= 0x3AF) return c - 0x25;                // έ ή ί
  if (c == 0x3CC) return 0x38C;                                 // ό
  if (c == 0x3CD || c == 0x3CE) return c - 0x3F;                // ύ ώ
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;                // а-я
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;                // ѐ-џ
  if (((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF)) && c % 2 == 1) return c - 1;
  return c;
}

// The code point of the UTF-8 sequence at text[at], of 1 or 2 bytes, with
// its length; 0 for anything else (3 or 4 bytes, or not UTF-8).
std::size_t Decode(const std::string& text, std::size_t at, char32_t& c) {
  const unsigned char b0 = static_cast<unsigned char>(text[at]);
  if (b0 < 0x80) {
    c = b0;
    return 1;
  }
  if (b0 >= 0xC2 && b0 <= 0xDF && at + 1 < text.size()) {
    const unsigned char b1 = static_cast<unsigned char>(text[at + 1]);
    if ((b1 & 0xC0) != 0x80) return 0;
    c = static_cast<char32_t>(((b0 & 0x1F) << 6) | (b1 & 0x3F));
    return 2;
  }
  return 0;
}

// What a line's first letter becomes: the bytes [at, at + length) of the
// text are replaced by the size bytes of capital.
struct Change {
  std::size_t at = 0;
  std::size_t length = 0;
  char capital[4] = {};
  std::size_t size = 0;
};

bool IsApostrophe(const std::string& text, std::size_t at, std::size_t end, std::size_t* length) {
  if (text[at] == '\'') {
    *length = 1;
    return true;
  }
  *length = 3;
  return at + 3 <= end && text.compare(at, 3, "’") == 0;
}

// The Dutch article that opens a line, 's, 't or 'n (before a space, or a
// hyphen as in 's-Hertogenbosch): its length, or 0.
std::size_t DutchArticle(const std::string& text, std::size_t at, std::size_t end) {
  std::size_t mark = 0;
  if (!IsApostrophe(text, at, end, &mark) || at + mark + 2 > end) return 0;
  const char letter = text[at + mark];
  const char after = text[at + mark + 1];
  if (letter != 's' && letter != 't' && letter != 'n') return 0;
  return after == ' ' || after == '\t' || after == '-' ? mark + 1 : 0;
}

// The change that makes the first letter of the line [at, end) a capital
// as rule writes it; false when there is none.
bool FindChange(const std::string& text, std::size_t at, std::size_t end, CapitalRule rule, Change& change) {
  bool article_seen = false;
  while (at < end) {
    if (text[at] == ' ' || text[at] == '\t') {
      ++at;
      continue;
    }
    if (rule == CapitalRule::kDutch && !article_seen) {
      article_seen = true;
      if (const std::size_t article = DutchArticle(text, at, end)) {
        at += article;
        continue;
      }
    }
    bool opening = false;
    for (const std::string_view mark : kOpenings) {
      if (text.compare(at, mark.size(), mark) == 0 && at + mark.size() <= end) {
        at += mark.size();
        opening = true;
        break;
      }
    }
    if (opening) continue;
    char32_t c = 0;
    const std::size_t length = Decode(text, at, c);
    if (length == 0 || at + length > end) return false;
    change.at = at;
    change.length = length;
    if (rule == CapitalRule::kTurkic && (c == 'i' || c == 0x131)) {
      // İ is two bytes, I one.
      if (c == 'i') {
        change.capital[0] = static_cast<char>(0xC4);
        change.capital[1] = static_cast<char>(0xB0);
        change.size = 2;
      } else {
        change.capital[0] = 'I';
        change.size = 1;
      }
      return true;
    }
    if (rule == CapitalRule::kDutch && c == 'i' && at + 1 < end && text[at + 1] == 'j') {
      change.length = 2;
      change.capital[0] = 'I';
      change.capital[1] = 'J';
      change.size = 2;
      return true;
    }
    const char32_t capital = Capital(c);
    if (capital == c) return false;
    if (length == 1) {
      change.capital[0] = static_cast<char>(capital);
    } else {
      change.capital[0] = static_cast<char>(0xC0 | (capital >> 6));
      change.capital[1] = static_cast<char>(0x80 | (capital & 0x3F));
    }
    change.size = length;
    return true;
  }
  return false;
}

// CapitalizeLineStarts, with ranges when they are given.
void Capitalize(std::string& text, std::size_t from, CapitalRule rule, std::vector<TextRange>* ranges) {
  // Capitals of the letter's length are written in place; from the first
  // that is longer or shorter on, the text is copied once into rebuilt.
  std::string rebuilt;
  bool rebuilding = false;
  std::size_t copied = 0;  // the bytes of text before this are in rebuilt
  for (std::size_t at = from; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    Change change;
    if (FindChange(text, at, end, rule, change)) {
      if (!rebuilding && change.size == change.length) {
        text.replace(change.at, change.length, change.capital, change.size);
        // The same length: no range moves.
      } else {
        if (!rebuilding) {
          rebuilding = true;
          rebuilt.reserve(text.size() + text.size() / 8);
        }
        rebuilt.append(text, copied, change.at - copied);
        if (ranges != nullptr) ResizeRanges(*ranges, rebuilt.size() - from, change.length, change.size);
        rebuilt.append(change.capital, change.size);
        copied = change.at + change.length;
      }
    }
    at = end + 1;
  }
  if (rebuilding) {
    rebuilt.append(text, copied, std::string::npos);
    text.swap(rebuilt);
  }
}

}  // namespace

void CapitalizeLineStarts(std::string& text, std::size_t from, CapitalRule rule) {
  Capitalize(text, from, rule, nullptr);
}

void CapitalizeLineStarts(std::string& text, std::size_t from, CapitalRule rule, std::vector<TextRange>& ranges) {
  Capitalize(text, from, rule, &ranges);
}

}  // namespace decoder_detokenizer
