#include "detokenizer.h"

#include <algorithm>
#include <cerrno>
#include <array>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <new>
#include <string_view>
#include <vector>

namespace decoder_detokenizer {

using basic_method::AppendDouble;
using basic_method::Fail;
using basic_method::kMaxConfigLine;
using basic_method::LineReader;
using basic_method::LineTooLong;
using basic_method::RemoveLineBreaks;

namespace {

bool IsAsciiLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// Writes "\r  Processed N lines. [Time:T s speed=Ssent/s]   " to standard
// error; the closing form adds the line end and "  Done!".
void WriteProgress(std::uint64_t n, std::clock_t start, bool closing) {
  const double seconds = static_cast<double>(std::clock() - start) / 1000000.0;
  std::string line = "\r  Processed ";
  line += std::to_string(n);
  line += " lines. [Time:";
  AppendDouble(line, seconds);
  line += " s speed=";
  AppendDouble(line, static_cast<double>(n) / seconds);
  line += "sent/s]   ";
  if (closing) line += "\n  Done!\n\n";
  std::cerr.write(line.data(), static_cast<std::streamsize>(line.size()));
  std::cerr.flush();
}

// Stores up to max of the non-empty runs of bytes between separators in
// [begin, end) into fields and returns how many runs there are, counting
// one past max at most: splitting stops as soon as the count is known to
// exceed max.
std::size_t SplitInto(const char* begin, const char* end, char separator,
                      std::string_view* fields, std::size_t max) {
  std::size_t count = 0;
  const char* p = begin;
  while (p != end) {
    if (*p == separator) {
      ++p;
      continue;
    }
    const char* start = p;
    while (p != end && *p != separator) ++p;
    if (count == max) return max + 1;
    fields[count++] = std::string_view(start, static_cast<std::size_t>(p - start));
  }
  return count;
}

// --- line guards and cleaning on byte ranges

bool IsSpaces(const char* begin, const char* end) {
  for (const char* p = begin; p != end; ++p) {
    if (*p != ' ') return false;
  }
  return true;
}

bool IsMarkup(const char* begin, const char* end) {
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
char* Extend(std::string& out, std::size_t n) {
  const std::size_t size = out.size();
  out.resize(size + n);
  return &out[size];
}

void Shrink(std::string& out, const char* end) {
  out.resize(static_cast<std::size_t>(end - out.data()));
}

// Copies the token at p (the bytes up to the next space or end) to w and
// advances both past it. Eight bytes are tested and copied at a time while
// both sides have room; w may be written up to eight bytes ahead, so the
// caller's buffer must reach limit.
inline void CopyToken(const char*& p, const char* end, char*& w, const char* limit) {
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

// --- the Chinese pass

// Index of each of the nine mark tokens of the Chinese pass, -1 for other
// bytes.
constexpr int kMarkCount = 9;
constexpr int kDoubleQuote = 7;
constexpr int kSingleQuote = 8;
constexpr char kMarks[kMarkCount] = {',', '.', '?', '!', ';', '(', ')', '"', '\''};

constexpr std::array<signed char, 256> MakeMarkTable() {
  std::array<signed char, 256> table{};
  for (auto& entry : table) entry = -1;
  for (int k = 0; k < kMarkCount; ++k) {
    table[static_cast<unsigned char>(kMarks[k])] = static_cast<signed char>(k);
  }
  return table;
}

constexpr std::array<signed char, 256> kMarkTable = MakeMarkTable();

// The dictionary forms of the nine marks, each looked up once, when it is
// first needed, so that tokens need no string-keyed lookup. A missing key
// gives empty forms.
class ZhMarkForms {
 public:
  explicit ZhMarkForms(const PunctuationMap& punctuation) : punctuation_(punctuation) {}
  ZhMarkForms(const ZhMarkForms&) = delete;
  ZhMarkForms& operator=(const ZhMarkForms&) = delete;

  const std::string& First(int k) const { return Forms(k).first; }
  const std::string& Second(int k) const { return Forms(k).second; }

 private:
  const std::pair<std::string, std::string>& Forms(int k) const {
    if (forms_[k] == nullptr) {
      const auto it = punctuation_.punct_map_.find(std::string(1, kMarks[k]));
      forms_[k] = it == punctuation_.punct_map_.end() ? &empty_ : &it->second;
    }
    return *forms_[k];
  }

  const PunctuationMap& punctuation_;
  const std::pair<std::string, std::string> empty_;
  mutable const std::pair<std::string, std::string>* forms_[kMarkCount] = {};
};

// Appends the Chinese running text of the tokens in [begin, end) to out in
// one pass: tokens are found and copied in place.
template <typename Forms>
void AppendZh(const Forms& forms, const char* begin, const char* end, std::string& out) {
  // Ordinary tokens and the spaces between them never take more bytes than
  // the input they come from; only a dictionary form can, so room is checked
  // when one is written.
  char* w = Extend(out, static_cast<std::size_t>(end - begin));
  const char* limit = out.data() + out.size();
  std::uint64_t double_quotes = 0;
  std::uint64_t single_quotes = 0;
  bool previous_ends_in_letter = false;
  const char* p = begin;
  while (p != end) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    const int mark = p + 1 == end || p[1] == ' ' ? kMarkTable[static_cast<unsigned char>(*p)] : -1;
    if (mark < 0) {
      if (previous_ends_in_letter && IsAsciiLetter(*p)) *w++ = ' ';
      CopyToken(p, end, w, limit);
      previous_ends_in_letter = IsAsciiLetter(p[-1]);
      continue;
    }
    const std::string* form = &forms.First(mark);
    if (mark == kDoubleQuote) {
      if (double_quotes++ % 2 == 1) form = &forms.Second(mark);
    } else if (mark == kSingleQuote) {
      if (single_quotes++ % 2 == 1) form = &forms.Second(mark);
    }
    ++p;
    const std::size_t needed = form->size() + static_cast<std::size_t>(end - p);
    if (static_cast<std::size_t>(limit - w) < needed) {
      // Half the line's length to spare, so that a line of many marks
      // resizes a few times, not once per mark.
      const std::size_t at = static_cast<std::size_t>(w - out.data());
      out.resize(at + needed + static_cast<std::size_t>(end - begin) / 2);
      w = &out[at];
      limit = out.data() + out.size();
    }
    std::memcpy(w, form->data(), form->size());
    w += form->size();
    previous_ends_in_letter = false;
  }
  Shrink(out, w);
}

// The Chinese line steps after the removal of line breaks, appended to out.
template <typename Forms>
void AppendChineseLine(const Forms& forms, const char* begin, const char* end, std::string& out) {
  if (IsSpaces(begin, end) || IsMarkup(begin, end)) {
    out.append(begin, end);
  } else {
    AppendZh(forms, begin, end, out);
  }
}

// --- the English pass

// Token classes of the English pass, as bits per byte. The sets are
// disjoint, so a token belongs to at most one run class.
enum : unsigned char { kLeft = 1, kRight = 2, kQuote = 4, kHyphen = 8, kAllRuns = 15 };

constexpr std::array<unsigned char, 256> MakeClassTable() {
  std::array<unsigned char, 256> table{};
  for (const char c : {'$', '(', '[', '{'}) table[static_cast<unsigned char>(c)] = kLeft;
  for (const char c : {'!', '%', ')', ',', '.', ':', ';', '?', '\\', ']', '}'}) {
    table[static_cast<unsigned char>(c)] = kRight;
  }
  table[static_cast<unsigned char>('"')] = kQuote;
  table[static_cast<unsigned char>('\'')] = kQuote;
  table[static_cast<unsigned char>('-')] = kHyphen;
  table[static_cast<unsigned char>('/')] = kHyphen;
  return table;
}

constexpr std::array<unsigned char, 256> kClassTable = MakeClassTable();

// The run classes that every byte of token belongs to (all for the empty one).
unsigned char RunClasses(std::string_view token) {
  unsigned char classes = kAllRuns;
  for (const char c : token) {
    classes &= kClassTable[static_cast<unsigned char>(c)];
    if (classes == 0) break;
  }
  return classes;
}

bool IsAbbreviation(std::string_view token) {
  return token.size() >= 2 && token[0] == '\'' && IsAsciiLetter(token[1]);
}

// Appends the English running text of the tokens in [begin, end) to out.
// The result starts with a space when the first token is placed after the
// separator, and never ends with one.
void AppendEn(const char* begin, const char* end, std::string& out) {
  // Every space written but the first stands for at least one input space,
  // so the result takes at most one byte more than the input.
  char* w = Extend(out, static_cast<std::size_t>(end - begin) + 1);
  bool pending_space = true;
  bool has_previous = false;
  char previous_last = 0;
  // Each distinct quotation-mark token pairs on its own; the two usual ones
  // get plain counters, the rest a map.
  std::uint64_t single_quotes = 0;
  std::uint64_t double_quotes = 0;
  std::map<std::string, std::uint64_t, std::less<>> other_quotes;

  const char* p = begin;
  while (p != end) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    // The token is copied while it is classified, one byte after w, where
    // it stays when a space goes before it and moves back by one otherwise.
    const char* start = p;
    char* t = w + 1;
    unsigned char classes = kAllRuns;
    while (p != end && *p != ' ') {
      const char c = *p++;
      classes &= kClassTable[static_cast<unsigned char>(c)];
      *t++ = c;
    }
    const std::string_view token(start, static_cast<std::size_t>(p - start));

    bool space_before = false;
    if (classes & kLeft) {
      space_before = pending_space;
      pending_space = false;
    } else if (classes & (kRight | kHyphen)) {
      pending_space = (classes & kRight) != 0;
    } else if (has_previous && IsAbbreviation(token) &&
               (IsAsciiLetter(previous_last) || IsAsciiDigit(previous_last))) {
      pending_space = true;
    } else if (classes & kQuote) {
      std::uint64_t* count;
      if (token == "'") {
        count = &single_quotes;
      } else if (token == "\"") {
        count = &double_quotes;
      } else {
        auto it = other_quotes.find(token);
        if (it == other_quotes.end()) it = other_quotes.emplace(std::string(token), 0).first;
        count = &it->second;
      }
      if (*count % 2 == 1) {  // closes
        pending_space = true;
        ++*count;
      } else if (token == "'" && has_previous && previous_last == 's') {
        pending_space = true;  // a possessive, not counted
      } else {  // opens
        space_before = pending_space;
        pending_space = false;
        ++*count;
      }
    } else {
      space_before = pending_space;
      pending_space = true;
    }
    if (space_before) {
      *w = ' ';
      w = t;
    } else {
      std::memmove(w, w + 1, token.size());
      w = t - 1;
    }
    has_previous = true;
    previous_last = token.back();
  }
  Shrink(out, w);
}

struct Escape {
  std::string_view sequence;
  char replacement;
};

// The sequences that start with "&", in the order they are replaced; "&amp;"
// comes last and is handled apart.
constexpr Escape kAmpersandEscapes[] = {
    {"&bar;", '|'}, {"&lt;", '<'},    {"&gt;", '>'},    {"&bra;", '['}, {"&ket;", ']'},
    {"&quot;", '"'}, {"&apos;", '\''}, {"&#91;", '['}, {"&#93;", ']'},
};

// The first "&" or "@" in [p, end), or end: one pass, eight bytes at a time.
char* FindAmpersandOrAt(char* p, char* end) {
  while (end - p >= 8) {
    std::uint64_t bytes;
    std::memcpy(&bytes, p, 8);
    const std::uint64_t found = FlagBytes(bytes, '&') | FlagBytes(bytes, '@');
    if (found != 0) return p + (__builtin_ctzll(found) >> 3);
    p += 8;
  }
  while (p != end && *p != '&' && *p != '@') ++p;
  return p;
}

// Replaces " @-@ " by "-" and each sequence of table that starts at an
// "&" by its character, in [begin, end) in place, in one pass; returns the
// new end. With nested_amp, "&amp;" is apart from the table and swallows
// the "amp;"s that follow it ("&amp;amp;" gives "&"); without it, each
// sequence is undone once.
char* ReplaceInPlace(char* begin, char* end, const Escape* table, std::size_t count, bool nested_amp) {
  // Only "&" and the "@" of " @-@ " can start a replacement; the bytes in
  // between are moved in bulk, and not at all before the first replacement.
  char* r = begin;  // read position
  char* w = begin;  // write position; w <= r, the text only shrinks
  const auto copy_to = [&](char* to) {
    if (w != r) std::memmove(w, r, static_cast<std::size_t>(to - r));
    w += to - r;
    r = to;
  };
  const auto matches = [&](const char* at, std::string_view word) {
    return static_cast<std::size_t>(end - at) >= word.size() &&
           std::memcmp(at, word.data(), word.size()) == 0;
  };
  for (char* c = FindAmpersandOrAt(begin, end); c != end; c = FindAmpersandOrAt(c, end)) {
    if (*c == '@') {
      // The space before "@" must not have been consumed by a replacement.
      if (c > r && c[-1] == ' ' && matches(c, "@-@ ")) {
        copy_to(c - 1);
        *w++ = '-';
        r = c + 4;
        c = r;
      } else {
        ++c;
      }
      continue;
    }
    copy_to(c);
    if (nested_amp && matches(c, "&amp;")) {
      *w++ = '&';
      r = c + 5;
      while (matches(r, "amp;")) r += 4;
    } else {
      for (std::size_t k = 0; k < count; ++k) {
        if (matches(c, table[k].sequence)) {
          *w++ = table[k].replacement;
          r = c + table[k].sequence.size();
          break;
        }
      }
    }
    if (r == c) {  // a lone "&" stays
      *w++ = '&';
      ++r;
    }
    c = r;
  }
  copy_to(end);
  return w;
}

// The escapes of the classic English pass. One pass gives the same text as
// replacing each sequence over the whole text in turn: no two sequences can
// overlap, and no replacement byte can be part of a later sequence, except
// the "&" of "&amp;", after which a following "amp;" collapses too.
char* ReplaceEscapes(char* begin, char* end) {
  return ReplaceInPlace(begin, end, kAmpersandEscapes, std::size(kAmpersandEscapes), true);
}

// The English line steps on a line of input, appended to out.
void AppendEnglishLine(char* begin, char* end, std::string& out) {
  end = RemoveLineBreaks(begin, end);
  if (IsSpaces(begin, end) || IsMarkup(begin, end)) {
    out.append(begin, end);
    return;
  }
  end = ReplaceEscapes(begin, end);
  const std::size_t start = out.size();
  if (IsSpaces(begin, end)) {
    out.append(begin, end);
  } else {
    AppendEn(begin, end, out);
  }
  // Trailing, then leading spaces go.
  const std::size_t last = out.find_last_not_of(' ');
  out.resize(last == std::string::npos || last < start ? start : last + 1);
  const std::size_t first = out.find_first_not_of(' ', start);
  if (first != std::string::npos && first > start) out.erase(start, first - start);
}

// --- English as the common tokenizers write it

// Undoes a tokenizer's escapes in [begin, end) in place and returns the new
// end: " @-@ " (a hyphen inside a word) becomes "-", and each of the
// character references below becomes its character once, left to right,
// as the tokenizer escaped it: "&amp;quot;" is the text "&quot;".
char* UnescapeTokenized(char* begin, char* end) {
  static constexpr Escape kReferences[] = {
      {"&amp;", '&'},  {"&lt;", '<'},  {"&gt;", '>'},   {"&quot;", '"'}, {"&apos;", '\''}, {"&#91;", '['},
      {"&#93;", ']'},  {"&#124;", '|'}, {"&bar;", '|'}, {"&bra;", '['},  {"&ket;", ']'},
  };
  return ReplaceInPlace(begin, end, kReferences, std::size(kReferences), false);
}

// The code point of the UTF-8 sequence at p, of *length bytes; a byte that
// starts no sequence counts as one code point of its own value.
std::uint32_t CodePointAt(const char* p, const char* end, int* length) {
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
std::uint32_t LastCodePoint(const char* begin, const char* end) {
  const char* p = end - 1;
  for (int back = 0; back < 3 && p > begin && (static_cast<unsigned char>(*p) & 0xC0) == 0x80; ++back) --p;
  int length;
  const std::uint32_t c = CodePointAt(p, end, &length);
  return p + length == end ? c : static_cast<unsigned char>(end[-1]);
}

// Chinese and Japanese characters, and full-width forms: the writing that
// puts no space between words, which a tokenizer may cut one by one.
bool IsCjk(std::uint32_t c) {
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF);
}

// Punctuation that closes what stands before it: ", . ; : ! ? % ) ] }" and
// the ellipsis, degree and per mille signs, alone or in runs ("...", "?!").
bool IsClosingCodePoint(std::uint32_t c) {
  switch (c) {
    case ',': case '.': case ';': case ':': case '!': case '?': case '%': case ')': case ']': case '}':
    case 0x2026: case 0x00B0: case 0x2030:
      return true;
    default:
      return false;
  }
}

// Whether [begin, end) is made of closing punctuation only.
bool IsClosing(const char* begin, const char* end) {
  for (const char* p = begin; p != end;) {
    int length;
    if (!IsClosingCodePoint(CodePointAt(p, end, &length))) return false;
    p += length;
  }
  return true;
}

// One to three ASCII capitals, as in "US", "R" or "AT" before "$" or "&".
bool IsShortCapitals(const char* begin, const char* end) {
  const std::ptrdiff_t n = end - begin;
  if (n < 1 || n > 3) return false;
  for (const char* p = begin; p != end; ++p) {
    if (*p < 'A' || *p > 'Z') return false;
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

// The token that starts at or after p, as [*begin, *end); false when there
// is none.
bool PeekToken(const char* p, const char* end, const char** begin, const char** token_end) {
  while (p != end && *p == ' ') ++p;
  if (p == end) return false;
  const void* space = std::memchr(p, ' ', static_cast<std::size_t>(end - p));
  *begin = p;
  *token_end = space != nullptr ? static_cast<const char*>(space) : end;
  return true;
}

// What a token is to the original English style.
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
        default:
          return Original::kWord;
      }
    }
    if (IsClosingCodePoint(c)) return IsClosing(begin, begin + n) ? Original::kClosing : Original::kWord;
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
  if (IsClosingCodePoint(first) && IsClosing(begin, begin + n)) return Original::kClosing;
  if (IsReplacementRun(std::string_view(begin, n))) return Original::kJoiner;
  return Original::kWord;
}

// Appends the English running text of the tokens of [begin, end), as a
// tokenizer of English wrote them, to out.
void AppendEnglishOriginal(char* begin, char* end, std::string& out) {
  end = UnescapeTokenized(begin, end);
  // Tokens and single spaces between them take no more room than the
  // tokens and the separators they came with; the room past the end is for
  // CopyToken's eight-byte writes and the space slot of the first token.
  const std::size_t size = static_cast<std::size_t>(end - begin);
  char* const start = Extend(out, size + 9);
  const char* const limit = out.data() + out.size();
  char* w = start;
  bool glue_next = true;  // no space before the first token
  std::uint64_t double_quotes = 0;
  std::uint64_t single_quotes = 0;
  const char* previous = nullptr;  // the previous token, as written to out
  const char* previous_end = nullptr;
  const char* p = begin;
  while (p != end) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    // The token is copied while its end is found, one byte after w, where
    // it stays when a space goes before it and moves back by one otherwise.
    char* const token = w + 1;
    char* t = token;
    CopyToken(p, end, t, limit);
    std::size_t n = static_cast<std::size_t>(t - token);
    const Original kind = ClassifyOriginal(token, n);
    const bool has_previous = previous != nullptr;
    bool left = false;   // attaches to what stands before it
    bool right = false;  // what follows attaches to it
    switch (kind) {
      case Original::kWord:
      case Original::kBacktickWord:
        // Chinese or Japanese characters cut apart by the tokenizer.
        if (has_previous && static_cast<unsigned char>(previous_end[-1]) >= 0x80 &&
            static_cast<unsigned char>(token[0]) >= 0x80) {
          int length;
          left = IsCjk(LastCodePoint(previous, previous_end)) && IsCjk(CodePointAt(token, t, &length));
        }
        if (kind == Original::kBacktickWord) ++single_quotes;
        break;
      case Original::kClosing:
      case Original::kCloseQuote:
        left = true;
        break;
      case Original::kOpening:
        right = true;
        break;
      case Original::kDollar:
        right = true;
        left = has_previous && IsShortCapitals(previous, previous_end);  // US$, HK$
        break;
      case Original::kDoubleQuote: {
        // Pairs within the line; one with nothing after it but closing
        // punctuation closes, whatever its count: its opening was on an
        // earlier line.
        const char* next;
        const char* next_end;
        const bool closes = double_quotes % 2 == 1 || !PeekToken(p, end, &next, &next_end) ||
                            IsClosing(next, next_end);
        left = closes;
        right = !closes;
        ++double_quotes;
        break;
      }
      case Original::kApostrophe: {
        const char* next;
        const char* next_end;
        const bool has_next = PeekToken(p, end, &next, &next_end);
        if (has_next && next_end - next == 1 && *next == '\'') {
          // A closing '' that the tokenizer wrote as two apostrophes.
          *t++ = '\'';
          ++n;
          p = next_end;
          left = true;
        } else if (has_previous && previous_end[-1] == 's' && single_quotes % 2 == 0) {
          left = true;  // a plural possessive, as in "the boys' toys"; not a quote
        } else if (single_quotes % 2 == 0 && has_next) {
          right = true;
          ++single_quotes;
        } else {
          left = true;
          ++single_quotes;
        }
        break;
      }
      case Original::kOpenSingle:
        right = true;
        ++single_quotes;
        break;
      case Original::kCloseSingle:
        left = true;
        if (single_quotes % 2 == 1) ++single_quotes;
        break;
      case Original::kContraction:
        left = has_previous;  // 's, 're, n't, and French elisions: d 'être
        break;
      case Original::kJoiner:
        left = right = true;  // and/or; a closed em dash; a lost character
        break;
      case Original::kAmpersand: {
        const char* next;
        const char* next_end;
        left = right = has_previous && IsShortCapitals(previous, previous_end) &&
                       PeekToken(p, end, &next, &next_end) && IsShortCapitals(next, next_end);  // R&D
        break;
      }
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
  }
  Shrink(out, w);
}

// The steps of the line operation DetokenizerEnOriginal on a line of input,
// appended to out.
void AppendEnglishOriginalLine(char* begin, char* end, std::string& out) {
  end = RemoveLineBreaks(begin, end);
  if (IsSpaces(begin, end) || IsMarkup(begin, end)) {
    out.append(begin, end);
    return;
  }
  AppendEnglishOriginal(begin, end, out);
}

}  // namespace

