#include "passes/english_original.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "scan/escapes.h"
#include "scan/text_scan.h"

namespace decoder_detokenizer {

namespace {

// --- tests on the bytes of a token

bool IsDigits(const char* begin, const char* end) {
  if (begin == end) return false;
  for (const char* p = begin; p != end; ++p) {
    if (!IsAsciiDigit(*p)) return false;
  }
  return true;
}

bool IsLowerLetters(const char* begin, const char* end) {
  if (begin == end) return false;
  for (const char* p = begin; p != end; ++p) {
    if (*p < 'a' || *p > 'z') return false;
  }
  return true;
}

// A token of replacement characters only: text lost inside a word.
bool IsReplacementRun(std::string_view token) {
  if (token.empty() || token.size() % 3 != 0) return false;
  for (std::size_t i = 0; i < token.size(); i += 3) {
    if (token.compare(i, 3, "\xEF\xBF\xBD") != 0) return false;
  }
  return true;
}

bool IsDots(const char* begin, const char* end) {
  if (begin == end) return false;
  for (const char* p = begin; p != end; ++p) {
    if (*p != '.') return false;
  }
  return true;
}

// An operand of a comparison, as in "a < b" or "x > 5": one letter or a
// number.
bool IsOperand(const char* begin, const char* end) {
  if (end - begin == 1 && IsAsciiLetter(*begin)) return true;
  if (begin == end || !IsAsciiDigit(*begin)) return false;
  for (const char* p = begin; p != end; ++p) {
    if (!IsAsciiDigit(*p) && *p != '.' && *p != ',') return false;
  }
  return true;
}

// --- apostrophes that stand for left-out letters, not for quotation marks

// Words whose first letters an apostrophe replaces: 'em, 'tis, 'cause.
constexpr std::string_view kShortenedAtStart[] = {"em",  "tis",   "twas", "twere", "twill", "twould",
                                                  "til", "cause", "cos",  "round", "bout",  "nuff"};

// The word after a lone apostrophe that shortens it: one of the words
// above, or a year written with two digits ('88, '90s).
bool IsShortenedAtStart(const char* begin, const char* end) {
  if (IsOneOfFolded(begin, end, kShortenedAtStart, std::size(kShortenedAtStart))) return true;
  const std::ptrdiff_t n = end - begin;
  return (n == 2 || (n == 3 && end[-1] == 's')) && IsAsciiDigit(begin[0]) && IsAsciiDigit(begin[1]);
}

// Words whose last letters an apostrophe replaces: ol', th', tho'.
constexpr std::string_view kShortenedAtEnd[] = {"ol", "th", "tho"};

// The word before a lone apostrophe that ends it: one of the words above,
// or a word whose -ing lost its g (talkin', goin'). Words in -ain are left
// out, whole words (again, certain) far more often, and so are capitalised
// ones, mostly names (Kremlin, Putin).
bool IsShortenedAtEnd(const char* begin, const char* end) {
  if (IsOneOfFolded(begin, end, kShortenedAtEnd, std::size(kShortenedAtEnd))) return true;
  return end - begin >= 4 && end[-2] == 'i' && end[-1] == 'n' && end[-3] != 'a' && IsLowerLetters(begin, end);
}

// Words ending in s that take no possessive apostrophe: after them a lone
// apostrophe opens a quotation, as in "known as 'standards'".
constexpr std::string_view kNotPossessive[] = {
    "as",     "is",      "was",    "has",     "does",    "says",    "his",   "its",   "this",
    "thus",   "us",      "yes",    "plus",    "whereas", "unless",  "perhaps", "always", "across",
    "towards", "besides", "hers",   "ours",    "yours",   "theirs"};

// The word before a lone apostrophe ends a plural that it makes possessive:
// "the boys' toys". Not "'s": no possessive follows another.
bool TakesPluralPossessive(const char* begin, const char* end) {
  if (end[-1] != 's' || (end - begin >= 2 && end[-2] == '\'')) return false;
  return !IsOneOfFolded(begin, end, kNotPossessive, std::size(kNotPossessive));
}

// --- what a token is to the original English style

enum class Original : unsigned char {
  kWord,
  kClosing,       // , . ; : ! ? % ) ] } … ° ‰ and runs of them
  kOpening,       // ( [ { `` “ € £ ¥
  kDollar,        // $, which also joins US, HK... before it
  kCloseQuote,    // '' ”
  kDoubleQuote,   // "
  kApostrophe,    // '
  kOpenSingle,    // ‘ `
  kCloseSingle,   // ’
  kBacktickWord,  // `word, which opens a single quote
  kContraction,   // 's 're n't, d 'être: joins the word before
  kJoiner,        // / — and lost characters: join both sides
  kAmpersand,     // &, which joins R & D
  kAsterisk,      // *, which pairs around emphasis
  kUnderscore,    // _, which pairs around titles and links their words
  kAt,            // @, inside e-mail addresses
  kHash,          // #, before a number
  kLess,          // <, which opens a bracket or compares
  kGreater,       // >
  kCaret,         // ^, before an exponent
  kTilde,         // ~, "about", before a number
};

Original ClassifyOriginal(const char* begin, std::size_t n) {
  const auto c = static_cast<unsigned char>(begin[0]);
  if (c < 0x80) {
    if (n == 1) {
      switch (c) {
        case ',': case '.': case ';': case ':': case '!': case '?': case '%': case ')': case ']': case '}':
          return Original::kClosing;
        case '(': case '[': case '{':
          return Original::kOpening;
        case '$':
          return Original::kDollar;
        case '"':
          return Original::kDoubleQuote;
        case '\'':
          return Original::kApostrophe;
        case '`':
          return Original::kOpenSingle;
        case '/':
          return Original::kJoiner;
        case '&':
          return Original::kAmpersand;
        case '*':
          return Original::kAsterisk;
        case '_':
          return Original::kUnderscore;
        case '@':
          return Original::kAt;
        case '#':
          return Original::kHash;
        case '<':
          return Original::kLess;
        case '>':
          return Original::kGreater;
        case '^':
          return Original::kCaret;
        case '~':
          return Original::kTilde;
        default:
          return Original::kWord;
      }
    }
    if (IsClosingCodePoint(c)) return IsClosingRun(begin, begin + n) ? Original::kClosing : Original::kWord;
    if (c == '\'') {
      if (n == 2 && begin[1] == '\'') return Original::kCloseQuote;
      return IsAsciiLetter(begin[1]) || static_cast<unsigned char>(begin[1]) >= 0xC0 ? Original::kContraction
                                                                                    : Original::kWord;
    }
    if (c == '`') {
      if (begin[1] != '`') return Original::kBacktickWord;
      return n == 2 ? Original::kOpening : Original::kWord;
    }
    if ((c == 'n' || c == 'N') && n == 3 && begin[1] == '\'' && (begin[2] == 't' || begin[2] == 'T')) {
      return Original::kContraction;
    }
    return Original::kWord;
  }
  int length;
  const std::uint32_t first = CodePointAt(begin, begin + n, &length);
  if (static_cast<std::size_t>(length) == n) {
    switch (first) {
      case 0x20AC: case 0x00A3: case 0x00A5: case 0x201C:  // € £ ¥ “
        return Original::kOpening;
      case 0x201D:  // ”
        return Original::kCloseQuote;
      case 0x2018:  // ‘
        return Original::kOpenSingle;
      case 0x2019:  // ’
        return Original::kCloseSingle;
      case 0x2014:  // —
        return Original::kJoiner;
      default:
        break;
    }
  }
  if (IsClosingCodePoint(first) && IsClosingRun(begin, begin + n)) return Original::kClosing;
  if (IsReplacementRun(std::string_view(begin, n))) return Original::kJoiner;
  return Original::kWord;
}

// The next token of the one byte c at or after a point of the line. The
// scan only moves forward and remembers what it found, so the questions
// of a whole line cost one pass over it.
class LoneMarkCursor {
 public:
  LoneMarkCursor(char c, const char* begin, const char* end) : c_(c), begin_(begin), end_(end) {}

