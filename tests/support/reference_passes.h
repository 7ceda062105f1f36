// The passes as their rules read: token by token, with string-keyed lookups
// and a copy per step. Tests and fuzzers check the library's one-pass code
// against these.
#ifndef DETOKEN_TESTS_REFERENCE_PASSES_H_
#define DETOKEN_TESTS_REFERENCE_PASSES_H_

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "detoken/detokenizer.h"

namespace detoken_reference {

using decoder_detokenizer::Detokenizer;
using decoder_detokenizer::PunctuationMap;

// The replacement as its rows read: each sequence over the whole text in
// turn, searching again from the replacement byte.
inline std::string ReplaceRowByRow(std::string text) {
  const std::vector<std::pair<std::string, char>> rows = {
      {" @-@ ", '-'},  {"&bar;", '|'},  {"&lt;", '<'},  {"&gt;", '>'},
      {"&bra;", '['},  {"&ket;", ']'},  {"&quot;", '"'}, {"&apos;", '\''},
      {"&#91;", '['},  {"&#93;", ']'},  {"&amp;", '&'}};
  for (const auto& row : rows) {
    std::size_t p = 0;
    while ((p = text.find(row.first, p)) != std::string::npos) {
      text.replace(p, row.first.size(), 1, row.second);
    }
  }
  return text;
}

// A tokenizer's escapes undone as their rule reads, for the original
// English style and the language engine: " @-@ " left to right, each
// taking its spaces, then each character reference once.
inline std::string UnescapedOnce(const std::string& text) {
  std::string hyphens;
  for (std::size_t at = 0; at < text.size();) {
    if (text.compare(at, 5, " @-@ ") == 0) {
      hyphens += '-';
      at += 5;
    } else {
      hyphens += text[at++];
    }
  }
  static const std::pair<std::string_view, char> kReferences[] = {
      {"&amp;", '&'},  {"&lt;", '<'},   {"&gt;", '>'},   {"&quot;", '"'}, {"&apos;", '\''}, {"&#91;", '['},
      {"&#93;", ']'},  {"&#124;", '|'}, {"&bar;", '|'},  {"&bra;", '['},  {"&ket;", ']'}};
  std::string result;
  for (std::size_t at = 0; at < hyphens.size();) {
    bool replaced = false;
    for (const auto& [sequence, character] : kReferences) {
      if (hyphens.compare(at, sequence.size(), sequence) == 0) {
        result += character;
        at += sequence.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) result += hyphens[at++];
  }
  return result;
}

inline void EraseAll(std::string& text, char c) {
  std::size_t p = 0;
  while ((p = text.find(c, p)) != std::string::npos) text.erase(p, 1);
}

// The text without its carriage returns and line feeds, by erasing each.
inline std::string WithoutLineBreaks(std::string text) {
  EraseAll(text, '\r');
  EraseAll(text, '\n');
  return text;
}

inline bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

inline bool Guarded(const std::string& text) {
  return text.find_first_not_of(' ') == std::string::npos ||
         (text.size() >= 3 && text.front() == '<' && text.back() == '>');
}

inline std::string ReferenceZh(const PunctuationMap& punctuation, std::string text) {
  text = WithoutLineBreaks(text);
  if (Guarded(text)) return text;
  std::vector<std::string> tokens;
  Detokenizer().Split(text, ' ', tokens);
  const auto form = [&](const std::string& key, bool second) {
    const auto it = punctuation.punct_map_.find(key);
    if (it == punctuation.punct_map_.end()) return std::string();
    return second ? it->second.second : it->second.first;
  };
  std::string result;
  int double_quotes = 0;
  int single_quotes = 0;
  std::string previous;
  for (const std::string& token : tokens) {
    if (token == "," || token == "." || token == "?" || token == "!" || token == ";" ||
        token == "(" || token == ")") {
      result += form(token, false);
    } else if (token == "\"") {
      result += form(token, double_quotes++ % 2 == 1);
    } else if (token == "'") {
      result += form(token, single_quotes++ % 2 == 1);
    } else {
      if (!previous.empty() && IsLetter(previous.back()) && IsLetter(token.front())) result += ' ';
      result += token;
    }
    previous = token;
  }
  return result;
}

inline std::string ReferenceEn(std::string text) {
  Detokenizer d;
  text = WithoutLineBreaks(text);
  if (Guarded(text)) return text;
  d.ReplaceSpecChars(text);  // checked against its own row-by-row form elsewhere
  std::vector<std::string> tokens;
  d.Split(text, ' ', tokens);
  std::string result;
  std::string separator = " ";
  std::map<std::string, int> counters = {{"'", 0}, {"\"", 0}};
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::string& t = tokens[i];
    const char previous_last = i > 0 ? tokens[i - 1].back() : '\0';
    if (d.isLeftDelimiter(t)) {
      result += separator + t;
      separator = "";
    } else if (d.isRightDelimiter(t)) {
      result += t;
      separator = " ";
    } else if (d.isHyphen(t)) {
      result += t;
      separator = "";
    } else if (i > 0 && d.isAbbreviation(t) && d.isAlphaAndNumber(previous_last)) {
      result += t;
      separator = " ";
    } else if (d.isQuotMarks(t)) {
      int& count = counters[t];
      if (count % 2 == 1) {
        result += t;
        separator = " ";
        ++count;
      } else if (t == "'" && i > 0 && previous_last == 's') {
        result += t;
        separator = " ";
      } else {
        result += separator + t;
        separator = "";
        ++count;
      }
    } else {
      result += separator + t;
      separator = " ";
    }
  }
  d.RmEndSpace(result);
  d.RmStartSpace(result);
  return result;
}

}  // namespace detoken_reference

#endif  // DETOKEN_TESTS_REFERENCE_PASSES_H_