namespace {

// What one line of a dictionary file did.
enum class DictionaryLine { kRead, kNulForm, kTooLong, kEnd };

// Reads the next line of a dictionary file and adds its entry to map: the
// file format's rules, shared by the loader that reports and the one that
// is quiet. A read error ends the file like its end, keeping what was read.
DictionaryLine AddDictionaryLine(LineReader& reader, PunctuationMap& map) {
  char* begin;
  char* end;
  const LineReader::Status status = reader.Next(begin, end);
  if (status == LineReader::kEnd || status == LineReader::kError) return DictionaryLine::kEnd;
  if (status == LineReader::kTooLong) return DictionaryLine::kTooLong;
  end = RemoveLineBreaks(begin, end);
  std::string_view fields[3];
  if (SplitInto(begin, end, '\t', fields, 3) != 3) return DictionaryLine::kRead;
  // A job result is a C string and would end at the NUL.
  if (fields[1].find('\0') != std::string_view::npos ||
      fields[2].find('\0') != std::string_view::npos) {
    return DictionaryLine::kNulForm;
  }
  const std::string key(fields[0]);
  map.punct_map_.emplace(key, std::make_pair(std::string(fields[1]), std::string(fields[2])));
  map.punct_set_.insert(key);
  return DictionaryLine::kRead;
}

std::string NulFormMessage(const std::string& path, std::uint64_t line) {
  return "ERROR: Line " + std::to_string(line) + " of \"" + path +
         "\" has a NUL byte in a form; the line is skipped.\n";
}

}  // namespace