  // The start of the first token "c" at or after from, or nullptr; from
  // never decreases from one call to the next.
  const char* Next(const char* from) {
    if (found_ != nullptr && found_ >= from) return found_;
    if (found_ == nullptr && scanned_ != nullptr && scanned_ <= from) return nullptr;
    found_ = nullptr;
    for (const char* q = from; q != end_;) {
      const void* hit = std::memchr(q, c_, static_cast<std::size_t>(end_ - q));
      if (hit == nullptr) break;
      q = static_cast<const char*>(hit);
      if ((q == begin_ || q[-1] == ' ') && (q + 1 == end_ || q[1] == ' ')) {
        found_ = q;
        return found_;
      }
      ++q;
    }
    scanned_ = from;
    return nullptr;
  }

 private:
  const char c_;
  const char* const begin_;
  const char* const end_;
  const char* found_ = nullptr;
  const char* scanned_ = nullptr;  // no token c from here on
};

// The last token before the space run that ends just before at, as
// [*begin, *end); false when there is none. Reads backwards over one token.
bool TokenBefore(const char* line_begin, const char* at, const char** begin, const char** end) {
  const char* q = at;
  while (q != line_begin && q[-1] == ' ') --q;
  if (q == line_begin) return false;
  *end = q;
  *begin = TokenStart(line_begin, q);
  return true;
}

// A token that ends a word-like run: its last byte a letter or digit, or
// sentence punctuation of an emphasised phrase ("*why?*").
bool EndsEmphasis(const char* begin, const char* end) {
  const char last = end[-1];
  return IsAsciiAlnum(last) || last == '.' || last == '?' || last == '!' || last == '\'' ||
         static_cast<unsigned char>(last) >= 0x80 || (end - begin == 1 && last == ')');
}

// The contents of a short bracket that a word or number takes without a
// space: author(s), LITE(tm), 17(8), 2.1(a).
bool IsShortBracketed(const char* before_end, const char* inner, const char* inner_end) {
  const char last = before_end[-1];
  if (IsAsciiLetter(last)) {
    return EqualsFolded(inner, inner_end, "s") || EqualsFolded(inner, inner_end, "es") ||
           EqualsFolded(inner, inner_end, "tm");
  }
  if (!IsAsciiDigit(last)) return false;
  static constexpr std::string_view kSubsections[] = {"i", "ii", "iii", "iv", "v", "vi", "vii", "viii", "ix", "x"};
  const std::ptrdiff_t n = inner_end - inner;
  return (n <= 2 && IsDigits(inner, inner_end)) || (n == 1 && IsLowerLetters(inner, inner_end)) ||
         IsOneOfFolded(inner, inner_end, kSubsections, std::size(kSubsections));
}

// Marks that stay inside an address once "scheme://" began it.
bool IsUrlSeparator(char c) {
  switch (c) {
    case '=': case '&': case '_': case '~': case '+': case '%': case '#': case '@': case ':':
      return true;
    default:
      return false;
  }
}

// How a token joins its neighbours.
struct Joins {
  bool left = false;   // it attaches to what stands before it
  bool right = false;  // what follows attaches to it
};

// The rules of the original English style over one line: what each token
// joins, from the token, the one written before it, a look at the tokens
// after it, and what the line's marks carry from token to token.
class OriginalLine {
 public:
  OriginalLine(const char* begin, const char* end)
      : begin_(begin), end_(end), stars_('*', begin, end), underscores_('_', begin, end),
        greater_('>', begin, end), apostrophes_('\'', begin, end) {}

