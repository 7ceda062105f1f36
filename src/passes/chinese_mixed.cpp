#include "passes/chinese_mixed.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "passes/chinese.h"
#include "scan/text_scan.h"

namespace decoder_detokenizer {

namespace {

constexpr int kComma = 0;
constexpr int kPeriod = 1;
constexpr int kQuestion = 2;
constexpr int kExclamation = 3;
constexpr int kSemicolon = 4;
constexpr int kOpenParen = 5;
constexpr int kCloseParen = 6;

// What a character is to the spacing of mixed text.
enum class Script : unsigned char {
  kHan,     // Han, kana and hangul: writing without spaces between words
  kLetter,  // a letter or digit of the alphabets that space their words
  kWide,    // punctuation, full-width forms and other signs: never spaced
};

Script ScriptOf(std::uint32_t c) {
  if (c < 0x80) return IsAsciiAlnum(static_cast<char>(c)) ? Script::kLetter : Script::kWide;
  if ((c >= 0x2E80 && c <= 0x2FFF) || (c >= 0x3040 && c <= 0x31FF) || (c >= 0x3400 && c <= 0x4DBF) ||
      (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
      (c >= 0x20000 && c <= 0x3FFFF)) {
    return Script::kHan;
  }
  if ((c >= 0x00C0 && c <= 0x052F && c != 0x00D7 && c != 0x00F7) || (c >= 0x1E00 && c <= 0x1FFF)) {
    return Script::kLetter;  // Latin, Greek and Cyrillic letters
  }
  return Script::kWide;
}

// ASCII marks that close what stands before them and end a Latin run.
bool IsAsciiClosing(char c) {
  return static_cast<unsigned char>(c) < 0x80 && IsClosingCodePoint(static_cast<unsigned char>(c));
}

// What the end of the text written so far is to the token after it.
enum class Edge : unsigned char {
  kNone,    // the line's start, or a mark that takes what follows: ( / @
  kWide,    // a dictionary form or wide punctuation
  kHan,     // a Han character
  kWord,    // a letter or digit of a spaced alphabet
  kRunEnd,  // an ASCII mark that ends a Latin run: . , ; : ! ? % ) ' "
  kSymbol,  // another ASCII sign: "-", "Shift-"
  kInterpunct,  // the interpunct of titles, ‧, which the texts follow with a space
  kLazy,        // not yet worked out: that of the previous token's last character
};

// What the start of a token is.
enum class Start : unsigned char {
  kWord,     // a letter or digit, or ASCII signs before one: -l, ^D, .bashrc
  kClosing,  // ASCII closing marks only: ":", "%", ".."
  kSymbol,   // other ASCII signs: "-", "--", "+"
  kHan,
  kWide,
};

// The code point of a whole UTF-8 sequence of two or more bytes at p;
// false for bytes that start none.
bool WideCodePointAt(const char* p, const char* end, std::uint32_t* c) {
  int length;
  *c = CodePointAt(p, end, &length);
  return length > 1;
}

// The same for the sequence that ends at end, the last of [begin, end).
bool LastWideCodePoint(const char* begin, const char* end, std::uint32_t* c) {
  const char* p = end - 1;
  for (int back = 0; back < 3 && p > begin && (static_cast<unsigned char>(*p) & 0xC0) == 0x80; ++back) --p;
  int length;
  *c = CodePointAt(p, end, &length);
  return length > 1 && p + length == end;
}

Edge EdgeOf(const char* begin, const char* end) {
  const char last = end[-1];
  if (static_cast<unsigned char>(last) >= 0x80) {
    std::uint32_t c;
    if (!LastWideCodePoint(begin, end, &c)) return Edge::kWide;  // bytes that are no UTF-8
    if (c == 0x2027) return Edge::kInterpunct;
    switch (ScriptOf(c)) {
      case Script::kHan: return Edge::kHan;
      case Script::kLetter: return Edge::kWord;
      case Script::kWide: return Edge::kWide;
    }
  }
  if (IsAsciiAlnum(last)) return Edge::kWord;
  if (IsAsciiClosing(last) || last == '\'' || last == '"') {
    // A run's closing mark ends a Latin run only when the run has Latin
    // text: "Justin:", "100%", not "--:".
    for (const char* p = begin; p != end; ++p) {
      if (IsAsciiAlnum(*p) || static_cast<unsigned char>(*p) >= 0x80) return Edge::kRunEnd;
    }
  }
  return Edge::kSymbol;
}

// The start of the token at begin, which ends at the next space or at end.
Start StartOf(const char* begin, const char* end) {
  const char first = *begin;
  if (static_cast<unsigned char>(first) >= 0x80) {
    std::uint32_t c;
    if (!WideCodePointAt(begin, end, &c)) return Start::kWide;
    switch (ScriptOf(c)) {
      case Script::kHan: return Start::kHan;
      case Script::kLetter: return Start::kWord;
      case Script::kWide: return Start::kWide;
    }
  }
  if (IsAsciiAlnum(first)) return Start::kWord;
  bool closing = true;
  for (const char* p = begin; p != end && *p != ' '; ++p) {
    if (IsAsciiAlnum(*p) || static_cast<unsigned char>(*p) >= 0x80) return Start::kWord;
    closing = closing && IsAsciiClosing(*p);
  }
  return closing ? Start::kClosing : Start::kSymbol;
}

// Whether one space goes between text that ends in edge and a token that
// starts with start: between Latin runs always, between Han and Latin
// with cjk_latin_space, elsewhere never.
bool SpaceBetween(Edge edge, Start start, bool cjk_latin_space) {
  if (edge == Edge::kInterpunct) return start == Start::kWord || start == Start::kHan;  // 《詩經‧ 國風》
  const bool latin_before = edge == Edge::kWord || edge == Edge::kRunEnd;
  switch (start) {
    case Start::kWord:
      if (edge == Edge::kHan) return cjk_latin_space;
      return latin_before || edge == Edge::kSymbol;
    case Start::kSymbol:
      return latin_before;
    case Start::kHan:
      return cjk_latin_space && latin_before;
    case Start::kClosing:
    case Start::kWide:
      return false;
  }
  return false;
}

// Digits joined by dots, as a section or version number: 2.6.5, 1.12.
bool IsDottedNumber(const char* begin, const char* end) {
  bool dot = false;
  bool digit_before = false;
  for (const char* p = begin; p != end; ++p) {
    if (IsAsciiDigit(*p)) {
      digit_before = true;
    } else if (*p == '.' && digit_before && p + 1 != end) {
      dot = true;
      digit_before = false;
    } else {
      return false;
    }
  }
  return dot && digit_before;
}

// Whether a bracket holds Latin text only, up to the next ")" token: each
// question scans only text no earlier question scanned, so a whole line
// costs one pass.
class BracketScan {
 public:
  BracketScan(const char* line_begin, const char* end) : line_begin_(line_begin), end_(end) {}

  // For a bracket whose contents start at from: true when a ")" token
  // follows and nothing between them is Chinese or Japanese.
  bool HoldsLatinOnly(const char* from) {
    if (close_ == nullptr || close_ < from) Scan(from);
    return close_ != end_ && (wide_ == nullptr || wide_ < from);
  }

 private:
  void Scan(const char* from) {
    wide_ = nullptr;
    const char* p = from;
    for (; p != end_; ++p) {
      const auto b = static_cast<unsigned char>(*p);
      if (b == ')' && (p == line_begin_ || p[-1] == ' ') && (p + 1 == end_ || p[1] == ' ')) break;
      if (b >= 0xC0) {
        int length;
        if (IsCjk(CodePointAt(p, end_, &length))) wide_ = p;
      }
    }
    close_ = p;
  }

  const char* const line_begin_;
  const char* const end_;
  const char* close_ = nullptr;  // the ")" found, or end_
  const char* wide_ = nullptr;   // the last Chinese or Japanese character before it
};

// The nine marks' forms for the Chinese pass.
struct ArrayForms {
  const std::array<std::string, 9>& first;
  const std::array<std::string, 9>& second;
  const std::string& First(int k) const { return first[k]; }
  const std::string& Second(int k) const { return second[k]; }
};

// The token after the one that ends at p, as [*begin, *end), read without
// a search for its end beyond one byte; false when there is none.
bool LoneTokenAfter(const char* p, const char* end, const char** begin) {
  while (p != end && *p == ' ') ++p;
  *begin = p;
  return p != end && (p + 1 == end || p[1] == ' ');
}

// Where a line's quotes ask for the mixed rules.
enum class QuoteRule { kNone, kLast, kQuotedMark };

// What the rules do with the lone quote at q: close it when it ends the
// line, or write the mark it quotes as itself (“.”).
QuoteRule QuoteRuleAt(const char* begin, const char* q, const char* end) {
  if ((q != begin && q[-1] != ' ') || (q + 1 != end && q[1] != ' ')) return QuoteRule::kNone;
  const char* p = q + 1;
  while (p != end && *p == ' ') ++p;
  if (p == end) return QuoteRule::kLast;
  const char* mark;
  const char* quote;
  if (!LoneTokenAfter(q + 1, end, &mark) || kMarkTable[static_cast<unsigned char>(*mark)] < 0) return QuoteRule::kNone;
  if (!LoneTokenAfter(mark + 1, end, &quote) || (*quote != '"' && *quote != '\'')) return QuoteRule::kNone;
  return QuoteRule::kQuotedMark;
}

// Whether the byte at q asks for the mixed rules: a quote in some places,
// a lead byte 0xE2 that starts the interpunct; *last is set to q for a
// quote that ends the line. (IsInterpunctAt reads the two bytes after the
// lead only: an & or @ before them starts none.)
bool AsksForRules(const char* begin, const char* q, const char* end, const char** last) {
  if (*q != '"' && *q != '\'') return static_cast<unsigned char>(*q) == 0xE2 && IsInterpunctAt(q, end);
  switch (QuoteRuleAt(begin, q, end)) {
    case QuoteRule::kNone: return false;
    case QuoteRule::kLast: *last = q; return false;
    case QuoteRule::kQuotedMark: return true;
  }
  return true;
}

// Whether a byte that find_mixed stops at asks for the rules only in some
// places, told by its tokens (AsksForRules): a quote or the lead byte 0xE2;
// or never, & and @, where only a tokenizer's escape may begin.
bool AsksByPlace(unsigned char b) { return b == '"' || b == '\'' || b == 0xE2 || b == '&' || b == '@'; }

// Whether the line holds nothing the mixed rules look at but perhaps a
// last quote: no ASCII letter or digit, no letter of another spaced
// alphabet, no interpunct ‧, no quoted mark. *last is the line's last
// token when it is a lone quote, else end. With scans a kernel finds the
// bytes to look at from `from` (none before it asks for the rules);
// without, this loop looks at each (the reference).
bool IsChineseOnly(const char* begin, const char* from, const char* end, const char** last, const ScanKernels* scans) {
  *last = end;
  if (scans != nullptr) {
    for (const char* q = from; (q = scans->find_mixed(begin, q, end)) != end; ++q) {
      const auto b = static_cast<unsigned char>(*q);
      if (b == '\n') continue;  // the search also ends lines of a block
      if (!AsksByPlace(b)) return false;
      if (AsksForRules(begin, q, end, last)) return false;
    }
    return true;
  }
  for (const char* q = begin; q != end; ++q) {
    const auto b = static_cast<unsigned char>(*q);
    if (IsAsciiAlnum(*q) || (b >= 0xC3 && b <= 0xD4) || b == 0xE1) return false;
    if ((b == '"' || b == '\'' || b == 0xE2) && AsksForRules(begin, q, end, last)) return false;
  }
  return true;
}

// The lone quote tokens "c" in [begin, end).
std::uint64_t CountQuotes(const char* begin, const char* end, char c) {
  std::uint64_t count = 0;
  for (const char* q = begin; (q = static_cast<const char*>(std::memchr(q, c, static_cast<std::size_t>(end - q)))) != nullptr; ++q) {
    count += (q == begin || q[-1] == ' ') && (q + 1 == end || q[1] == ' ');
  }
  return count;
}

// ". ? !" tokens, or text ending in "。？！": what a line's last quote
// closes after.
bool EndsSentence(const char* begin, const char* end) {
  if (end - begin == 1) return *begin == '.' || *begin == '?' || *begin == '!';
  const std::uint32_t c = LastCodePoint(begin, end);
  return c == 0x3002 || c == 0xFF1F || c == 0xFF01;
}

// Appends the running text of the tokens of [begin, end) in the mixed
// style to out.
class MixedLine {
 public:
  MixedLine(const MixedForms& forms, const char* begin, const char* end, std::string& out,
            const ScanKernels* scans)
      : forms_(forms), begin_(begin), end_(end), out_(out), scans_(scans), brackets_(begin, end) {
    segment_marks_.index = kMarkTable.data();
    segment_marks_.numbers = !forms_.cjk_latin_space;
    for (const int mark : {kComma, kPeriod, kQuestion, kExclamation, kSemicolon}) {
      segment_marks_.form[mark][0] = segment_marks_.form[mark][1] = &forms_.first[mark];
    }
    // Quotes between Chinese text pair in the kernel as in Quote, on the
    // same counts.
    for (const int mark : {kDoubleQuote, kSingleQuote}) {
      segment_marks_.form[mark][0] = &forms_.first[mark];
      segment_marks_.form[mark][1] = &forms_.second[mark];
    }
    // Tokens, single spaces and ASCII marks never take more bytes than the
    // input they come from; only a dictionary form can, so room is checked
    // when one is written. A kernel may write kScanSlack bytes past limit_.
    w_ = Extend(out_, static_cast<std::size_t>(end - begin) + kScanSlack);
    limit_ = out_.data() + out_.size() - kScanSlack;
  }

  void Run() {
    const char* p = begin_;
    while (p != end_) {
      if (*p == ' ') {
        ++p;
        continue;
      }
      const int mark = p + 1 == end_ || p[1] == ' ' ? kMarkTable[static_cast<unsigned char>(*p)] : -1;
      if (mark >= 0) {
        p_ = p + 1;
        Mark(mark, p);
        p = p_;
      } else if (IsWideLead(*p) &&
                 (previous_ == nullptr || glue_next_ || PreviousEndsWide())) {
        // Most tokens of Chinese text: Han or wide characters after Han or
        // wide ones, which no space parts. Their edge is worked out only
        // when a Latin token or a mark asks for it. The Chinese pass's
        // kernel copies a run of them with the marks between them.
        if (scans_ != nullptr) {
          const char* const stop = Segment(p);
          if (stop != p) {
            p = stop;
            continue;
          }
        }
        const char* const token = p;
        CopyToken(p, end_, w_, limit_);
        Remember(token, p, Edge::kLazy, false);
      } else if (scans_ != nullptr && IsWideLead(*p)) {
        // Chinese text after a Latin token: its space as Word decides it,
        // then the run from it as above.
        const bool space = SpaceBetween(CurrentEdge(), StartOf(p, end_), forms_.cjk_latin_space);
        if (space) Space();
        const char* const stop = Segment(p);
        if (stop != p) {
          p = stop;
          continue;
        }
        if (space) --w_;
        p = Word(p);
      } else {
        p = Word(p);
      }
    }
    Shrink(out_, w_);
  }

 private:
  // The edge of the text written so far.
  Edge CurrentEdge() {
    if (glue_next_ || previous_ == nullptr) return Edge::kNone;
    if (previous_edge_ == Edge::kLazy) previous_edge_ = EdgeOf(previous_, previous_end_);
    return previous_edge_;
  }

  // Whether the previous token ends in a character from U+3000 on (Han or
  // wide punctuation), told from its last bytes.
  bool PreviousEndsWide() const {
    if (previous_edge_ != Edge::kLazy) return previous_edge_ == Edge::kHan || previous_edge_ == Edge::kWide;
    return EndsWide(previous_, previous_end_);
  }

  bool HasNext() {
    if (next_state_ < 0) next_state_ = PeekToken(p_, end_, &next_, &next_end_) ? 1 : 0;
    return next_state_ == 1;
  }
  bool NextStartsWord() {
    return HasNext() && !IsMarkToken(next_, next_end_) && StartOf(next_, next_end_) == Start::kWord;
  }
  // The next token is Latin text or a sign of one: "usr", "/", "-l".
  bool NextStartsAscii() {
    if (!HasNext() || IsMarkToken(next_, next_end_)) return false;
    const Start start = StartOf(next_, next_end_);
    return start == Start::kWord || start == Start::kSymbol;
  }
  bool NextStartsHan() { return HasNext() && StartOf(next_, next_end_) == Start::kHan; }
  static bool IsMarkToken(const char* begin, const char* end) {
    return end - begin == 1 && kMarkTable[static_cast<unsigned char>(*begin)] >= 0;
  }
  bool PreviousIsWord() {
    if (previous_ == nullptr || PreviousEndsWide()) return false;
    if (previous_edge_ == Edge::kLazy) previous_edge_ = EdgeOf(previous_, previous_end_);
    return previous_edge_ == Edge::kWord;
  }

  void Space() { *w_++ = ' '; }

  // From p, a token of Chinese text whose space before it, if any, is
  // written: the longest run of tokens that the rules write as the Chinese
  // pass does, copied by its kernel, and where it ends (p when there is
  // none). The run takes tokens of bytes from 0x80 up but for characters
  // that may be letters or digits (overlong forms among them) and the
  // interpunct, and the lone marks , . ? ! ; between them, whose forms
  // there are their first, and quotes between them, paired; without the
  // space between Han and Latin runs, also numbers between such tokens
  // (20 世纪, 2000年); it ends before any other token.
  const char* Segment(const char* p) {
    const ScanResult copied = scans_->zh_segment(begin_, p, end_, w_, limit_ + kScanSlack, segment_marks_);
    const char* stop = copied.p;
    char* w = copied.w;
    // The kernel stops at a token the rules must take (one it cannot write,
    // a mark it lacks the room for), or inside it: the token that holds the
    // stop is not the run's, and what was written of it goes.
    if (stop != end_) {
      const char* const token = stop;
      stop = TokenStart(p, stop);
      w -= token - stop;
    }
    if (stop == p) return p;
    const char* last_end = stop;
    while (last_end[-1] == ' ') --last_end;
    const char* const last = TokenStart(p, last_end);
    // The kernel writes a form only with room for the rest of the line, so
    // w_ keeps room for what follows as the line's other writes do.
    w_ = w;
    Remember(last, last_end, IsMarkToken(last, last_end) ? Edge::kWide : Edge::kLazy, false);
    return stop;
  }

  // Makes room for n more bytes at w_.
  void Room(std::size_t n) {
    if (static_cast<std::size_t>(limit_ - w_) >= n) return;
    // Half the line's length to spare, so that a line of many marks
    // resizes a few times, not once per mark.
    const std::size_t at = static_cast<std::size_t>(w_ - out_.data());
    out_.resize(at + n + static_cast<std::size_t>(end_ - begin_) / 2 + kScanSlack);
    w_ = &out_[at];
    limit_ = out_.data() + out_.size() - kScanSlack;
  }

  void Remember(const char* begin, const char* end, Edge edge, bool glue_next) {
    previous_ = begin;
    previous_end_ = end;
    previous_edge_ = edge;
    glue_next_ = glue_next;
    after_open_quote_ = false;
  }

  // A token that is not one of the nine marks: its space, then its bytes.
  const char* Word(const char* p) {
    const char* const token = p;
    const Start start = StartOf(p, end_);
    const Edge edge = CurrentEdge();
    bool space = SpaceBetween(edge, start, forms_.cjk_latin_space);
    bool glue_right = false;
    Edge written = Edge::kNone;  // the edge the token leaves, when it is not its own
    if (p + 1 == end_ || p[1] == ' ') {
      // One ASCII sign: those of addresses and paths join what they stand
      // between, prefixes what follows.
      p_ = p + 1;
      next_state_ = -1;
      const bool spaced = forms_.cjk_latin_space;
      switch (*p) {
        case '/':
          // A path or an address joins its parts; with the space, it stands
          // apart from Han text like any Latin run: "编辑 /etc/fstab 文件",
          // but "和/或".
          space = spaced && edge == Edge::kHan && NextStartsAscii();
          glue_right = !(spaced && edge != Edge::kHan && NextStartsHan());
          if (!glue_right) written = Edge::kRunEnd;
          break;
        case '@':
        case '=':
          if (edge == Edge::kWord && NextStartsAscii()) {
            space = false;  // user@example.org, --prefix=/usr
            glue_right = true;
          }
          break;
        case '+':
          // A name that ends in "++" (C++, g++, Notepad++), which the
          // tokenizer cut into a word and two "+": the pair joins the word
          // and the name goes on as a word. One "+" stays an operator.
          if (edge == Edge::kWord && HasNext() && IsToken(next_, next_end_, '+')) {
            space = false;
            glue_right = true;
            written = Edge::kWord;
          } else if (glue_next_ && previous_edge_ == Edge::kWord && IsToken(previous_, previous_end_, '+')) {
            written = Edge::kWord;
          }
          break;
        case '#':
          // The sharp of a language named by one letter: C#, F#, J#.
          if (edge == Edge::kWord && previous_end_ - previous_ == 1 && IsAsciiLetter(*previous_)) {
            space = false;
            written = Edge::kWord;
          } else {
            glue_right = NextStartsAscii();
          }
          break;
        case '$': case '~': case '^':
          glue_right = NextStartsAscii();
          break;
        case '[': case '{':
          glue_right = true;
          break;
        default:
          break;
      }
    }
    if (space) Space();
    CopyToken(p, end_, w_, limit_);
    // Closing marks take the run they close: after Chinese text they are
    // its punctuation in ASCII ("好..."), after a Latin word its own
    // ("Justin:").
    if (start == Start::kClosing && (edge == Edge::kHan || edge == Edge::kWide)) written = edge;
    if (start == Start::kClosing && (edge == Edge::kWord || edge == Edge::kRunEnd)) written = Edge::kRunEnd;
    Remember(token, p, written != Edge::kNone ? written : Edge::kLazy, glue_right);
    return p;
  }

  // Writes an ASCII mark glued to what stands before it.
  void Ascii(char c, const char* token, Edge edge, bool glue_next) {
    *w_++ = c;
    Remember(token, token + 1, edge, glue_next);
  }

  // Writes a dictionary form; wide forms take no spaces.
  void Form(const std::string& form, const char* token) {
    Room(form.size() + static_cast<std::size_t>(end_ - p_));
    std::memcpy(w_, form.data(), form.size());
    w_ += form.size();
    Remember(token, token + 1, Edge::kWide, false);
  }

  void Mark(int mark, const char* token) {
    next_state_ = -1;
    const bool after_open_quote = after_open_quote_;
    after_open_quote_ = false;
    if (after_open_quote && mark != kDoubleQuote && mark != kSingleQuote && HasNext()) {
      // A mark quoted on its own is the character itself: “.”, “?”; a dot
      // before a word there begins a name: “.so”.
      if (IsToken(next_, next_end_, '"') || IsToken(next_, next_end_, '\'')) {
        return Ascii(kMarks[mark], token, Edge::kRunEnd, false);
      }
      if (mark == kPeriod && IsAsciiLetter(*next_)) return Ascii('.', token, Edge::kNone, true);
    }
    switch (mark) {
      case kComma:
        // Between two Latin words a comma lists them in ASCII: "a, b, c".
        if (PreviousIsWord() && !glue_next_ && NextStartsWord()) return Ascii(',', token, Edge::kRunEnd, false);
        return Form(forms_.first[mark], token);
      case kPeriod:
        // After a section or version number that begins a title: "2.7.3. 调整";
        // one that ends the line ends a sentence.
        if (!glue_next_ && previous_ != nullptr && IsDottedNumber(previous_, previous_end_) && HasNext()) {
          return Ascii('.', token, Edge::kRunEnd, false);
        }
        return Form(forms_.first[mark], token);
      case kOpenParen:
        return OpenParen(token, CurrentEdge());
      case kCloseParen:
        return CloseParen(token);
      case kDoubleQuote:
        return Quote(mark, token);
      case kSingleQuote:
        if (PreviousIsWord() && !glue_next_ && IsAsciiLetter(previous_end_[-1]) && HasNext() &&
            IsEnglishEnding(next_, next_end_)) {
          return Ascii('\'', token, Edge::kNone, true);  // Faraday's
        }
        return Quote(mark, token);
      default:
        return Form(forms_.first[mark], token);
    }
  }

  void OpenParen(const char* token, Edge edge) {
    bool ascii = false;
    bool glue_left = false;
    if (PreviousIsWord() && !glue_next_ && HasNext()) {
      const char* after;
      const char* after_end;
      if (IsToken(next_, next_end_, ')')) {
        ascii = glue_left = true;  // ps()
      } else if (IsManualSection(next_, next_end_) && PeekToken(next_end_, end_, &after, &after_end) &&
                 IsToken(after, after_end, ')')) {
        ascii = glue_left = true;  // ed(1)
      }
    }
    // After a Latin word, a bracket of Latin text only is English: "P (Permutation)";
    // after Chinese text it takes the dictionary's form.
    if (!ascii) ascii = PreviousIsWord() && !glue_next_ && brackets_.HoldsLatinOnly(p_);
    if (ascii && depth_ < 64) ascii_parens_ |= std::uint64_t{1} << depth_;
    ++depth_;
    if (!ascii) return Form(forms_.first[kOpenParen], token);
    // "P (Permutation)": spaced from a Latin word as in English.
    if (!glue_left && (edge == Edge::kWord || edge == Edge::kRunEnd)) Space();
    Ascii('(', token, Edge::kNone, true);
  }

  void CloseParen(const char* token) {
    bool ascii = false;
    if (depth_ > 0) {
      --depth_;
      if (depth_ < 64) {
        ascii = (ascii_parens_ >> depth_ & 1) != 0;
        ascii_parens_ &= ~(std::uint64_t{1} << depth_);
      }
    }
    if (!ascii) return Form(forms_.first[kCloseParen], token);
    Ascii(')', token, Edge::kRunEnd, false);
  }

  // Quotation marks pair within the line; the line's last one after a
  // sentence end closes, its opening having been on an earlier line.
  void Quote(int mark, const char* token) {
    std::uint64_t& count = segment_marks_.count[mark];
    bool closes = count++ % 2 == 1;
    if (!closes && !HasNext() && previous_ != nullptr) closes = EndsSentence(previous_, previous_end_);
    Form(closes ? forms_.second[mark] : forms_.first[mark], token);
    after_open_quote_ = !closes;
  }

  const MixedForms& forms_;
  const char* const begin_;
  const char* const end_;
  std::string& out_;
  const ScanKernels* const scans_;
  char* w_;
  const char* limit_;

  const char* p_ = nullptr;  // where the line goes on after the current mark
  const char* next_ = nullptr;
  const char* next_end_ = nullptr;
  int next_state_ = -1;  // -1 not looked for, 0 none, 1 found

  const char* previous_ = nullptr;  // the previous token, in the input
  const char* previous_end_ = nullptr;
  Edge previous_edge_ = Edge::kNone;
  bool glue_next_ = false;  // the previous token takes what follows
  bool after_open_quote_ = false;

  // Bit d: the bracket open at depth d is ASCII; the bits from depth_ up
  // are clear.
  std::uint64_t ascii_parens_ = 0;
  std::uint64_t depth_ = 0;
  BracketScan brackets_;
  // The forms Segment's kernel writes (the rest stop it), and the counts
  // of quotes, which Quote shares.
  ZhMarks segment_marks_;
};

}  // namespace

void AppendChineseMixedLine(const MixedForms& forms, const char* begin, const char* end, std::string& out,
                            const ScanKernels* scans, const char* look, [[maybe_unused]] RangeRecord* record) {
  if (IsSpaces(begin, end) || IsMarkup(begin, end)) {
    out.append(begin, end);
    return;
  }
  AppendChineseMixedTokens(forms, begin, end, out, scans, look);
}

void AppendChineseMixedTokens(const MixedForms& forms, const char* begin, const char* end, std::string& out,
                              const ScanKernels* scans, const char* look, [[maybe_unused]] RangeRecord* record) {
  const char* last = end;
  if ((scans != nullptr && look == end) ||
      IsChineseOnly(begin, scans != nullptr && look != nullptr ? look : begin, end, &last, scans)) {
    // Nothing for the mixed rules to do: the line is the Chinese pass's,
    // but for a last quote after a sentence end, which closes.
    AppendZh(ArrayForms{forms.first, forms.second}, begin, last, out, scans);
    if (last != end) {
      const int mark = kMarkTable[static_cast<unsigned char>(*last)];
      const char* before_end = last;
      while (before_end != begin && before_end[-1] == ' ') --before_end;
      const char* const before = TokenStart(begin, before_end);
      const bool closes = CountQuotes(begin, last, *last) % 2 == 1 || (before != before_end && EndsSentence(before, before_end));
      out += closes ? forms.second[mark] : forms.first[mark];
    }
    return;
  }
  MixedLine(forms, begin, end, out, scans).Run();
}

const char* FindMixedLineEnd(const char* block, const char* begin, const char* end, const ScanKernels& scans,
                             const char** look, bool* escapes) {
  // The bytes that ask by their place are judged once the line's end is
  // known: the search goes on past them, and the judging starts at the
  // first.
  bool escape = false;
  *look = scans.find_mixed(block, begin, end);
  const char* q = *look;
  while (q != end && AsksByPlace(static_cast<unsigned char>(*q))) {
    escape = escape || *q == '&' || *q == '@';
    q = scans.find_mixed(block, q + 1, end);
  }
  if (escapes != nullptr) *escapes = escape;
  if (q == end || *q == '\n') return q;
  *look = q;  // a byte that asks for the rules
  if (escapes != nullptr) {
    // The rest of the line, searched for its end and an escape at once.
    q = scans.find_line_escape(block, q, end);
    if (q == end || *q == '\n') return q;
    *escapes = true;
  }
  const void* feed = std::memchr(q, '\n', static_cast<std::size_t>(end - q));
  return feed != nullptr ? static_cast<const char*>(feed) : end;
}

}  // namespace decoder_detokenizer