int PunctuationMap::LoadPunctuation(const std::string& path) {
  const basic_method::ScopedFd fd(basic_method::OpenInputFd(path));
  if (!fd.valid()) Fail("ERROR: Can not open file \"" + path + "\".\n");
  std::cerr << "Loading Punct File\n"
            << "  >> From File: " << path << "\n"
            << std::flush;
  const std::clock_t start = std::clock();
  // No line may grow without bound: an endless file (a device, say) ends at
  // its first megabyte.
  LineReader reader(fd.get(), 64 << 10, kMaxConfigLine);
  std::uint64_t n = 0;
  for (DictionaryLine line; (line = AddDictionaryLine(reader, *this)) != DictionaryLine::kEnd;) {
    // Once the first line is handled a progress line stands open.
    const char* const open_line = n > 0 ? "\n" : "";
    if (line == DictionaryLine::kTooLong) Fail(open_line + LineTooLong(path, n + 1));
    if (line == DictionaryLine::kNulForm) {
      std::cerr << open_line << NulFormMessage(path, n + 1) << std::flush;
    }
    if (n % 10000 == 0) WriteProgress(n, start, false);
    ++n;
  }
  WriteProgress(n, start, true);
  return 1;
}

DictionaryLoad LoadPunctuationQuietly(const std::string& path, PunctuationMap& map) {
  DictionaryLoad load;
  const basic_method::ScopedFd fd(basic_method::OpenInputFd(path));
  if (!fd.valid()) {
    load.system_error = errno;
    load.error = path + ": " + std::strerror(errno);
    return load;
  }
  LineReader reader(fd.get(), 64 << 10, kMaxConfigLine);
  std::uint64_t n = 0;
  for (DictionaryLine line; (line = AddDictionaryLine(reader, map)) != DictionaryLine::kEnd;) {
    ++n;
    if (line == DictionaryLine::kTooLong) {
      load.error = path + ": line " + std::to_string(n) + " is longer than " +
                   std::to_string(kMaxConfigLine) + " bytes";
      return load;
    }
    if (line == DictionaryLine::kNulForm) {
      load.warnings += path + ": line " + std::to_string(n) +
                       " has a NUL byte in a form; the line is skipped\n";
    }
  }
  return load;
}