  // The joins of the token [token, *token_end), of kind, whose line goes on
  // at *p. A mark that the tokenizer split from its twin ('' and ___) takes
  // it in: the token grows and *p moves past it.
  Joins Decide(Original& kind, char* token, char** token_end, const char** p);

  // Records the token as written, [begin, end), whether what follows
  // attaches to it and whether it is the line's first.
  void Wrote(const char* begin, const char* end, Original kind, bool right, bool first) {
    previous_ = begin;
    previous_end_ = end;
    previous_kind_ = kind;
    glue_next_ = right;
    previous_is_first_ = first;
  }

  bool GlueNext() const { return glue_next_; }

  // Whether no rule waits on the next token (feet, a bracketed capital, an
  // address): a word then takes its space and nothing more.
  bool TakesPlainWord() const { return !url_ && !feet_ && !feet_number_ && letter_bracket_ == 0; }

 private:
  bool HasPrevious() const { return previous_ != nullptr; }
  // The token after the current one, looked for once when a rule needs it.
  bool HasNext() {
    if (next_state_ < 0) next_state_ = PeekToken(p_, end_, &next_, &next_end_) ? 1 : 0;
    return next_state_ == 1;
  }
  // Whether the token after the next one is the one byte c.
  bool AfterNextIs(char c) const {
    const char* after;
    const char* after_end;
    return PeekToken(next_end_, end_, &after, &after_end) && IsToken(after, after_end, c);
  }

