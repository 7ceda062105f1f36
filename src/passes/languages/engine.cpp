// The language engine: one pass over the tokens of a line, each classified
// by its first bytes, each deciding whether it joins what stands before it
// and whether what follows joins it; the language's table changes only
// the marks and words it names.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "scan/escapes.h"
#include "scan/kernels.h"
#include "passes/languages/rules.h"
#include "passes/languages/languages.h"
#include "scan/text_scan.h"

namespace decoder_detokenizer {

namespace {

// What a token is to the engine.
enum class Kind : unsigned char {
  kWord,
  kClosing,      // , . % ) ] } … ° and runs of them: join what precedes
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
constexpr QuoteForm kGenericQuotes[] = {
    {'"', QuoteRole::kPairs},      {0x201C, QuoteRole::kOpens},  {0x201D, QuoteRole::kCloses},
    {0x201E, QuoteRole::kOpens},   {0x201A, QuoteRole::kOpens},  {0x00AB, QuoteRole::kOpens},
    {0x00BB, QuoteRole::kCloses},  {0x2039, QuoteRole::kOpens},  {0x203A, QuoteRole::kCloses},
};
constexpr std::size_t kGenericQuoteCount = sizeof kGenericQuotes / sizeof kGenericQuotes[0];
// Quote slots: the language's forms first, then the generic ones.
constexpr std::size_t kQuoteSlots = kMaxQuoteForms + kGenericQuoteCount;

// Words that an apostrophe joins to what follows in any language, as
// English writes them: it's, don't, we'll.
constexpr std::string_view kGenericSuffixes[] = {"s", "t", "ll", "re", "ve", "d", "m"};

bool IsClosingCodePoint(std::uint32_t c) {
  switch (c) {
    case ',': case '.': case '%': case ')': case ']': case '}':
    case 0x2026: case 0x00B0: case 0x2030:  // … ° ‰
      return true;
    default:
      return false;
  }
}

bool IsHighMark(std::uint32_t c) { return c == ';' || c == ':' || c == '!' || c == '?'; }

bool IsOpeningCodePoint(std::uint32_t c) {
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
bool IsCjkMarkClosing(std::uint32_t c) {
  return c == 0x3001 || c == 0x3002 || c == 0x300D || c == 0x300F || c == 0xFF09 || c == 0xFF0C ||
         c == 0xFF0E || c == 0xFF1A || c == 0xFF1B || c == 0xFF01 || c == 0xFF1F;
}
bool IsCjkMarkOpening(std::uint32_t c) {
  return c == 0x300C || c == 0x300E || c == 0xFF08;
}

// Whether every code point of [begin, end) is one that pred accepts.
template <typename Pred>
bool AllCodePoints(const char* begin, const char* end, Pred pred) {
  for (const char* p = begin; p != end;) {
    int length;
    if (!pred(CodePointAt(p, end, &length))) return false;
    p += length;
  }
  return true;
}

bool IsClosingRun(const char* begin, const char* end) {
  return AllCodePoints(begin, end, [](std::uint32_t c) { return IsClosingCodePoint(c) || IsHighMark(c); });
}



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

bool StartsWord(const char* begin, const char* end) {
  return begin != end && (IsAsciiLetter(*begin) || IsAsciiDigit(*begin) || static_cast<unsigned char>(*begin) >= 0xC0);
}

bool IsEllipsis(const char* begin, const char* end) {
  return (end - begin == 3 && std::memcmp(begin, "...", 3) == 0) ||
         (end - begin == 3 && std::memcmp(begin, "\xE2\x80\xA6", 3) == 0);
}

// Whether the token starts with a lowercase letter of the Latin or
// Cyrillic alphabets: the ending of an inflected word.
bool StartsLowercase(const char* begin, const char* end) {
  int length;
  const std::uint32_t c = CodePointAt(begin, end, &length);
  return (c >= 'a' && c <= 'z') || (c >= 0xDF && c <= 0xFF && c != 0xF7) ||
         (c >= 0x100 && c <= 0x17F && c % 2 == 1) || (c >= 0x430 && c <= 0x45F) || c == 0x491;
}

bool IsAsciiWordEnd(char c) { return IsAsciiLetter(c) || IsAsciiDigit(c); }

bool IsLetterStart(char c) { return IsAsciiLetter(c) || static_cast<unsigned char>(c) >= 0xC0; }

bool IsVowelEnd(const char* begin, const char* end) {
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
bool IsIrishO(const char* begin, const char* end) {
  const std::string_view word(begin, static_cast<std::size_t>(end - begin));
  return word == "o" || word == "O" || word == "\xD0\xBE" || word == "\xD0\x9E";
}

// Whether the token starts with a capital of the Latin or Cyrillic
// alphabets.
bool StartsCapital(const char* begin, const char* end) {
  int length;
  const std::uint32_t c = CodePointAt(begin, end, &length);
  return (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x100 && c <= 0x17F && c % 2 == 0) ||
         (c >= 0x400 && c <= 0x42F);
}

// The stems of the English contractions in n't (don't, isn't), as they
// stand in the text of other languages.
constexpr std::string_view kNegationStems[] = {"don", "can", "won", "isn", "aren", "wasn", "weren", "doesn",
                                               "didn", "hasn", "haven", "hadn", "couldn", "shouldn",
                                               "wouldn", "mustn", "needn", "ain", "shan", "mightn"};

// Whether the apostrophe token between [previous, previous_end) (null at the
// start of the line) and the token [next, next_end) opens one of the Dutch
// articles 's and 't, the old genitive and the short "het", which stand as
// words of their own: 's morgens, 's-Hertogenbosch, in 't midden. After a
// word that ends in a vowel, a capital or a digit, 's is its ending
// instead (auto's, GIMP's, 0's), and so is 's before a word that is no
// genitive in -s; 't after an English stem is its n't.
bool OpensDutchArticle(const char* previous, const char* previous_end, const char* next, const char* next_end,
                       const char* end) {
  const std::ptrdiff_t n = next_end - next;
  if (n >= 3 && next[0] == 's' && next[1] == '-' && next[2] >= 'A' && next[2] <= 'Z') return true;
  if (n != 1) return false;
  if (*next == 't') {
    return previous == nullptr || !EndsWord(previous, previous_end) ||
           !IsOneOfFolded(previous, previous_end, kNegationStems, sizeof kNegationStems / sizeof kNegationStems[0]);
  }
  if (*next != 's') return false;
  if (previous != nullptr && EndsWord(previous, previous_end)) {
    const char last = previous_end[-1];
    if (last < 'a' || last > 'z' || IsVowelEnd(previous, previous_end) || last == 'y') return false;
  }
  const char* word;
  const char* word_end;
  if (!PeekToken(next_end, end, &word, &word_end) || word_end - word < 4 || word_end[-1] != 's') return false;
  for (const char* q = *word >= 'A' && *word <= 'Z' ? word + 1 : word; q != word_end; ++q) {
    if (*q < 'a' || *q > 'z') return false;
  }
  return true;
}

// The names of the keys held down with another: Ctrl + C is written Ctrl+C.
constexpr std::string_view kKeyModifiers[] = {"Ctrl", "Control", "Shift", "Alt", "AltGr", "Meta",
                                              "Super", "Cmd", "Strg", "Umschalt"};

// Whether [begin, end) is a number written with an exponent, as 3.37e in
// 3.37e+27.
bool IsMantissa(const char* begin, const char* end) {
  if (end - begin < 2 || (end[-1] != 'e' && end[-1] != 'E') || !IsAsciiDigit(*begin)) return false;
  for (const char* p = begin; p != end - 1; ++p) {
    if (!IsAsciiDigit(*p) && *p != '.') return false;
  }
  return true;
}

// Whether [begin, end) is made of one to n of the bytes in set.
bool IsMadeOf(const char* begin, const char* end, std::string_view set, std::ptrdiff_t n) {
  if (begin == end || end - begin > n) return false;
  for (const char* p = begin; p != end; ++p) {
    if (set.find(*p) == std::string_view::npos) return false;
  }
  return true;
}

// Whether [begin, end) completes a conversion of printf or strftime after
// its %: s, d, 10s, 02d, -5.2f, ld, or a single letter (%p, %V).
bool IsConversion(const char* begin, const char* end) {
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
bool ContinuesCompound(const char* begin, const char* end) {
  if (end - begin < 2 || begin[0] != '-') return false;
  const auto c = static_cast<unsigned char>(begin[1]);
  return (c >= 'A' && c <= 'Z') || c >= 0xC0 || (c >= 'a' && c <= 'z' && end - begin >= 6);
}

// Endings that a word may take or not, written in brackets after it:
// file(s), Datei(en), Benutzer(innen); and the trademark sign, (tm).
constexpr std::string_view kOptionalEndings[] = {"s", "e", "n", "en", "er", "es", "em", "innen", "tm"};

// Whether [next, next_end), in brackets after a word that ends at
// previous_end, is one of those endings: in lowercase (FICHERO(s)), or in
// capitals after a word that ends in one (BESTAND(EN)).
bool IsOptionalEnding(const char* previous_end, const char* next, const char* next_end) {
  const bool capitals = previous_end[-1] >= 'A' && previous_end[-1] <= 'Z';
  const bool lowercase = *next >= 'a' && *next <= 'z';
  for (const char* p = next; p != next_end; ++p) {
    if (lowercase ? (*p < 'a' || *p > 'z') : (!capitals || *p < 'A' || *p > 'Z')) return false;
  }
  return IsOneOfFolded(next, next_end, kOptionalEndings, sizeof kOptionalEndings / sizeof kOptionalEndings[0]);
}

// The section of a manual reference, as in mount(8) or printf(3p): a digit,
// then at most four lowercase letters or digits.
bool IsManualSection(const char* begin, const char* end) {
  const std::ptrdiff_t n = end - begin;
  if (n < 1 || n > 5 || *begin < '1' || *begin > '9') return false;
  for (const char* p = begin + 1; p != end; ++p) {
    if (!(*p >= 'a' && *p <= 'z') && !IsAsciiDigit(*p)) return false;
  }
  return n == 1 || !IsAsciiDigit(begin[1]);
}

// The slot of the quotation mark c, or -1: the language's forms first.
int QuoteSlot(const LanguageRules& rules, std::uint32_t c, QuoteRole* role) {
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
// loaded again whole, a stall on every token.)
void Classify(const LanguageRules& rules, const char* begin, std::size_t n, Token& token) {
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
    if (IsHighMark(c) || IsClosingCodePoint(c)) {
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

// Whether the tokens [a, a_end) and [b, b_end) meet as Japanese writes
// them, without a space: characters on both sides, or a number beside a
// character.
bool MeetWithoutSpace(const LanguageRules& rules, const char* a, const char* a_end, const char* b, const char* b_end) {
  (void)rules;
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

bool IsTwoDigits(const char* begin, const char* end) {
  return end - begin == 2 && IsAsciiDigit(begin[0]) && IsAsciiDigit(begin[1]);
}

// A word made of ASCII letters, digits and . _ + - with a lowercase letter
// in it, as the names of manual pages are: mount, ld.so, x-terminal.
bool IsManualName(const char* begin, const char* end) {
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
bool HasLetterBeyondAscii(const char* begin, const char* end) {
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

// The tokens in [begin, end) that are the text mark alone; begin is the
// end of a token at least as long, so the bytes before it are there to
// be read.
std::uint64_t CountTokens(const char* begin, const char* end, std::string_view mark) {
  const std::size_t n = mark.size();
  const char last = mark[n - 1];
  std::uint64_t count = 0;
  for (const char* p = begin; p != end; ++p) {
    const void* found = std::memchr(p, last, static_cast<std::size_t>(end - p));
    if (found == nullptr) break;
    p = static_cast<const char*>(found);
    const char* const first = p + 1 - n;
    count += std::memcmp(first, mark.data(), n) == 0 && first[-1] == ' ' && (p + 1 == end || p[1] == ' ');
  }
  return count;
}

// Whether the quotation mark that is the token [mark, mark_end) and stands
// before p quotes one token alone, as in ":" or 'g': the token after the
// next is the same quotation mark.
bool QuotesOneToken(const char* p, const char* end, const char* mark, const char* mark_end) {
  const char* next;
  const char* next_end;
  const char* after;
  const char* after_end;
  if (!PeekToken(p, end, &next, &next_end) || !PeekToken(next_end, end, &after, &after_end)) return false;
  return after_end - after == mark_end - mark &&
         std::memcmp(after, mark, static_cast<std::size_t>(mark_end - mark)) == 0;
}

bool IsToken(const char* begin, const char* end, char c) { return end - begin == 1 && *begin == c; }

// Whether a ? before the token [next, next_end) starts a term of a search
// language, as ?name or ?depends(x): a lowercase ASCII name that takes
// arguments in brackets (not a manual section: see(1)), or one after an
// opening bracket or quote, where no question ends.
bool StartsSearchTerm(bool after_opening, const char* next, const char* next_end, const char* end) {
  for (const char* p = next; p != next_end; ++p) {
    if ((*p < 'a' || *p > 'z') && (p == next || *p != '-')) return false;
  }
  if (after_opening) return true;
  const char* bracket;
  const char* bracket_end;
  const char* argument;
  const char* argument_end;
  return PeekToken(next_end, end, &bracket, &bracket_end) && IsToken(bracket, bracket_end, '(') &&
         PeekToken(bracket_end, end, &argument, &argument_end) && !IsAsciiDigit(*argument);
}

// Whether the token [dot, dot_end) is "." and the one after it, at or after
// p, a lowercase name: the two halves of .deb or .profile.
bool StartsDotName(const char* dot, const char* dot_end, const char* p, const char* end) {
  const char* next;
  const char* next_end;
  return IsToken(dot, dot_end, '.') && PeekToken(p, end, &next, &next_end) && *next >= 'a' && *next <= 'z';
}

// Whether the colon or semicolon [mark] before p starts a face, written
// with a space before and none inside: ;) :-) :-( ;P, and :P at the end.
bool StartsEmoticon(char mark, const char* p, const char* end) {
  const char* next;
  const char* next_end;
  if (!PeekToken(p, end, &next, &next_end)) return false;
  const char* after = nullptr;
  const char* after_end = nullptr;
  const bool has_after = PeekToken(next_end, end, &after, &after_end);
  if (IsToken(next, next_end, ')')) return true;
  if (IsToken(next, next_end, '-')) {
    return has_after && (IsToken(after, after_end, ')') || IsToken(after, after_end, '('));
  }
  if (IsToken(next, next_end, 'P') || IsToken(next, next_end, 'p')) return mark == ';' || !has_after;
  return false;
}

// Whether a number in brackets in the line [begin, end) follows a word of
// the language, as in "lecture ( 4 ) , écriture ( 2 )": such a line numbers
// its own items (permission bits, rules, steps), and in every line of the
// corpora that has one, no reference is a manual page's: all stay apart.
bool NumbersItsOwnItems(const char* begin, const char* end) {
  const char* previous = nullptr;
  const char* previous_end = nullptr;
  const char* token;
  const char* token_end;
  for (const char* p = begin; PeekToken(p, end, &token, &token_end); p = token_end) {
    const char* section;
    const char* section_end;
    const char* close;
    const char* close_end;
    if (previous != nullptr && IsToken(token, token_end, '(') && HasLetterBeyondAscii(previous, previous_end) &&
        PeekToken(token_end, end, &section, &section_end) && IsManualSection(section, section_end) &&
        PeekToken(section_end, end, &close, &close_end) && IsToken(close, close_end, ')')) {
      return true;
    }
    previous = token;
    previous_end = token_end;
  }
  return false;
}

// Appends the running text of the tokens of [begin, end) to out.
void AppendTokens(const LanguageRules& rules, char* begin, char* end, std::string& out, const ScanKernels* scans,
                  bool plain) {
  if (!plain) end = UnescapeTokenized(begin, end);
  // As in the English original style: tokens and one space between them
  // take no more room than they came with; nine bytes more for CopyToken's
  // eight-byte writes and the space slot of the first token.
  const std::size_t size = static_cast<std::size_t>(end - begin);
  char* const start = Extend(out, size + 9);
  const char* const limit = out.data() + out.size();
  char* w = start;
  bool glue_next = true;
  std::uint64_t quotes[kQuoteSlots] = {};
  std::uint64_t single_quotes = 0;
  // The tokens of each form that a lone apostrophe takes (' and ´) after
  // the one at hand, counted at the first: one that would open a quote
  // with none left to close it ends a word instead (German "hab' ich").
  // The " tokens after the one at hand likewise. A count only goes down
  // to 0: a token taken for one of these that the count did not hold (a
  // stray 0xB4 byte reads as ´) must not make it count again from there,
  // which on a line of many such tokens would read the rest of the line
  // for each.
  constexpr std::uint64_t kNotCounted = ~std::uint64_t{0};
  std::uint64_t apostrophes_left = kNotCounted;
  std::uint64_t acutes_left = kNotCounted;
  std::uint64_t double_quotes_left = kNotCounted;
  const char* previous = nullptr;
  const char* previous_end = nullptr;
  bool after_spaced_opening = false;  // the previous token is French «
  bool after_closing_quote = false;
  bool after_closing_bracket = false;
  // The slots of opening marks that are open and not yet closed.
  std::uint32_t open_quotes = 0;
  int numbers_own_items = -1;  // NumbersItsOwnItems of the line, once asked: 0 or 1
  const char* p = begin;
  const auto after_this = [&](std::uint64_t left, std::string_view mark) {
    if (left == kNotCounted) return CountTokens(p, end, mark);
    return left == 0 ? left : left - 1;
  };
  while (p != end) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    if (scans != nullptr && (IsAsciiAlnum(*p) || *p == '-' || IsTwoByteLetterLead(*p)) && !after_spaced_opening &&
        !after_closing_quote && !after_closing_bracket && !rules.joins_japanese) {
      // Most of a line is words (from an ASCII letter, digit or hyphen, or a
      // letter of two bytes) and the commas and full stops after them, which
      // no rule looks at beyond the space before: the kernel copies such a
      // run whole. (Japanese words meet without spaces.)
      char* const run_w = w == start || glue_next ? w : w + 1;
      const PlainRun run = scans->language_plain_run(begin, p, end, run_w);
      if (run.end != p) {
        if (run_w != w) *w = ' ';
        previous = run.w - (run.end - run.last);
        previous_end = w = run.w;
        glue_next = false;
        p = run.end;
        continue;
      }
    }
    char* const token = w + 1;
    char* t = token;
    CopyToken(p, end, t, limit);
    const std::size_t n = static_cast<std::size_t>(t - token);
    Token kind;
    Classify(rules, token, n, kind);
    const bool has_previous = previous != nullptr;
    const char* next = nullptr;
    const char* next_end = nullptr;
    const auto peek = [&]() { return PeekToken(p, end, &next, &next_end); };
    bool left = false;
    bool right = false;
    bool spaced_opening = false;
    bool closing_quote = false;
    bool closing_bracket = false;
    switch (kind.kind) {
      case Kind::kWord:
        left = (has_previous && MeetWithoutSpace(rules, previous, previous_end, token, t)) ||
               (after_closing_quote && n >= 2 && token[0] == '-' && IsLetterStart(token[1])) ||  // "man"-pagina
               (after_closing_bracket && ContinuesCompound(token, t)) ||  // mount(8)-Befehl
               ((after_closing_quote || after_closing_bracket) && IsToken(token, t, '-') && peek() &&
                IsOneOf(next, next_end, rules.suspending_words, rules.suspending_word_count));  // "Packages"- und
        break;
      case Kind::kClosing:
        left = !after_spaced_opening;
        if (kind.mark == ')' || kind.mark == ']') {
          closing_bracket = true;
          // A part of a word, cut at its hyphen, ends the brackets: the
          // word goes on after them, as in (re-)konfigurieren.
          right = has_previous && previous_end - previous >= 2 && previous_end[-1] == '-' &&
                  IsLetterStart(previous_end[-2]) && peek() && StartsLowercase(next, next_end);
          break;
        }
        if (kind.mark == '.' && glue_next && StartsDotName(token, t, p, end)) {
          right = true;  // a name that starts with a dot, after an opening: (.deb), ".profile"
          break;
        }
        if (kind.mark == '.' && rules.joins_japanese && has_previous && IsCjk(LastCodePoint(previous, previous_end)) &&
            IsToken(token, t, '.') && peek() && IsAsciiAlnum(*next)) {
          // Japanese ends its sentences with 。: a dot after its text starts
          // a name, spaced from the text as a word is: は .screenrc, 拡張子 .gz,
          // the macro .SH.
          left = false;
          right = true;
          break;
        }
        if (kind.mark == '%') {
          // A percent sign joins a number (French spaces it); elsewhere it
          // starts a conversion (%s, %10d) or stands alone as a word.
          const bool after_number = has_previous && IsAsciiDigit(previous_end[-1]);
          left = after_number && !rules.spaced_high_marks;
          right = !after_number && peek() && IsConversion(next, next_end);
        } else if (kind.mark == 0x2026 || (n == 3 && token[0] == '.')) {
          // An ellipsis after a comma stands for the items left out (a, b, …);
          // one that starts the line or follows another leads into its
          // words (...and then).
          const bool after_mark = has_previous && previous_end - previous == 1 &&
                                  (previous_end[-1] == ',' || previous_end[-1] == ';');
          const bool leads = !has_previous || IsEllipsis(previous, previous_end);
          left = left && !after_mark && !leads;
          right = leads && peek() && StartsWord(next, next_end);
        }
        break;
      case Kind::kHighMarks:
        left = !rules.spaced_high_marks && !after_spaced_opening;
        if (kind.mark == '?' && peek() && StartsSearchTerm(glue_next, next, next_end, end)) {
          left = false;
          right = true;  // ?depends(...), (?installed
          break;
        }
        if ((kind.mark == ':' || kind.mark == ';') && has_previous && StartsEmoticon(static_cast<char>(kind.mark), p, end)) {
          left = false;
          right = true;  // ;) :-)
          break;
        }
        if (kind.mark == ':' && has_previous && previous_end - previous == 1 && *previous == ':') {
          left = true;  // Aptitude::UI, std::string
          right = peek() && IsAsciiLetter(*next);
          break;
        }
        if (kind.mark == ':' && has_previous && peek() && IsToken(next, next_end, ':') &&
            EndsWord(previous, previous_end)) {
          left = true;
          break;
        }
        if (kind.mark == ':' && has_previous && peek()) {
          if (IsAsciiDigit(previous_end[-1]) && IsAsciiDigit(*next)) {
            left = right = true;  // 11:1, 12:30
          } else if (EndsWord(previous, previous_end) &&
                     IsOneOf(next, next_end, rules.colon_endings, rules.colon_ending_count)) {
            left = right = true;  // EU:n
          }
        }
        break;
      case Kind::kOpening:
        right = true;
        if (kind.mark == '(' && has_previous && peek()) {
          const char* after;
          const char* after_end;
          const bool closes_after_next = PeekToken(next_end, end, &after, &after_end) && IsToken(after, after_end, ')');
          if (IsManualName(previous, previous_end)) {
            // A manual reference, mount(8), or a function, main(), or the
            // arguments of a search term, ?depends(x); not in a line whose
            // numbers in brackets follow words of the language.
            const bool reference = IsManualSection(next, next_end) && closes_after_next;
            if (reference && numbers_own_items < 0) numbers_own_items = NumbersItsOwnItems(begin, end) ? 1 : 0;
            left = IsToken(next, next_end, ')') || (reference && numbers_own_items == 0) ||
                   (previous != start && previous[-1] == '?');
          }
          // An ending that may be read or left out, file(s), Datei(en),
          // and the trademark sign typed as (tm).
          left = left || (closes_after_next && IsLetterStart(previous_end[-1]) && IsOptionalEnding(previous_end, next, next_end));
        }
        break;
      case Kind::kQuote: {
        QuoteRole role = kind.role;
        if (role == QuoteRole::kPairs) {
          std::uint64_t& count = quotes[kind.slot];
          if (kind.mark == '"') {
            double_quotes_left = after_this(double_quotes_left, "\"");
          }
          // One before punctuation closes a quote opened on an earlier line,
          // unless one after it in the line is its partner: "Yes." "???"
          const bool partner_after = kind.mark == '"' && double_quotes_left % 2 == 1;
          const bool closes = count % 2 == 1 || !peek() ||
                              (IsClosingRun(next, next_end) && !partner_after && !QuotesOneToken(p, end, token, t) &&
                               !StartsDotName(next, next_end, next_end, end));
          role = closes ? QuoteRole::kCloses : QuoteRole::kOpens;
          if (rules.joins_japanese && has_previous && peek()) {
            // Japanese text takes no spaces, so a quote stands where a Latin
            // word meets it: after the word and before the text it closes,
            // "auto" モード; before the word it opens. That holds where the
            // count does not, on a line that goes on from a quote opened on
            // an earlier one.
            int length;
            const bool word_before = IsAsciiAlnum(previous_end[-1]);
            const bool text_after = IsCjk(CodePointAt(next, next_end, &length));
            const bool text_before = IsCjk(LastCodePoint(previous, previous_end));
            if (word_before && text_after) role = QuoteRole::kCloses;
            if (text_before && IsAsciiAlnum(*next)) role = QuoteRole::kOpens;
            // The quotes after it pair from it.
            count += (count % 2 == 1) != (role == QuoteRole::kCloses);
          }
          ++count;
        } else if (role == QuoteRole::kOpens) {
          // The opening form a second time, while the first is open, closes
          // it: a source that writes «word« for «word».
          const std::uint32_t bit = 1u << kind.slot;
          if ((open_quotes & bit) != 0) role = QuoteRole::kCloses;
          open_quotes ^= bit;
        }
        // A closing mark ends the quotes open before it.
        if (kind.role != QuoteRole::kOpens && (role == QuoteRole::kCloses || role == QuoteRole::kClosesSpaced)) {
          open_quotes = 0;
        }
        // No space between a Japanese mark and a quote that opens after it.
        left = role == QuoteRole::kCloses ||
               (rules.joins_japanese && role == QuoteRole::kOpens && has_previous && previous_end - previous == 3 &&
                IsCjkMarkClosing(LastCodePoint(previous, previous_end)));
        right = role == QuoteRole::kOpens;
        spaced_opening = role == QuoteRole::kOpensSpaced;
        closing_quote = role == QuoteRole::kCloses || role == QuoteRole::kClosesSpaced;
        break;
      }
      case Kind::kApostrophe: {
        const bool acute = kind.mark != '\'';
        std::uint64_t& apostrophes_after = acute ? acutes_left : apostrophes_left;
        apostrophes_after = after_this(apostrophes_after, acute ? std::string_view("\xC2\xB4") : std::string_view("'"));
        const bool has_next = peek();
        const bool word_before = has_previous && EndsWord(previous, previous_end);
        const bool word_after = has_next && StartsWord(next, next_end);
        const bool in_quote = single_quotes % 2 == 1;
        const std::uint64_t quotes_before = single_quotes;
        if (in_quote) {
          left = true;  // closes the quote
          closing_quote = true;
          ++single_quotes;
        } else if (has_next && IsTwoDigits(next, next_end)) {
          right = true;  // a year: '96
        } else if (has_next && QuotesOneToken(p, end, token, t) &&
                   !(rules.accent_apostrophe && IsVowelEnd(previous, previous_end) &&
                     (IsVowelEnd(next, next_end) || apostrophes_after % 2 == 0))) {
          // After a vowel, an accent rather than a quote when the word
          // quoted would end in one too (e' piu'), or when the apostrophes
          // after it pair without it (e' un 'BREAK').
          right = true;  // 'g', ':'
          ++single_quotes;
        } else if (rules.apostrophe_articles && has_next &&
                   OpensDutchArticle(previous, previous_end, next, next_end, end)) {
          right = true;  // 's morgens, in 't midden
        } else if (word_before && word_after && IsOneOfFolded(previous, previous_end, rules.elisions, rules.elision_count) &&
                   (!IsIrishO(previous, previous_end) || StartsCapital(next, next_end))) {
          left = right = true;  // l'homme, d'Arc, O'Connor
        } else if (word_after && IsOneOf(next, next_end, rules.proclitics, rules.proclitic_count)) {
          right = true;  // 'ne, 'na
        } else if (rules.accent_apostrophe && IsVowelEnd(previous, previous_end)) {
          left = true;  // e' for è
        } else if (word_before && word_after &&
                   (IsOneOf(next, next_end, kGenericSuffixes, sizeof kGenericSuffixes / sizeof kGenericSuffixes[0]) ||
                    IsOneOf(next, next_end, rules.suffixes, rules.suffix_count) ||
                    (rules.apostrophe_inflects && StartsLowercase(next, next_end)))) {
          left = right = true;  // it's, auto's, freu'n, html'owego
        } else if (has_next && apostrophes_after > 0 && !IsClosingRun(next, next_end)) {
          right = true;  // opens a quote
          ++single_quotes;
        } else if (word_after && (glue_next || IsToken(previous, previous_end, ':'))) {
          right = true;  // opens a quote that a later line closes: respondeu: 'Clássico
          ++single_quotes;
        } else {
          left = true;  // ends a word, or a quote opened on an earlier line
        }
        // As for the double quote: none between a Japanese mark and a quote
        // that opens after it, 、'mailgrunt'.
        if (rules.joins_japanese && !in_quote && single_quotes != quotes_before && has_previous &&
            previous_end - previous == 3 && IsCjkMarkClosing(LastCodePoint(previous, previous_end))) {
          left = true;
        }
        break;
      }
      case Kind::kRightSingle:
        left = true;
        if (single_quotes % 2 == 1) {
          ++single_quotes;
          closing_quote = true;
        } else {
          right = has_previous && EndsWord(previous, previous_end) && peek() && StartsWord(next, next_end);
        }
        break;
      case Kind::kLeftSingle:
        right = true;
        ++single_quotes;
        break;
      case Kind::kElided:
        right = true;
        break;
      case Kind::kSlash:
        left = right = true;
        break;
      case Kind::kAmpersand:
        left = right = has_previous && IsShortCapitals(previous, previous_end) && peek() &&
                       IsShortCapitals(next, next_end);
        break;
      case Kind::kHash:
        right = peek() && (IsAsciiDigit(*next) || (*next >= 'a' && *next <= 'z'));
        break;
      case Kind::kInfix:
        left = right = has_previous && IsAsciiWordEnd(previous_end[-1]) && peek() && IsAsciiWordEnd(*next);
        break;
      case Kind::kPlus:
        if (has_previous && peek() &&
            (IsOneOf(previous, previous_end, kKeyModifiers, sizeof kKeyModifiers / sizeof kKeyModifiers[0]) ||
             (IsMantissa(previous, previous_end) && IsAsciiDigit(*next)) ||
             (IsMadeOf(previous, previous_end, "ugoa", 3) && IsMadeOf(next, next_end, "rwxXst", 4)))) {
          left = right = true;  // Ctrl+C, 3.37e+27, chmod u+x
          break;
        }
        // C++, g++: after a short name and before another +, or after one.
        left = has_previous && ((previous_end - previous == 1 && *previous == '+' && glue_next) ||
                                (previous_end - previous <= 3 && EndsWord(previous, previous_end) && peek() &&
                                 IsToken(next, next_end, '+')));
        right = left && peek() && IsToken(next, next_end, '+');
        break;
      case Kind::kCaret:
        right = peek() && next_end - next == 1 && ((*next >= 'A' && *next <= 'Z') || *next == '[' || *next == '@');
        break;
      case Kind::kCjkMark:
        left = IsCjkMarkClosing(kind.mark) || (has_previous && MeetWithoutSpace(rules, previous, previous_end, token, t));
        right = IsCjkMarkOpening(kind.mark);
        break;
    }
    if (w != start && !left && !glue_next) {
      *w = ' ';
      previous = token;
    } else {
      std::memmove(w, token, n);
      previous = w;
    }
    w = const_cast<char*>(previous) + n;
    previous_end = w;
    glue_next = right;
    after_spaced_opening = spaced_opening;
    after_closing_quote = closing_quote;
    after_closing_bracket = closing_bracket;
  }
  Shrink(out, w);
}

}  // namespace

void AppendLanguageLine(const LanguageRules& rules, char* begin, char* end, std::string& out,
                        const ScanKernels* scans, bool clean, bool plain, [[maybe_unused]] RangeRecord* record) {
  end = WithoutLineBreaks(begin, end, clean, scans);
  if (IsSpaces(begin, end) || IsMarkup(begin, end)) {
    out.append(begin, end);
    return;
  }
  AppendTokens(rules, begin, end, out, scans, plain);
}

void AppendLanguageLine(const LanguageRules& rules, char* begin, char* end, std::string& out, bool clean) {
  AppendLanguageLine(rules, begin, end, out, ActiveScans(), clean);
}

}  // namespace decoder_detokenizer