bool Detokenizer::isSpaces(const std::string& line) {
  return IsSpaces(line.data(), line.data() + line.size());
}

bool Detokenizer::isDefinedMark(const std::string& line) {
  return IsMarkup(line.data(), line.data() + line.size());
}

int Detokenizer::DetokenizerZh(const PunctuationMap& punctuation, const std::string& input,
                               std::string& output) {
  // Clearing output would clear an input that is the same string.
  if (&input == &output) return DetokenizerZh(punctuation, std::string(input), output);
  output.clear();
  // The forms are built from the dictionary on each call, so a changed dictionary takes effect
  // with the next line.
  const ZhMarkForms forms(punctuation);
  if (std::memchr(input.data(), '\r', input.size()) == nullptr &&
      std::memchr(input.data(), '\n', input.size()) == nullptr) {  // no copy to clean
    AppendChineseLine(forms, input.data(), input.data() + input.size(), output);
  } else {
    std::string line = input;
    char* begin = &line[0];
    // The returned pointer ends the range to convert, so line need not be resized: of the 4 bytes
    // of "a\r\nb" only "ab" is passed on.
    AppendChineseLine(forms, begin, RemoveLineBreaks(begin, begin + line.size()), output);
  }
  return 1;
}

int Detokenizer::DetokenZhStart(const PunctuationMap& punctuation, std::string& text) {
  if (isSpaces(text)) return 1;  // no tokens: left as it is
  std::string result;
  // The pass reads text while it appends, so the result grows in a separate string and replaces
  // text only when complete.
  AppendZh(ZhMarkForms(punctuation), text.data(), text.data() + text.size(), result);
  text.swap(result);
  return 1;
}