  Joins Word(const char* token, const char* token_end, Original kind);
  Joins Closing(const char* token, const char* token_end);
  Joins Opening(const char* token, const char* token_end);
  Joins DoubleQuote();
  Joins Apostrophe(char** token_end, const char** p);
  Joins Asterisk();
  Joins Underscore(char** token_end, const char** p);
  Joins Less();
  bool IsFeet();

  const char* const begin_;
  const char* const end_;
  const char* p_ = nullptr;  // where the line goes on after the current token
  const char* next_ = nullptr;
  const char* next_end_ = nullptr;
  int next_state_ = -1;  // -1 not looked for, 0 none, 1 found

  const char* previous_ = nullptr;  // the previous token, as written
  const char* previous_end_ = nullptr;
  Original previous_kind_ = Original::kWord;
  bool glue_next_ = true;  // no space before the first token
  bool previous_is_first_ = false;

  std::uint64_t double_quotes_ = 0;
  std::uint64_t single_quotes_ = 0;
  bool star_open_ = false;        // inside *emphasis*
  bool underscore_open_ = false;  // inside _a title_
  bool angle_open_ = false;       // inside <a bracket>
  bool url_ = false;              // inside scheme://...
  bool feet_ = false;             // the previous token marked feet: 6'
  bool feet_number_ = false;      // the previous token was a number after feet: 7' 6
  int letter_bracket_ = 0;        // 1 after "[", 2 after "[ L", 3 after "[ L ]"
  LoneMarkCursor stars_;
  LoneMarkCursor underscores_;
  LoneMarkCursor greater_;
  LoneMarkCursor apostrophes_;
};

Joins OriginalLine::Decide(Original& kind, char* token, char** token_end, const char** p) {
  p_ = *p;
  next_state_ = -1;
  const bool was_feet = feet_;
  const bool was_feet_number = feet_number_;
  const int letter_bracket = letter_bracket_;
  feet_ = feet_number_ = false;
  letter_bracket_ = 0;
  const std::size_t n = static_cast<std::size_t>(*token_end - token);

  if (url_) {
    // An address goes on while marks link its parts; a word after a word,
    // or any other mark, ends it.
    if (n == 1 && IsUrlSeparator(*token)) {
      kind = Original::kJoiner;
    } else if ((kind == Original::kWord && !glue_next_) ||
               (kind != Original::kWord && kind != Original::kJoiner && kind != Original::kClosing)) {
      url_ = false;
    }
  }

  switch (kind) {
    case Original::kWord:
    case Original::kBacktickWord: {
      const Joins joins = Word(token, *token_end, kind);
      // "[L]et": a capital put in brackets at the start of a word.
      if (letter_bracket == 1 && n == 1 && IsAsciiLetter(*token)) letter_bracket_ = 2;
      if (letter_bracket == 3 && *token >= 'a' && *token <= 'z') return {true, false};
      if (was_feet && IsDigits(token, *token_end)) feet_number_ = true;
      return joins;
    }
    case Original::kClosing:
      if (letter_bracket == 2 && IsToken(token, *token_end, ']')) letter_bracket_ = 3;
      return Closing(token, *token_end);
    case Original::kCloseQuote:
      return {true, false};
    case Original::kOpening:
      if (IsToken(token, *token_end, '[')) letter_bracket_ = 1;
      return Opening(token, *token_end);
    case Original::kDollar:
      return {HasPrevious() && IsShortCapitals(previous_, previous_end_), true};  // US$, HK$
    case Original::kDoubleQuote:
      if (double_quotes_ % 2 == 0 && was_feet_number) return {true, false};  // inches after feet: 7' 6"
      return DoubleQuote();
    case Original::kApostrophe:
      return Apostrophe(token_end, p);
    case Original::kOpenSingle:
      ++single_quotes_;
      return {false, true};
    case Original::kCloseSingle:
      if (single_quotes_ % 2 == 1) ++single_quotes_;
      return {true, false};
    case Original::kContraction:
      return {HasPrevious(), false};  // 's, 're, n't, and French elisions: d 'être
    case Original::kJoiner:
      return {true, true};  // and/or; a closed em dash; a lost character
    case Original::kAmpersand: {
      const bool joins = HasPrevious() && HasNext() && IsShortCapitals(previous_, previous_end_) &&
                         IsShortCapitals(next_, next_end_);  // R&D
      return {joins, joins};
    }
    case Original::kAsterisk:
      return Asterisk();
    case Original::kUnderscore:
      return Underscore(token_end, p);
    case Original::kAt: {
      // user@example.org: a word before, a domain with a dot after.
      const bool joins = HasPrevious() && HasNext() && IsAsciiAlnum(previous_end_[-1]) && StartsWord(next_) &&
                         std::memchr(next_, '.', static_cast<std::size_t>(next_end_ - next_)) != nullptr;
      return {joins, joins};
    }
    case Original::kHash:
      return {false, HasNext() && IsAsciiDigit(*next_)};  // #31
    case Original::kLess:
      return Less();
    case Original::kGreater:
      if (!angle_open_) return {};
      angle_open_ = false;
      return {true, false};
    case Original::kCaret: {
      const bool joins = HasPrevious() && HasNext() && IsAsciiDigit(*next_);  // 10^12
      return {joins, joins};
    }
    case Original::kTilde:
      return {false, HasNext() && IsAsciiDigit(*next_)};  // ~300K
  }
  return {};
}

Joins OriginalLine::Word(const char* token, const char* token_end, Original kind) {
  if (kind == Original::kBacktickWord) ++single_quotes_;
  // Chinese or Japanese characters cut apart by the tokenizer.
  if (HasPrevious() && static_cast<unsigned char>(previous_end_[-1]) >= 0x80 &&
      static_cast<unsigned char>(token[0]) >= 0x80) {
    int length;
    return {IsCjk(LastCodePoint(previous_, previous_end_)) && IsCjk(CodePointAt(token, token_end, &length)), false};
  }
  return {};
}

Joins OriginalLine::Closing(const char* token, const char* token_end) {
  if (!HasPrevious()) return {};
  if (previous_kind_ == Original::kClosing && IsDots(token, token_end) && IsDots(previous_, previous_end_)) {
    return {};  // spaced dots, ". . ." or ". ...": the tokenizer splits no run of dots
  }
  if (IsEllipsis(token, token_end)) {
    // An ellipsis that begins a quotation or a bracket leads into the words
    // after it: "...and so". At the start of a line it is as often spaced
    // as not, and stays apart.
    return {true, glue_next_};
  }
  if (IsToken(token, token_end, ':') && HasNext()) {
    if (IsDigits(previous_, previous_end_) && IsAsciiDigit(*next_) && !previous_is_first_) {
      return {true, true};  // 7:30, 19:2; not "3: 1" that numbers the line
    }
    if (IsLowerLetters(previous_, previous_end_) && IsToken(next_, next_end_, '/') && AfterNextIs('/')) {
      url_ = true;  // https://
      return {true, true};
    }
  }
  if (url_ && IsToken(token, token_end, '?') && HasNext()) return {true, AfterNextIs('=')};  // ?key=value
  return {true, false};
}

Joins OriginalLine::Opening(const char* token, const char* token_end) {
  if (IsToken(token, token_end, '(') && HasPrevious() && HasNext() && AfterNextIs(')') &&
      IsShortBracketed(previous_end_, next_, next_end_)) {
    return {true, true};  // author(s), 17(8)
  }
  return {false, true};
}

Joins OriginalLine::DoubleQuote() {
  // Pairs within the line; one with nothing after it but closing
  // punctuation closes, whatever its count: its opening was on an earlier
  // line. An ellipsis after it may lead into the quotation.
  const bool closes = double_quotes_ % 2 == 1 || !HasNext() ||
                      (IsClosingRun(next_, next_end_) && !IsEllipsis(next_, next_end_));
  if (!closes && HasPrevious() && previous_kind_ == Original::kClosing && IsToken(next_, next_end_, '"')) {
    // '. " "': the first closes a quotation begun on an earlier line, the
    // second opens the next.
    return {true, false};
  }
  ++double_quotes_;
  return {closes, !closes};
}

Joins OriginalLine::Apostrophe(char** token_end, const char** p) {
  const bool quotes_even = single_quotes_ % 2 == 0;
  if (HasNext() && IsToken(next_, next_end_, '\'')) {
    // A closing '' that the tokenizer wrote as two apostrophes.
    *(*token_end)++ = '\'';
    *p = next_end_;
    return {true, false};
  }
  if (quotes_even && HasPrevious()) {
    if (previous_end_ - previous_ <= 3 && IsDigits(previous_, previous_end_) && IsFeet()) {
      feet_ = true;  // a 6' car
      return {true, false};
    }
    if (HasNext() && IsShortenedAtStart(next_, next_end_)) return {false, true};  // 'em, 'tis, '88
    if (IsShortenedAtEnd(previous_, previous_end_)) return {true, false};  // talkin', ol'
    if (TakesPluralPossessive(previous_, previous_end_)) return {true, false};  // the boys' toys
  } else if (quotes_even && HasNext() && IsShortenedAtStart(next_, next_end_)) {
    return {false, true};  // 'Tis at the start
  }
  ++single_quotes_;
  return quotes_even && HasNext() ? Joins{false, true} : Joins{true, false};
}

// Whether an apostrophe after a number marks feet: no later apostrophe
// closes a quotation after a word, as in "Linux 7 'runlevels'"; a 6' car
// beside a 5' space is feet twice.
bool OriginalLine::IsFeet() {
  const char* other = apostrophes_.Next(p_);
  const char* word;
  const char* word_end;
  return other == nullptr || !TokenBefore(begin_, other, &word, &word_end) || IsDigits(word, word_end);
}

Joins OriginalLine::Asterisk() {
  if (star_open_) {
    star_open_ = false;
    return {true, false};
  }
  // *emphasis*: a later star after a word closes what this one opens; a
  // star without one is a bullet or a footnote and stays apart.
  if (!HasNext() || !StartsWord(next_)) return {};
  const char* other = stars_.Next(next_end_);
  const char* word;
  const char* word_end;
  if (other == nullptr || !TokenBefore(begin_, other, &word, &word_end) || !EndsEmphasis(word, word_end)) return {};
  star_open_ = true;
  return {false, true};
}

Joins OriginalLine::Underscore(char** token_end, const char** p) {
  if (HasNext() && IsToken(next_, next_end_, '_')) {
    // A blank to fill in, "___", which the tokenizer cut into single
    // underscores: it stands as a word.
    do {
      *(*token_end)++ = '_';
      *p = next_end_;
    } while (PeekToken(*p, end_, &next_, &next_end_) && IsToken(next_, next_end_, '_'));
    return {};
  }
  // _Bored_of_the_Rings_: an underscore before a word opens when another
  // follows in the line, and inside links the words until the last.
  const bool links = HasNext() && StartsWord(next_) && underscores_.Next(next_end_) != nullptr;
  if (underscore_open_) {
    underscore_open_ = links;
    return {true, links};
  }
  if (links) {
    underscore_open_ = true;
    return {false, true};
  }
  // One underscore between two words joins them: file_name.
  const bool joins = HasPrevious() && HasNext() && IsAsciiAlnum(previous_end_[-1]) && StartsWord(next_);
  return {joins, joins};
}

Joins OriginalLine::Less() {
  // <year>, <https://...>: a bracket when a ">" follows with text between
  // (every angle bracket of the corpora holds some; "< >" stands apart);
  // between two letters or numbers, a comparison.
  if (angle_open_ || !HasNext() || IsToken(next_, next_end_, '>') || greater_.Next(next_) == nullptr) return {};
  if (HasPrevious() && IsOperand(previous_, previous_end_) && IsOperand(next_, next_end_)) return {};
  angle_open_ = true;
  return {false, true};
}

// Whether a token that starts with c may start a plain run (en_plain_run):
// an ASCII letter or digit, or a hyphen.
bool StartsPlainRun(char c) { return IsAsciiAlnum(c) || c == '-'; }

// Appends the English running text of the tokens of [begin, end), as a
// tokenizer of English wrote them, to out.
void AppendEnglishOriginal(char* begin, char* end, std::string& out, const ScanKernels* scans, bool plain) {
  if (!plain) end = UnescapeTokenized(begin, end, scans);
  // Tokens and single spaces between them take no more room than the
  // tokens and the separators they came with; the room past the end is for
  // the kernels' and CopyToken's wide writes and the space slot of the first
  // token.
  const std::size_t size = static_cast<std::size_t>(end - begin);
  char* const start = Extend(out, size + 1 + kScanSlack);
  const char* const limit = out.data() + out.size();
  char* w = start;
  const char* p = begin;
  // Records a run that the kernel wrote from p on, and goes on after it.
  const auto wrote_run = [&](OriginalLine& line, const PlainRun& run, char* run_w, bool first) {
    if (run_w != w) *w = ' ';
    char* const last = run.w - (run.end - run.last);
    const Original kind = *run.last == '\'' ? Original::kContraction
                          : StartsWord(run.last) || *run.last == '-' ? Original::kWord
                                                                     : Original::kClosing;
    w = run.w;
    line.Wrote(last, w, kind, false, first && run.last == p);
    p = run.end;
  };
  // Most of a line is words, closing marks and endings such as 's that no
  // rule looks at beyond joining them: the kernel copies such a run whole,
  // and most lines are one run, which need no rules at all.
  PlainRun first_run{nullptr, nullptr, nullptr};
  if (scans != nullptr) {
    while (p != end && *p == ' ') ++p;
    if (p != end && StartsPlainRun(*p)) {
      first_run = scans->en_plain_run(begin, p, end, w);
      if (first_run.end == end) {
        Shrink(out, first_run.w);
        return;
      }
    }
  }
  OriginalLine line(begin, end);
  // A first token that the kernel took nothing of is the rules' to take.
  const char* refused = nullptr;
  if (first_run.end != nullptr) {
    if (first_run.end != p) {
      wrote_run(line, first_run, w, true);
    } else {
      refused = p;
    }
  }
  while (p != end) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    if (scans != nullptr && p != refused && StartsPlainRun(*p) && line.TakesPlainWord()) {
      const bool first = w == start;
      char* const run_w = first || line.GlueNext() ? w : w + 1;
      const PlainRun run = scans->en_plain_run(begin, p, end, run_w);
      if (run.end != p) {
        wrote_run(line, run, run_w, first);
        continue;
      }
    }
    // The token is copied while its end is found, one byte after w, where
    // it stays when a space goes before it and moves back by one otherwise.
    char* const token = w + 1;
    char* t = token;
    CopyToken(p, end, t, limit);
    // Most tokens are words that start with a letter or digit: only n't
    // among them has rules of its own.
    const bool plain = IsAsciiAlnum(*token) && !(t - token == 3 && token[1] == '\'') && line.TakesPlainWord();
    Original kind = plain ? Original::kWord : ClassifyOriginal(token, static_cast<std::size_t>(t - token));
    const Joins joins = plain ? Joins{} : line.Decide(kind, token, &t, &p);
    const std::size_t n = static_cast<std::size_t>(t - token);
    char* written = token;
    if (w == start || joins.left || line.GlueNext()) {
      std::memmove(w, token, n);
      written = w;
    } else {
      *w = ' ';
    }
    w = written + n;
    line.Wrote(written, w, kind, joins.right, w - n == start);
  }
  Shrink(out, w);
}

}  // namespace

void AppendEnglishOriginalLine(char* begin, char* end, std::string& out, const ScanKernels* scans,
                               bool clean, bool plain, [[maybe_unused]] RangeRecord* record) {
  end = WithoutLineBreaks(begin, end, clean, scans);
  if (IsSpaces(begin, end) || IsMarkup(begin, end)) {
    out.append(begin, end);
    return;
  }
  AppendEnglishOriginal(begin, end, out, scans, plain);
}

}  // namespace decoder_detokenizer
