// The language engine: one pass over the tokens of a line, each classified
// by its first bytes (token_kinds.h), each deciding whether it joins what
// stands before it and whether what follows joins it (LanguageLine, a
// method for each kind of token, asking the shapes of word_shapes.h); the
// language's table changes only the marks and words it names.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "passes/languages/languages.h"
#include "passes/languages/rules.h"
#include "passes/languages/token_kinds.h"
#include "passes/languages/word_shapes.h"
#include "scan/escapes.h"
#include "scan/kernels.h"
#include "scan/text_scan.h"
#include "steps/token_ranges.h"

namespace decoder_detokenizer {
namespace languages {

namespace {

// --- words the rules name

// The stems of the English contractions in n't (don't, isn't), as they
// stand in the text of other languages.
constexpr std::string_view kNegationStems[] = {"don", "can", "won", "isn", "aren", "wasn", "weren", "doesn",
                                               "didn", "hasn", "haven", "hadn", "couldn", "shouldn",
                                               "wouldn", "mustn", "needn", "ain", "shan", "mightn"};

// The names of the keys held down with another: Ctrl + C is written Ctrl+C.
constexpr std::string_view kKeyModifiers[] = {"Ctrl", "Control", "Shift", "Alt", "AltGr", "Meta",
                                              "Super", "Cmd", "Strg", "Umschalt"};

// --- what the line holds after the token at hand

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

// --- the rules over a line

// The count of a mark's tokens after the current one that no token has
// asked for yet (LanguageLine's apostrophes_left_ and the like).
constexpr std::uint64_t kNotCounted = ~std::uint64_t{0};

// How a token joins its neighbours, and what it leaves for the token after
// it.
struct Joins {
  bool left = false;             // it joins what stands before it
  bool right = false;            // what follows joins it
  bool spaced_opening = false;   // it opens with a space inside: French «
  bool closing_quote = false;    // it closes a quotation
  bool closing_bracket = false;  // it is ) or ]
};

// The rules of the language over one line: what each token joins, from
// its kind, the token written before it, a look at the tokens after it,
// and what the line's quotation marks and apostrophes carry from token to
// token. One method for each kind of token. They run for every token: each
// method is always inlined and none gives a member's address to a call,
// so that the compiler keeps the line's state in registers; a method left
// as a call, or an address that escapes, keeps the whole object in memory,
// loaded again after every byte the loop writes.
class LanguageLine {
 public:
  // The line [begin, end), read ahead of the token at hand; its output
  // starts at start.
  LanguageLine(const LanguageRules& rules, const char* begin, const char* end, const char* start)
      : rules_(rules), begin_(begin), end_(end), start_(start) {}

  // The joins of the token [token, token_end), of kind, whose line goes on
  // at p.
  [[gnu::always_inline]] Joins Decide(const Token& kind, const char* token, const char* token_end, const char* p);

  // Records the token as written, [begin, end), and what it leaves for the
  // next one.
  [[gnu::always_inline]] void Wrote(const char* begin, const char* end, const Joins& joins) {
    previous_ = begin;
    previous_end_ = end;
    glue_next_ = joins.right;
    after_spaced_opening_ = joins.spaced_opening;
    after_closing_quote_ = joins.closing_quote;
    after_closing_bracket_ = joins.closing_bracket;
  }

  // Records the last token of a run that the kernel wrote, [begin, end):
  // a word or a comma or full stop, after which nothing waits (the run
  // began where TakesPlainRun).
  [[gnu::always_inline]] void WroteRun(const char* begin, const char* end) {
    previous_ = begin;
    previous_end_ = end;
    glue_next_ = false;
  }

  [[gnu::always_inline]] bool GlueNext() const { return glue_next_; }

  // Whether words from here on take their space and nothing more, so that
  // the kernel may copy a run of them: no rule waits on the token after a
  // French «, a closing quote or bracket, and Japanese words meet without
  // spaces.
  [[gnu::always_inline]] bool TakesPlainRun() const {
    return !after_spaced_opening_ && !after_closing_quote_ && !after_closing_bracket_ && !rules_.joins_japanese;
  }