bool Detokenizer::isLeftDelimiter(const std::string& token) {
  // RunClasses gives one bit per class that holds for the whole token, and the four run tests each
  // pick out one. A token mixing classes, such as "()", is neither left nor right.
  return RunClasses(token) & kLeft;
}

bool Detokenizer::isRightDelimiter(const std::string& token) {
  return RunClasses(token) & kRight;
}

bool Detokenizer::isQuotMarks(const std::string& token) {
  return RunClasses(token) & kQuote;
}

bool Detokenizer::isHyphen(const std::string& token) {
  return RunClasses(token) & kHyphen;
}

bool Detokenizer::isAbbreviation(const std::string& token) {
  return IsAbbreviation(token);
}

bool Detokenizer::isAlphaAndNumber(char c) {
  return IsAsciiLetter(c) || IsAsciiDigit(c);
}

int Detokenizer::ReplaceSpecChars(std::string& text) {
  if (text.empty()) return 1;
  char* begin = &text[0];
  // Each escape is longer than what replaces it, so the work fits in the string's own bytes and
  // only the size has to drop: "a&amp;b" goes from 7 bytes to 3.
  text.resize(static_cast<std::size_t>(ReplaceEscapes(begin, begin + text.size()) - begin));
  return 1;
}

int Detokenizer::DetokenizerEn(const std::string& input, std::string& output) {
  // The copy must be made before output is cleared, since input may be the same string. For an
  // empty line, &line[0] is the terminator and the range is empty.
  std::string line = input;
  output.clear();
  AppendEnglishLine(&line[0], &line[0] + line.size(), output);
  return 1;
}

