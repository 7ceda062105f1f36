// What a token is to the language engine: the marks of each kind, and
// the classification of a token by its bytes. Run for every token, so
// all of it is inline. Internal to the languages unit.
#ifndef DETOKEN_LANGUAGES_TOKEN_KINDS_H_
#define DETOKEN_LANGUAGES_TOKEN_KINDS_H_

#include <cstddef>
#include <cstdint>

#include "passes/languages/rules.h"
#include "scan/text_scan.h"

namespace decoder_detokenizer {
namespace languages {

// What a token is to the engine.
enum class Kind : unsigned char {
  kWord,
  kClosing,      // , . % ) ] } … ° ‰ and runs of closing marks: join what precedes
  kHighMarks,    // ; : ! ? and runs of them: closing, spaced in French
  kOpening,      // ( [ { ¿ ¡ € £ ¥ and runs of them: what follows joins
  kQuote,        // a quotation mark of the tables; its role says the side
  kApostrophe,   // ' alone: an elision, a word's end or a single quote
  kRightSingle,  // ’ alone: an apostrophe inside a word or a closing quote
  kLeftSingle,   // ‘ alone: opens a single quote
  kElided,       // letters and an apostrophe: French l', Italian dell'
  kSlash,        // / and the hyphens ‐ ‑ join both sides: and/or, GNU/Linux
  kAmpersand,    // & joins capitals: R&D, AT&T
  kHash,         // # joins a number or a name after it: #6, #debian
  kInfix,        // @ _ join ASCII words on both sides: user@host, AF_LOCAL
  kPlus,         // + of C++ and g++
  kCaret,        // ^ of a control key: ^D
  kCjkMark,      // 、 。 「 」 and the like: Japanese marks
};

// The quotation marks of the generic rules.
inline constexpr QuoteForm kGenericQuotes[] = {
    {'"', QuoteRole::kPairs},      {0x201C, QuoteRole::kOpens},  {0x201D, QuoteRole::kCloses},
    {0x201E, QuoteRole::kOpens},   {0x201A, QuoteRole::kOpens},  {0x00AB, QuoteRole::kOpens},
    {0x00BB, QuoteRole::kCloses},  {0x2039, QuoteRole::kOpens},  {0x203A, QuoteRole::kCloses},
};
inline constexpr std::size_t kGenericQuoteCount = sizeof kGenericQuotes / sizeof kGenericQuotes[0];
// Quote slots: the language's forms first, then the generic ones.
inline constexpr std::size_t kQuoteSlots = kMaxQuoteForms + kGenericQuoteCount;

// The closing marks (IsClosingCodePoint) that French spaces from the word
// before, a kind of their own.
inline bool IsHighMark(std::uint32_t c) { return c == ';' || c == ':' || c == '!' || c == '?'; }

inline bool IsOpeningCodePoint(std::uint32_t c) {
  switch (c) {
    case '(': case '[': case '{':
    case 0x00BF: case 0x00A1:                // ¿ ¡
    case 0x20AC: case 0x00A3: case 0x00A5:   // € £ ¥
      return true;
    default:
      return false;
  }
}

// Japanese marks that join what precedes them, and those that what follows
// joins. After 、 and 。 a Latin word keeps the space it was written with
// about as often as not, so only Japanese text joins them there.
inline bool IsCjkMarkClosing(std::uint32_t c) {
  return c == 0x3001 || c == 0x3002 || c == 0x300D || c == 0x300F || c == 0xFF09 || c == 0xFF0C ||
         c == 0xFF0E || c == 0xFF1A || c == 0xFF1B || c == 0xFF01 || c == 0xFF1F;
}
inline bool IsCjkMarkOpening(std::uint32_t c) {
  return c == 0x300C || c == 0x300E || c == 0xFF08;
}

// Whether every code point of [begin, end) is one that pred accepts.
template <typename Pred>
inline bool AllCodePoints(const char* begin, const char* end, Pred pred) {
  for (const char* p = begin; p != end;) {
    int length;
    if (!pred(CodePointAt(p, end, &length))) return false;
    p += length;
  }
  return true;
}

// The slot of the quotation mark c, or -1: the language's forms first.
inline int QuoteSlot(const LanguageRules& rules, std::uint32_t c, QuoteRole* role) {
  for (std::size_t i = 0; i < rules.quote_count; ++i) {
    if (rules.quotes[i].mark == c) {
      *role = rules.quotes[i].role;
      return static_cast<int>(i);
    }
  }
  for (std::size_t i = 0; i < kGenericQuoteCount; ++i) {
    if (kGenericQuotes[i].mark == c) {
      *role = kGenericQuotes[i].role;
      return static_cast<int>(kMaxQuoteForms + i);
    }
  }
  return -1;
}

struct Token {
  Kind kind = Kind::kWord;
  QuoteRole role = QuoteRole::kPairs;
  int slot = -1;
  std::uint32_t mark = 0;  // the code point of a one-mark token
};

// Writes to token what the token [begin, begin + n) is. (Through a
// reference: a small struct of bytes returned by value is stored and
// loaded again whole, a stall on every token. Always inlined: it runs for
// every token, and as a call it would keep the token's fields in memory.)
[[gnu::always_inline]] inline void Classify(const LanguageRules& rules, const char* begin, std::size_t n, Token& token) {
  const auto c = static_cast<unsigned char>(begin[0]);
  if (c < 0x80) {
    if (n == 1) {
      token.mark = c;
      if (IsHighMark(c)) token.kind = Kind::kHighMarks;
      else if (IsClosingCodePoint(c)) token.kind = Kind::kClosing;
      else if (IsOpeningCodePoint(c)) token.kind = Kind::kOpening;
      else if (c == '\'') token.kind = Kind::kApostrophe;
      else if (c == '/') token.kind = Kind::kSlash;
      else if (c == '&') token.kind = Kind::kAmpersand;
      else if (c == '#') token.kind = Kind::kHash;
      else if (c == '@' || c == '_') token.kind = Kind::kInfix;
      else if (c == '+') token.kind = Kind::kPlus;
      else if (c == '^') token.kind = Kind::kCaret;
      else if ((token.slot = QuoteSlot(rules, c, &token.role)) >= 0) token.kind = Kind::kQuote;
      return;
    }
    if (IsClosingCodePoint(c)) {
      if (AllCodePoints(begin, begin + n, IsHighMark)) token.kind = Kind::kHighMarks;
      else if (IsClosingRun(begin, begin + n)) token.kind = Kind::kClosing;
      return;
    }
    if (begin[n - 1] == '\'' && IsAsciiLetter(c) &&
        AllCodePoints(begin, begin + n - 1, [](std::uint32_t x) { return x >= 0x80 || x == '-' || IsAsciiLetter(static_cast<char>(x)); })) {
      token.kind = Kind::kElided;
    }
    return;
  }
  int length;
  const std::uint32_t first = CodePointAt(begin, begin + n, &length);
  if (static_cast<std::size_t>(length) == n) {
    token.mark = first;
    if (first == 0x2019) token.kind = Kind::kRightSingle;
    else if (first == 0x2010 || first == 0x2011) token.kind = Kind::kSlash;  // the hyphens ‐ ‑: en‐tête
    else if (first == 0x00B4) token.kind = Kind::kApostrophe;  // ´ typed for ': commando´s
    else if (first == 0x2018) token.kind = Kind::kLeftSingle;
    else if (IsClosingCodePoint(first)) token.kind = Kind::kClosing;
    else if (IsOpeningCodePoint(first)) token.kind = Kind::kOpening;
    else if (rules.joins_japanese && (IsCjkMarkClosing(first) || IsCjkMarkOpening(first))) token.kind = Kind::kCjkMark;
    else if ((token.slot = QuoteSlot(rules, first, &token.role)) >= 0) token.kind = Kind::kQuote;
    return;
  }
  if (IsOpeningCodePoint(first)) {
    if (AllCodePoints(begin, begin + n, IsOpeningCodePoint)) token.kind = Kind::kOpening;  // ¡¡¡
  } else if (IsClosingCodePoint(first) && IsClosingRun(begin, begin + n)) {
    token.kind = Kind::kClosing;  // ……
  }
}
}  // namespace languages
}  // namespace decoder_detokenizer

#endif  // DETOKEN_LANGUAGES_TOKEN_KINDS_H_
