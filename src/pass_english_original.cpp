#include "pass_english_original.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "escapes.h"
#include "file_io.h"
#include "text_scan.h"

namespace decoder_detokenizer {

using basic_method::RemoveLineBreaks;

namespace {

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

}  // namespace

void AppendEnglishOriginalLine(char* begin, char* end, std::string& out) {
  end = RemoveLineBreaks(begin, end);
  if (IsSpaces(begin, end) || IsMarkup(begin, end)) {
    out.append(begin, end);
    return;
  }
  AppendEnglishOriginal(begin, end, out);
}

}  // namespace decoder_detokenizer