int Detokenizer::DetokenizerEnOriginal(const std::string& input, std::string& output) {
  std::string line = input;  // a copy to work in, also when input is output
  output.clear();
  AppendEnglishOriginalLine(&line[0], &line[0] + line.size(), output);
  return 1;
}

// Works on text whose escapes are already resolved, since DetokenizerEn undoes them before this
// step; a caller starting from raw tokens runs ReplaceSpecChars first.
int Detokenizer::DetokenEnStart(std::string& text) {
  if (isSpaces(text)) return 1;  // no tokens: left as it is
  std::string result;
  AppendEn(text.data(), text.data() + text.size(), result);
  // The swap hands over the finished result without copying it, and the old bytes go away with the
  // local string.
  text.swap(result);
  return 1;
}

namespace {

// Runs the pass over every line of the configured input
// into the output, reporting progress every period lines. Output collects in
// one large buffer between writes.
int RunBatch(Detokenizer& d, const ParameterMap& params, std::uint64_t period,
             const LinePass& pass) {
  d.CheckFilesInConf(params);
  d.PrintConfig();
  const basic_method::ScopedFd in(basic_method::OpenInputFd(d.input_file_));
  if (!in.valid()) Fail("ERROR: Can not open file \"" + d.input_file_ + "\".\n");
  std::cerr << "Loading Inputted File\n"
            << "  >> From File: " << d.input_file_ << "\n"
            << std::flush;
  if (basic_method::IsSameFile(d.input_file_, d.output_file_)) {
    Fail("ERROR: The output file \"" + d.output_file_ + "\" is the input file \"" +
         d.input_file_ + "\"; it would be emptied before it is read.\n");
  }
  std::ofstream out(d.output_file_, std::ios::out | std::ios::trunc | std::ios::binary);
  if (!out.is_open()) Fail("ERROR: Can not open file \"" + d.output_file_ + "\".\n");

  constexpr std::size_t kFlushSize = 1 << 20;
  std::string buffer;
  buffer.reserve(2 * kFlushSize);
  std::uint64_t n = 0;
  // A progress line has no line end yet once the first line is handled.
  const auto open_line = [&] { return n > 0 ? "\n" : ""; };
  const auto write_failed = [&] {
    Fail(open_line() + ("ERROR: Can not write file \"" + d.output_file_ + "\".\n"));
  };
  const auto write = [&] {
    out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    buffer.clear();
    if (!out) write_failed();
  };
  // What was done before a failure is written out first, then the run ends.
  const auto fail_after_writing = [&](const std::string& message) {
    write();
    out.close();
    Fail(open_line() + message);
  };

  const std::clock_t start = std::clock();
  LineReader reader(in.get());
  char* begin;
  char* end;
  for (;;) {
    const std::size_t done = buffer.size();
    LineReader::Status status = LineReader::kEnd;
    try {
      status = reader.Next(begin, end);
      if (status == LineReader::kLine) {
        pass.AppendLine(begin, end, buffer);
        buffer += '\n';
      }
    } catch (const std::bad_alloc&) {
      buffer.resize(done);  // the line that did not fit is not written in part
      fail_after_writing("ERROR: Out of memory at line " + std::to_string(n + 1) + " of \"" +
                         d.input_file_ + "\".\n");
    }
    if (status == LineReader::kError) {
      fail_after_writing("ERROR: Can not read file \"" + d.input_file_ + "\": " +
                         std::strerror(reader.error()) + ".\n");
    }
    if (status != LineReader::kLine) break;
    if (buffer.size() >= kFlushSize) write();
    if (n % period == 0) WriteProgress(n, start, false);
    ++n;
  }
  write();
  out.close();
  if (out.fail()) write_failed();
  WriteProgress(n, start, true);
  return 1;
}

}  // namespace

