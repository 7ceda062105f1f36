#include "steps/penn_treebank.h"

#include <cstring>
#include <string_view>

namespace decoder_detokenizer {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t'; }
bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether token is lower, but for the case of its letters; an apostrophe
// of lower may be written as the tokenizer escapes it, "&apos;".
bool SameLetters(std::string_view token, std::string_view lower) {
  constexpr std::string_view kApostrophe = "&apos;";
  std::size_t i = 0;
  for (const char c : lower) {
    if (c == '\'' && token.compare(i, kApostrophe.size(), kApostrophe) == 0) {
      i += kApostrophe.size();
    } else if (i < token.size() && Lower(token[i]) == c) {
      ++i;
    } else {
      return false;
    }
  }
  return i == token.size();
}

struct Replacement {
  std::string_view token;
  char text;
};

// With the tokenizer's default escaping, '' comes as &apos;&apos;.
constexpr Replacement kWholeTokens[] = {
    {"``", '"'},    {"''", '"'},    {"&apos;&apos;", '"'}, {"`", '\''},    {"-LRB-", '('}, {"-RRB-", ')'}, {"-LSB-", '['},
    {"-RSB-", ']'}, {"-LCB-", '{'}, {"-RCB-", '}'}, {"-lrb-", '('}, {"-rrb-", ')'}, {"-lsb-", '['},
    {"-rsb-", ']'}, {"-lcb-", '{'}, {"-rcb-", '}'},
};

// Second parts that join any word before them.
constexpr std::string_view kClitics[] = {"n't", "'s", "'m", "'re", "'ve", "'ll", "'d"};

// Words that the convention cuts in two, as (first, second) in lower case.
constexpr std::pair<std::string_view, std::string_view> kCutWords[] = {
    {"can", "not"}, {"gon", "na"},  {"wan", "na"},  {"got", "ta"},  {"gim", "me"},
    {"lem", "me"},  {"d", "'ye"},   {"more", "'n"}, {"'t", "is"},   {"'t", "was"},
};

bool Joins(std::string_view previous, std::string_view token) {
  if (previous.empty()) return false;
  for (const std::string_view clitic : kClitics) {
    if (SameLetters(token, clitic)) return true;
  }
  for (const auto& [first, second] : kCutWords) {
    if (SameLetters(previous, first) && SameLetters(token, second)) return true;
  }
  return false;
}

// The slash that the tokenizer writes between two words, "and @/@ or".
constexpr std::string_view kSplitSlash = "@/@";

// Whether the pass leaves the line [begin, end) as it is: blank, or markup
// ("<seg id=1>"), told as the pass tells them, without carriage returns.
bool IsLeftAsItIs(const char* begin, const char* end) {
  while (begin != end && *begin == '\r') ++begin;
  while (end != begin && end[-1] == '\r') --end;
  std::size_t bytes = 0;
  bool blank = true;
  for (const char* p = begin; p != end && (blank || bytes < 3); ++p) {
    if (*p == '\r') continue;
    ++bytes;
    blank = blank && *p == ' ';
  }
  return blank || (bytes >= 3 && *begin == '<' && end[-1] == '>');
}

// Where the step writes a byte's origin: nowhere, or into the origins of
// the text, which begins at base.
template <bool kKeep>
struct Origins {
  const char* base;
  std::uint32_t* origins;
  void Move(const char* to, const char* from) const {
    if constexpr (kKeep) origins[to - base] = origins[from - base];
  }
  void MoveRun(const char* to, const char* from, std::size_t n) const {
    if constexpr (kKeep) std::memmove(origins + (to - base), origins + (from - base), n * sizeof *origins);
  }
};

// UndoPennTreebank of one line [in, end), written at out (out <= in);
// returns the end of what it wrote.
template <bool kKeep>
char* UndoLine(char* in, char* end, char* out, Origins<kKeep> origins) {
  // The last token written on this line, as it was written: [previous,
  // previous_end) of the output.
  char* previous = nullptr;
  char* previous_end = nullptr;
  bool glue_next = false;  // after a split slash: the next token joins it
  while (in < end) {
    if (IsLineEnd(*in)) {
      origins.Move(out, in);
      *out++ = *in++;
      previous = nullptr;
      glue_next = false;
      continue;
    }
    if (IsSpace(*in)) {
      if (glue_next) {
        ++in;
      } else {
        origins.Move(out, in);
        *out++ = *in++;
      }
      continue;
    }
    char* stop = in;
    while (stop < end && !IsSpace(*stop) && !IsLineEnd(*stop)) ++stop;
    const std::string_view token(in, static_cast<std::size_t>(stop - in));
    const std::string_view before =
        previous == nullptr ? std::string_view() : std::string_view(previous, static_cast<std::size_t>(previous_end - previous));
    const bool split_slash = token == kSplitSlash;
    // Only the spaces right after the previous token go: nothing else
    // was written since.
    if (previous != nullptr && (split_slash || Joins(before, token))) out = previous_end;
    glue_next = false;
    char* const written = out;
    bool replaced = split_slash;
    if (split_slash) {
      origins.Move(out, in);
      *out++ = '/';
      glue_next = true;
    } else {
      for (const Replacement& r : kWholeTokens) {
        if (token == r.token) {
          origins.Move(out, in);
          *out++ = r.text;
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) {
      for (char* c = in; c < stop; ++c) {
        if (*c == '\\' && c + 1 < stop && (c[1] == '/' || c[1] == '*')) ++c;
        origins.Move(out, c);
        *out++ = *c;
      }
    }
    // A joined token extends the word it joined, so that "'t is" then
    // "n't" still sees the whole word.
    if (written != previous_end || previous == nullptr) previous = written;
    previous_end = out;
    in = stop;
  }
  return out;
}

template <bool kKeep>
char* UndoLines(char* begin, char* end, Origins<kKeep> origins) {
  char* out = begin;
  for (char* line = begin; line < end;) {
    char* const feed = static_cast<char*>(std::memchr(line, '\n', static_cast<std::size_t>(end - line)));
    char* const line_end = feed != nullptr ? feed : end;
    if (IsLeftAsItIs(line, line_end)) {
      origins.MoveRun(out, line, static_cast<std::size_t>(line_end - line));
      std::memmove(out, line, static_cast<std::size_t>(line_end - line));
      out += line_end - line;
    } else {
      out = UndoLine(line, line_end, out, origins);
    }
    if (feed == nullptr) break;
    origins.Move(out, feed);
    *out++ = '\n';
    line = feed + 1;
  }
  return out;
}

}  // namespace

char* UndoPennTreebank(char* begin, char* end, std::uint32_t* origins) {
  return origins != nullptr ? UndoLines<true>(begin, end, {begin, origins})
                            : UndoLines<false>(begin, end, {begin, nullptr});
}

}  // namespace decoder_detokenizer