 private:
  [[gnu::always_inline]] bool HasPrevious() const { return previous_ != nullptr; }
  // Looks for the token after the current one, as [next_, next_end_);
  // through locals, as PeekToken is not always inlined.
  [[gnu::always_inline]] bool PeekNext() {
    const char* next;
    const char* next_end;
    if (!PeekToken(p_, end_, &next, &next_end)) return false;
    next_ = next;
    next_end_ = next_end;
    return true;
  }
  // Counts down left, the tokens mark after this one: counted at the first
  // that asks, then one less for each.
  [[gnu::always_inline]] std::uint64_t CountDown(std::uint64_t& left, std::string_view mark) const {
    if (left == kNotCounted) left = CountTokens(p_, end_, mark);
    else if (left != 0) --left;
    return left;
  }

  [[gnu::always_inline]] Joins Word(const char* token, const char* token_end);
  [[gnu::always_inline]] Joins Closing(const Token& kind, const char* token, const char* token_end);
  [[gnu::always_inline]] Joins ClosingBracket(bool left);
  [[gnu::always_inline]] Joins Percent();
  [[gnu::always_inline]] Joins Ellipsis(bool left);
  [[gnu::always_inline]] Joins HighMark(const Token& kind);
  [[gnu::always_inline]] Joins Colon(bool left);
  [[gnu::always_inline]] Joins Opening(const Token& kind);
  [[gnu::always_inline]] bool JoinsManualReference(bool closes_after_next);
  [[gnu::always_inline]] Joins Quote(const Token& kind, const char* token, const char* token_end);
  [[gnu::always_inline]] QuoteRole PairedQuoteRole(const Token& kind, const char* token, const char* token_end);
  [[gnu::always_inline]] Joins Apostrophe(const Token& kind, const char* token, const char* token_end);
  [[gnu::always_inline]] Joins RightSingle();
  [[gnu::always_inline]] Joins LeftSingle();
  [[gnu::always_inline]] Joins Ampersand();
  [[gnu::always_inline]] Joins Hash();
  [[gnu::always_inline]] Joins Infix();
  [[gnu::always_inline]] Joins Plus();
  [[gnu::always_inline]] Joins Caret();
  [[gnu::always_inline]] Joins CjkMark(const Token& kind, const char* token, const char* token_end);

  const LanguageRules& rules_;
  const char* const begin_;
  const char* const end_;
  const char* const start_;
  const char* p_ = nullptr;  // where the line goes on after the current token
  const char* next_ = nullptr;  // the token after it, once PeekNext found one
  const char* next_end_ = nullptr;

  const char* previous_ = nullptr;  // the previous token, as written
  const char* previous_end_ = nullptr;
  bool glue_next_ = true;  // no space before the first token
  bool after_spaced_opening_ = false;  // the previous token is French «
  bool after_closing_quote_ = false;
  bool after_closing_bracket_ = false;