int Detokenizer::DetokenizerEn(const ParameterMap& params) {
  return RunBatch(*this, params, 5000, LinePass::English());
}

int Detokenizer::DetokenizerZh(const ParameterMap& params, const PunctuationMap& punctuation) {
  return RunBatch(*this, params, 10000, LinePass::Chinese(punctuation));
}

LinePass LinePass::Chinese(const PunctuationMap& dictionary) {
  LinePass pass(Kind::kChinese);
  for (int k = 0; k < kMarkCount; ++k) {
    const auto it = dictionary.punct_map_.find(std::string(1, kMarks[k]));
    if (it != dictionary.punct_map_.end()) {
      pass.first_[k] = it->second.first;
      pass.second_[k] = it->second.second;
    }
  }
  return pass;
}

LinePass LinePass::English() { return LinePass(Kind::kEnglish); }

LinePass LinePass::EnglishOriginal() { return LinePass(Kind::kEnglishOriginal); }

void LinePass::AppendLine(char* begin, char* end, std::string& out) const {
  switch (kind_) {
    case Kind::kChinese:
      AppendChineseLine(*this, begin, RemoveLineBreaks(begin, end), out);
      break;
    case Kind::kEnglish:
      AppendEnglishLine(begin, end, out);
      break;
    case Kind::kEnglishOriginal:
      AppendEnglishOriginalLine(begin, end, out);
      break;
  }
}

