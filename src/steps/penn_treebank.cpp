#include "steps/penn_treebank.h"

#include <cstring>
#include <string_view>

namespace decoder_detokenizer {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t'; }
bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameLetters(std::string_view token, std::string_view lower) {
  if (token.size() != lower.size()) return false;
  for (std::size_t i = 0; i < token.size(); ++i) {
    if (Lower(token[i]) != lower[i]) return false;
  }
  return true;
}

struct Replacement {
  std::string_view token;
  char text;
};

constexpr Replacement kWholeTokens[] = {
    {"``", '"'},    {"''", '"'},    {"`", '\''},    {"-LRB-", '('}, {"-RRB-", ')'}, {"-LSB-", '['},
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

}  // namespace

char* UndoPennTreebank(char* begin, char* end) {
  char* out = begin;
  // The last token written on this line, as it was written: [previous,
  // previous_end) of the output.
  char* previous = nullptr;
  char* previous_end = nullptr;
  for (char* in = begin; in < end;) {
    if (IsLineEnd(*in)) {
      *out++ = *in++;
      previous = nullptr;
      continue;
    }
    if (IsSpace(*in)) {
      *out++ = *in++;
      continue;
    }
    char* stop = in;
    while (stop < end && !IsSpace(*stop) && !IsLineEnd(*stop)) ++stop;
    const std::string_view token(in, static_cast<std::size_t>(stop - in));
    const std::string_view before =
        previous == nullptr ? std::string_view() : std::string_view(previous, static_cast<std::size_t>(previous_end - previous));
    // Only the spaces right after the previous token go: nothing else
    // was written since.
    if (previous != nullptr && Joins(before, token)) out = previous_end;
    char* const written = out;
    bool replaced = false;
    for (const Replacement& r : kWholeTokens) {
      if (token == r.token) {
        *out++ = r.text;
        replaced = true;
        break;
      }
    }
    if (!replaced) {
      for (char* c = in; c < stop; ++c) {
        if (*c == '\\' && c + 1 < stop && (c[1] == '/' || c[1] == '*')) ++c;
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

}  // namespace decoder_detokenizer