  std::uint64_t quotes_[kQuoteSlots] = {};  // the tokens of each form that pairs, so far
  std::uint64_t single_quotes_ = 0;
  // The tokens of each form that a lone apostrophe takes (' and ´) after
  // the one at hand, counted at the first: one that would open a quote
  // with none left to close it ends a word instead (German "hab' ich").
  // The " tokens after the one at hand likewise. A count only goes down
  // to 0: a token taken for one of these that the count did not hold (a
  // stray 0xB4 byte reads as ´) must not make it count again from there,
  // which on a line of many such tokens would read the rest of the line
  // for each.
  std::uint64_t apostrophes_left_ = kNotCounted;
  std::uint64_t acutes_left_ = kNotCounted;
  std::uint64_t double_quotes_left_ = kNotCounted;
  // The slots of opening marks that are open and not yet closed.
  std::uint32_t open_quotes_ = 0;
  int numbers_own_items_ = -1;  // NumbersItsOwnItems of the line, once asked: 0 or 1
};

inline Joins LanguageLine::Decide(const Token& kind, const char* token, const char* token_end, const char* p) {
  p_ = p;
  next_ = nullptr;
  next_end_ = nullptr;
  switch (kind.kind) {
    case Kind::kWord:
      return Word(token, token_end);
    case Kind::kClosing:
      return Closing(kind, token, token_end);
    case Kind::kHighMarks:
      return HighMark(kind);
    case Kind::kOpening:
      return Opening(kind);
    case Kind::kQuote:
      return Quote(kind, token, token_end);
    case Kind::kApostrophe:
      return Apostrophe(kind, token, token_end);
    case Kind::kRightSingle:
      return RightSingle();
    case Kind::kLeftSingle:
      return LeftSingle();
    case Kind::kElided:
      return {false, true};
    case Kind::kSlash:
      return {true, true};
    case Kind::kAmpersand:
      return Ampersand();
    case Kind::kHash:
      return Hash();
    case Kind::kInfix:
      return Infix();
    case Kind::kPlus:
      return Plus();
    case Kind::kCaret:
      return Caret();
    case Kind::kCjkMark:
      return CjkMark(kind, token, token_end);
  }
  return {};
}

inline Joins LanguageLine::Word(const char* token, const char* token_end) {
  const bool left =
      (HasPrevious() && MeetWithoutSpace(previous_, previous_end_, token, token_end)) ||
      (after_closing_quote_ && token_end - token >= 2 && token[0] == '-' && IsLetterStart(token[1])) ||  // "man"-pagina
      (after_closing_bracket_ && ContinuesCompound(token, token_end)) ||  // mount(8)-Befehl
      ((after_closing_quote_ || after_closing_bracket_) && IsToken(token, token_end, '-') && PeekNext() &&
       IsOneOf(next_, next_end_, rules_.suspending_words, rules_.suspending_word_count));  // "Packages"- und
  return {left, false};
}

inline Joins LanguageLine::Closing(const Token& kind, const char* token, const char* token_end) {
  const bool left = !after_spaced_opening_;
  if (kind.mark == ')' || kind.mark == ']') return ClosingBracket(left);
  if (kind.mark == '.' && glue_next_ && StartsDotName(token, token_end, p_, end_)) {
    return {left, true};  // a name that starts with a dot, after an opening: (.deb), ".profile"
  }
  if (kind.mark == '.' && rules_.joins_japanese && HasPrevious() && IsCjk(LastCodePoint(previous_, previous_end_)) &&
      IsToken(token, token_end, '.') && PeekNext() && IsAsciiAlnum(*next_)) {
    // Japanese ends its sentences with 。: a dot after its text starts
    // a name, spaced from the text as a word is: は .screenrc, 拡張子 .gz,
    // the macro .SH.
    return {false, true};
  }
  if (kind.mark == '%') return Percent();
  if (kind.mark == 0x2026 || (token_end - token == 3 && token[0] == '.')) return Ellipsis(left);
  return {left, false};
}

inline Joins LanguageLine::ClosingBracket(bool left) {
  Joins joins{left, false};
  joins.closing_bracket = true;
  // A part of a word, cut at its hyphen, ends the brackets: the word goes
  // on after them, as in (re-)konfigurieren.
  joins.right = HasPrevious() && previous_end_ - previous_ >= 2 && previous_end_[-1] == '-' &&
                IsLetterStart(previous_end_[-2]) && PeekNext() && StartsLowercase(next_, next_end_);
  return joins;
}

inline Joins LanguageLine::Percent() {
  // A percent sign joins a number (French spaces it); elsewhere it starts
  // a conversion (%s, %10d) or stands alone as a word.
  const bool after_number = HasPrevious() && IsAsciiDigit(previous_end_[-1]);
  const bool left = after_number && !rules_.spaced_high_marks;
  return {left, !after_number && PeekNext() && IsConversion(next_, next_end_)};
}

inline Joins LanguageLine::Ellipsis(bool left) {
  // An ellipsis after a comma stands for the items left out (a, b, …); one
  // that starts the line or follows another leads into its words (...and
  // then).
  const bool after_mark = HasPrevious() && previous_end_ - previous_ == 1 &&
                          (previous_end_[-1] == ',' || previous_end_[-1] == ';');
  const bool leads = !HasPrevious() || IsEllipsis(previous_, previous_end_);
  return {left && !after_mark && !leads, leads && PeekNext() && StartsWord(next_)};
}

inline Joins LanguageLine::HighMark(const Token& kind) {
  const bool left = !rules_.spaced_high_marks && !after_spaced_opening_;
  if (kind.mark == '?' && PeekNext() && StartsSearchTerm(glue_next_, next_, next_end_, end_)) {
    return {false, true};  // ?depends(...), (?installed
  }
  if ((kind.mark == ':' || kind.mark == ';') && HasPrevious() &&
      StartsEmoticon(static_cast<char>(kind.mark), p_, end_)) {
    return {false, true};  // ;) :-)
  }
  if (kind.mark == ':' && HasPrevious()) return Colon(left);
  return {left, false};
}

inline Joins LanguageLine::Colon(bool left) {
  if (previous_end_ - previous_ == 1 && *previous_ == ':') {
    return {true, PeekNext() && IsAsciiLetter(*next_)};  // Aptitude::UI, std::string
  }
  if (PeekNext() && IsToken(next_, next_end_, ':') && EndsWord(previous_, previous_end_)) return {true, false};
  if (PeekNext()) {
    if (IsAsciiDigit(previous_end_[-1]) && IsAsciiDigit(*next_)) return {true, true};  // 11:1, 12:30
    if (EndsWord(previous_, previous_end_) && IsOneOf(next_, next_end_, rules_.colon_endings, rules_.colon_ending_count)) {
      return {true, true};  // EU:n
    }
  }
  return {left, false};
}

inline Joins LanguageLine::Opening(const Token& kind) {
  if (kind.mark != '(' || !HasPrevious() || !PeekNext()) return {false, true};
  const char* after;
  const char* after_end;
  const bool closes_after_next = PeekToken(next_end_, end_, &after, &after_end) && IsToken(after, after_end, ')');
  // An ending that may be read or left out, file(s), Datei(en), and the
  // trademark sign typed as (tm).
  const bool left = (IsManualName(previous_, previous_end_) && JoinsManualReference(closes_after_next)) ||
                    (closes_after_next && IsLetterStart(previous_end_[-1]) &&
                     IsOptionalEnding(previous_end_, next_, next_end_));
  return {left, true};
}

// After the name of a manual page: a manual reference, mount(8), or a
// function, main(), or the arguments of a search term, ?depends(x); not in
// a line whose numbers in brackets follow words of the language.
inline bool LanguageLine::JoinsManualReference(bool closes_after_next) {
  const bool reference = IsManualSection(next_, next_end_) && closes_after_next;
  if (reference && numbers_own_items_ < 0) numbers_own_items_ = NumbersItsOwnItems(begin_, end_) ? 1 : 0;
  return IsToken(next_, next_end_, ')') || (reference && numbers_own_items_ == 0) ||
         (previous_ != start_ && previous_[-1] == '?');
}

inline Joins LanguageLine::Quote(const Token& kind, const char* token, const char* token_end) {
  QuoteRole role = kind.role;
  if (role == QuoteRole::kPairs) {
    role = PairedQuoteRole(kind, token, token_end);
  } else if (role == QuoteRole::kOpens) {
    // The opening form a second time, while the first is open, closes
    // it: a source that writes «word« for «word».
    const std::uint32_t bit = 1u << kind.slot;
    if ((open_quotes_ & bit) != 0) role = QuoteRole::kCloses;
    open_quotes_ ^= bit;
  }
  // A closing mark ends the quotes open before it.
  if (kind.role != QuoteRole::kOpens && (role == QuoteRole::kCloses || role == QuoteRole::kClosesSpaced)) {
    open_quotes_ = 0;
  }
  Joins joins;
  // No space between a Japanese mark and a quote that opens after it.
  joins.left = role == QuoteRole::kCloses ||
               (rules_.joins_japanese && role == QuoteRole::kOpens && HasPrevious() && previous_end_ - previous_ == 3 &&
                IsCjkMarkClosing(LastCodePoint(previous_, previous_end_)));
  joins.right = role == QuoteRole::kOpens;
  joins.spaced_opening = role == QuoteRole::kOpensSpaced;
  joins.closing_quote = role == QuoteRole::kCloses || role == QuoteRole::kClosesSpaced;
  return joins;
}

// Whether a form that both opens and closes does the one or the other
// here, from the count of its tokens so far.
inline QuoteRole LanguageLine::PairedQuoteRole(const Token& kind, const char* token, const char* token_end) {
  std::uint64_t count = quotes_[kind.slot];
  if (kind.mark == '"') CountDown(double_quotes_left_, "\"");
  // One before punctuation closes a quote opened on an earlier line,
  // unless one after it in the line is its partner: "Yes." "???"
  const bool partner_after = kind.mark == '"' && double_quotes_left_ % 2 == 1;
  const bool closes = count % 2 == 1 || !PeekNext() ||
                      (IsClosingRun(next_, next_end_) && !partner_after && !QuotesOneToken(p_, end_, token, token_end) &&
                       !StartsDotName(next_, next_end_, next_end_, end_));
  QuoteRole role = closes ? QuoteRole::kCloses : QuoteRole::kOpens;
  if (rules_.joins_japanese && HasPrevious() && PeekNext()) {
    // Japanese text takes no spaces, so a quote stands where a Latin
    // word meets it: after the word and before the text it closes,
    // "auto" モード; before the word it opens. That holds where the
    // count does not, on a line that goes on from a quote opened on
    // an earlier one.
    int length;
    const bool word_before = IsAsciiAlnum(previous_end_[-1]);
    const bool text_after = IsCjk(CodePointAt(next_, next_end_, &length));
    const bool text_before = IsCjk(LastCodePoint(previous_, previous_end_));
    if (word_before && text_after) role = QuoteRole::kCloses;
    if (text_before && IsAsciiAlnum(*next_)) role = QuoteRole::kOpens;
    // The quotes after it pair from it.
    count += (count % 2 == 1) != (role == QuoteRole::kCloses);
  }
  quotes_[kind.slot] = count + 1;
  return role;
}

inline Joins LanguageLine::Apostrophe(const Token& kind, const char* token, const char* token_end) {
  const bool acute = kind.mark != '\'';
  const std::uint64_t apostrophes_after =
      acute ? CountDown(acutes_left_, "\xC2\xB4") : CountDown(apostrophes_left_, "'");
  const bool has_next = PeekNext();
  const bool word_before = HasPrevious() && EndsWord(previous_, previous_end_);
  const bool word_after = has_next && StartsWord(next_);
  const bool in_quote = single_quotes_ % 2 == 1;
  const std::uint64_t quotes_before = single_quotes_;
  Joins joins;
  if (in_quote) {
    joins.left = true;  // closes the quote
    joins.closing_quote = true;
    ++single_quotes_;
  } else if (has_next && IsTwoDigits(next_, next_end_)) {
    joins.right = true;  // a year: '96
  } else if (has_next && QuotesOneToken(p_, end_, token, token_end) &&
             !(rules_.accent_apostrophe && IsVowelEnd(previous_, previous_end_) &&
               (IsVowelEnd(next_, next_end_) || apostrophes_after % 2 == 0))) {
    // After a vowel, an accent rather than a quote when the word
    // quoted would end in one too (e' piu'), or when the apostrophes
    // after it pair without it (e' un 'BREAK').
    joins.right = true;  // 'g', ':'
    ++single_quotes_;
  } else if (rules_.apostrophe_articles && has_next &&
             OpensDutchArticle(previous_, previous_end_, next_, next_end_, end_)) {
    joins.right = true;  // 's morgens, in 't midden
  } else if (word_before && word_after && IsOneOfFolded(previous_, previous_end_, rules_.elisions, rules_.elision_count) &&
             (!IsIrishO(previous_, previous_end_) || StartsCapital(next_, next_end_))) {
    joins.left = joins.right = true;  // l'homme, d'Arc, O'Connor
  } else if (word_after && IsOneOf(next_, next_end_, rules_.proclitics, rules_.proclitic_count)) {
    joins.right = true;  // 'ne, 'na
  } else if (rules_.accent_apostrophe && IsVowelEnd(previous_, previous_end_)) {
    joins.left = true;  // e' for è
  } else if (word_before && word_after &&
             (IsEnglishEnding(next_, next_end_) ||
              IsOneOf(next_, next_end_, rules_.suffixes, rules_.suffix_count) ||
              (rules_.apostrophe_inflects && StartsLowercase(next_, next_end_)))) {
    joins.left = joins.right = true;  // it's, auto's, freu'n, html'owego
  } else if (has_next && apostrophes_after > 0 && !IsClosingRun(next_, next_end_)) {
    joins.right = true;  // opens a quote
    ++single_quotes_;
  } else if (word_after && (glue_next_ || IsToken(previous_, previous_end_, ':'))) {
    joins.right = true;  // opens a quote that a later line closes: respondeu: 'Clássico
    ++single_quotes_;
  } else {
    joins.left = true;  // ends a word, or a quote opened on an earlier line
  }
  // As for the double quote: none between a Japanese mark and a quote
  // that opens after it, 、'mailgrunt'.
  if (rules_.joins_japanese && !in_quote && single_quotes_ != quotes_before && HasPrevious() &&
      previous_end_ - previous_ == 3 && IsCjkMarkClosing(LastCodePoint(previous_, previous_end_))) {
    joins.left = true;
  }
  return joins;
}

inline Joins LanguageLine::RightSingle() {
  Joins joins{true, false};
  if (single_quotes_ % 2 == 1) {
    ++single_quotes_;
    joins.closing_quote = true;
  } else {
    joins.right = HasPrevious() && EndsWord(previous_, previous_end_) && PeekNext() && StartsWord(next_);
  }
  return joins;
}

inline Joins LanguageLine::LeftSingle() {
  ++single_quotes_;
  return {false, true};
}

inline Joins LanguageLine::Ampersand() {
  const bool joins = HasPrevious() && IsShortCapitals(previous_, previous_end_) && PeekNext() &&
                     IsShortCapitals(next_, next_end_);
  return {joins, joins};
}

inline Joins LanguageLine::Hash() {
  return {false, PeekNext() && (IsAsciiDigit(*next_) || (*next_ >= 'a' && *next_ <= 'z'))};
}

inline Joins LanguageLine::Infix() {
  const bool joins = HasPrevious() && IsAsciiWordEnd(previous_end_[-1]) && PeekNext() && IsAsciiWordEnd(*next_);
  return {joins, joins};
}

inline Joins LanguageLine::Plus() {
  if (HasPrevious() && PeekNext() &&
      (IsOneOf(previous_, previous_end_, kKeyModifiers, sizeof kKeyModifiers / sizeof kKeyModifiers[0]) ||
       (IsMantissa(previous_, previous_end_) && IsAsciiDigit(*next_)) ||
       (IsMadeOf(previous_, previous_end_, "ugoa", 3) && IsMadeOf(next_, next_end_, "rwxXst", 4)))) {
    return {true, true};  // Ctrl+C, 3.37e+27, chmod u+x
  }
  // C++, g++: after a short name and before another +, or after one.
  const bool left = HasPrevious() && ((previous_end_ - previous_ == 1 && *previous_ == '+' && glue_next_) ||
                                      (previous_end_ - previous_ <= 3 && EndsWord(previous_, previous_end_) &&
                                       PeekNext() && IsToken(next_, next_end_, '+')));
  return {left, left && PeekNext() && IsToken(next_, next_end_, '+')};
}

inline Joins LanguageLine::Caret() {
  return {false, PeekNext() && next_end_ - next_ == 1 &&
                     ((*next_ >= 'A' && *next_ <= 'Z') || *next_ == '[' || *next_ == '@')};
}

inline Joins LanguageLine::CjkMark(const Token& kind, const char* token, const char* token_end) {
  const bool left = IsCjkMarkClosing(kind.mark) ||
                    (HasPrevious() && MeetWithoutSpace(previous_, previous_end_, token, token_end));
  return {left, IsCjkMarkOpening(kind.mark)};
}

// Appends the running text of the tokens of [begin, end) to out. With
// kRecords, reports each token it writes to record as a unit of its own,
// once its place is final (the engine writes every token as it is, so the
// record gives each byte to its token); the loop without is the same loop
// with nothing more in it.
template <bool kRecords>
void AppendTokens(const LanguageRules& rules, char* begin, char* end, std::string& out, const ScanKernels* scans,
                  bool plain, RangeRecord* record) {
  if constexpr (kRecords) {
    if (!plain) end = UnescapeTokenized(begin, end, nullptr, record->origins(begin));
  } else {
    if (!plain) end = UnescapeTokenized(begin, end);
  }
  // As in the English original style: tokens and one space between them
  // take no more room than they came with; nine bytes more for CopyToken's
  // eight-byte writes and the space slot of the first token.
  const std::size_t size = static_cast<std::size_t>(end - begin);
  char* const start = Extend(out, size + 9);
  const char* const limit = out.data() + out.size();
  char* w = start;
  LanguageLine line(rules, begin, end, start);
  const char* p = begin;
  while (p != end) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    if (!kRecords && scans != nullptr && (IsAsciiAlnum(*p) || *p == '-' || IsTwoByteLetterLead(*p)) && line.TakesPlainRun()) {
      // Most of a line is words (from an ASCII letter, digit or hyphen, or a
      // letter of two bytes) and the commas and full stops after them, which
      // no rule looks at beyond the space before: the kernel copies such a
      // run whole.
      char* const run_w = w == start || line.GlueNext() ? w : w + 1;
      const PlainRun run = scans->language_plain_run(begin, p, end, run_w);
      if (run.end != p) {
        if (run_w != w) *w = ' ';
        w = run.w;
        line.WroteRun(run.w - (run.end - run.last), w);
        p = run.end;
        continue;
      }
    }
    char* const token = w + 1;
    char* t = token;
    [[maybe_unused]] const char* const read = p;
    CopyToken(p, end, t, limit);
    const std::size_t n = static_cast<std::size_t>(t - token);
    Token kind;
    Classify(rules, token, n, kind);
    const Joins joins = line.Decide(kind, token, t, p);
    char* written = token;
    if (w != start && !joins.left && !line.GlueNext()) {
      *w = ' ';
    } else {
      std::memmove(w, token, n);
      written = w;
    }
    w = written + n;
    if constexpr (kRecords) {
      record->Unit(read, p, static_cast<std::size_t>(written - out.data()), static_cast<std::size_t>(w - out.data()));
    }
    line.Wrote(written, w, joins);
  }
  Shrink(out, w);
}

}  // namespace

}  // namespace languages

void AppendLanguageLine(const LanguageRules& rules, char* begin, char* end, std::string& out,
                        const ScanKernels* scans, bool clean, bool plain, RangeRecord* record) {
  if (record != nullptr) {
    // The engine's own loop: a kernel's run of tokens is no unit of its own.
    end = WithoutLineBreaks(begin, end, clean, nullptr, record->origins(begin));
    if (IsSpaces(begin, end) || IsMarkup(begin, end)) {
      const std::size_t at = out.size();
      out.append(begin, end);
      record->Unit(begin, end, at, out.size());
      return;
    }
    languages::AppendTokens<true>(rules, begin, end, out, nullptr, plain, record);
    return;
  }
  end = WithoutLineBreaks(begin, end, clean, scans);
  if (IsSpaces(begin, end) || IsMarkup(begin, end)) {
    out.append(begin, end);
    return;
  }
  languages::AppendTokens<false>(rules, begin, end, out, scans, plain, nullptr);
}

void AppendLanguageLine(const LanguageRules& rules, char* begin, char* end, std::string& out, bool clean) {
  AppendLanguageLine(rules, begin, end, out, ActiveScans(), clean);
}

}  // namespace decoder_detokenizer