std::uint64_t LinePass::AppendLines(char* begin, char* end, std::string& out) const {
  std::uint64_t lines = 0;
  while (begin != end) {
    char* feed = static_cast<char*>(std::memchr(begin, '\n', static_cast<std::size_t>(end - begin)));
    char* const line_end = feed != nullptr ? feed : end;
    AppendLine(begin, line_end, out);
    out += '\n';
    ++lines;
    begin = feed != nullptr ? feed + 1 : end;
  }
  return lines;
}

int Detokenizer::CheckFilesInConf(const ParameterMap& params) {
  const auto lang = params.find("-lang");
  lang_ = lang != params.end() && lang->second == "zh" ? "zh" : "en";
  CheckFileInConf(params, "-input");
  input_file_ = params.at("-input");
  const auto output = params.find("-output");
  output_file_ = output != params.end() ? output->second : input_file_ + ".detoken";
  return 1;
}

int Detokenizer::CheckFileInConf(const ParameterMap& params, const std::string& key) {
  const auto it = params.find(key);
  if (it == params.end()) {
    Fail("ERROR: Please add parameter \"" + key + "\" in your config file.\n");
  }
  if (!basic_method::ScopedFd(basic_method::OpenInputFd(it->second)).valid()) {
    Fail("ERROR: Please check the path of \"" + key + "\".\n");
  }
  return 1;
}

int Detokenizer::PrintConfig() {
  std::cerr << "Configuration:\n"
            << "    -lang    :  " << lang_ << "\n"
            << "    -input   :  " << input_file_ << "\n"
            << "    -output  :  " << output_file_ << "\n\n"
            << std::flush;
  return 1;
}

int Detokenizer::PrintDetokenizerLogo() {
  const std::string rule =
      "####### SMT ####### SMT ####### SMT ####### SMT ####### SMT #######\n";
  const std::string indent(45, ' ');
  std::cerr << rule
            << "# Detokenizer for Statistical Machine Translation" << std::string(17, ' ') << "#\n"
            << "#" << indent << "Version 0.0.1" << std::string(7, ' ') << "#\n"
            << "#" << indent << "Tembrolax/Vorn corp #\n"
            << rule << std::flush;
  return 1;
}

}  // namespace decoder_detokenizer
