// The passes as their decision tables read, token by token with string-keyed
// lookups, checked against the library's one-pass code on real and random
// lines, and batch mode checked against the line operations on the corpora.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "detokenizer.h"
#include "test_support.h"

namespace {

using decoder_detokenizer::Detokenizer;
using decoder_detokenizer::PunctuationMap;

// After an erase p stays put, because the next character has moved into that place: in "a\r\rb"
// both CRs go.
void EraseAll(std::string& text, char c) {
  std::size_t p = 0;
  while ((p = text.find(c, p)) != std::string::npos) text.erase(p, 1);
}

// ASCII letters only, so a byte of a multi-byte character such as é never counts as a letter.
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// True for a line the passes return unsplit: empty, spaces only, or running from '<' to '>' with
// at least one byte between, so "<>" is still processed.
bool Guarded(const std::string& text) {
  return text.find_first_not_of(' ') == std::string::npos ||
         (text.size() >= 3 && text.front() == '<' && text.back() == '>');
}

// Builds the expected Chinese line: spaces between tokens are dropped, marks become their
// dictionary forms, and a space comes back only between two Latin words.
std::string ReferenceZh(const PunctuationMap& punctuation, std::string text) {
  // Line-end characters go before the guard is tested; otherwise "<a>\r" would not end in '>' and
  // would be split.
  EraseAll(text, '\r');
  EraseAll(text, '\n');
  if (Guarded(text)) return text;
  std::vector<std::string> tokens;
  Detokenizer().Split(text, ' ', tokens);
  // A mark missing from the dictionary gives an empty string, so it vanishes from the result.
  const auto form = [&](const std::string& key, bool second) {
    const auto it = punctuation.punct_map_.find(key);
    if (it == punctuation.punct_map_.end()) return std::string();
    return second ? it->second.second : it->second.first;
  };
  std::string result;
  // Each quote kind alternates by its own count, starting afresh on each line: counts 0, 1, 2 give
  // the first, second and first form.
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
      // Both touching characters must be letters: "abc" then "x1" gives "abc x1", but "x1" then
      // "abc" gives "x1abc".
      if (!previous.empty() && IsLetter(previous.back()) && IsLetter(token.front())) result += ' ';
      result += token;
    }
    // Keeps the source token, not the form written, so a mark between two words leaves them
    // without a space even when its form is empty.
    previous = token;
  }
  return result;
}

// Builds the expected English line. Each branch decides whether the pending separator is written
// before its token and sets the one for the next; the first matching branch wins, so their order
// matters.
std::string ReferenceEn(std::string text) {
  Detokenizer d;
  EraseAll(text, '\r');
  EraseAll(text, '\n');
  // Tested before ReplaceSpecChars, so a guarded line keeps its escapes as they are.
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
      // Joined on both sides: no separator before the token and none after it.
      separator = " ";
    } else if (d.isHyphen(t)) {
      result += t;
      separator = "";
    } else if (i > 0 && d.isAbbreviation(t) && d.isAlphaAndNumber(previous_last)) {
      result += t;
      separator = " ";
    } else if (d.isQuotMarks(t)) {
      int& count = counters[t];
      // An odd count means a quote of this kind is open, so this one closes it and attaches to the
      // left.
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
  // The first token may have been written after the initial separator, which leaves a space at the
  // start to strip.
  d.RmEndSpace(result);
  d.RmStartSpace(result);
  return result;
}

PunctuationMap FullWidth() {
  PunctuationMap map;
  map.punct_map_ = {{",", {"，", "，"}}, {".", {"。", "。"}},      {"?", {"？", "？"}},
                    {"!", {"！", "！"}}, {";", {"；", "；"}},      {"(", {"（", "（"}},
                    {"\"", {"“", "”"}},  {"'", {"‘", "’"}},      {")", {"", ""}},
                    {",,", {"X", "Y"}}};  // an empty form, and a key no token uses
  return map;
}

// A file that can't be opened gives no lines, which is why callers check for an empty result.
std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The seed is fixed, so a smaller count gives the first lines of a larger one. Zero spaces between
// pieces fuses them into one token, such as "boys's".
std::vector<std::string> RandomLines(int count) {
  const std::vector<std::string> pieces = {
      ",", ".", "?", "!", ";", "(", ")", "\"", "'", "''", "\"'", "'s", "'S", "'9", "s", "boys",
      "abc", "x1", "12", "中文", "\xC3\xA9", "$", "[", "{", "%", "...", "--", "/", "-", "&amp;",
      "&quot;", "&apos;", "@-@", "a\tb", "<", ">", "<a>", "\r", "\n", "&amp;amp;", "AT&amp;T"};
  std::mt19937 random(2024);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  std::uniform_int_distribution<int> length(0, 30);
  std::uniform_int_distribution<int> spaces(0, 3);
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) {
    std::string line(static_cast<std::size_t>(spaces(random)), ' ');
    for (int k = length(random); k > 0; --k) {
      line += pieces[pick(random)];
      line += std::string(static_cast<std::size_t>(spaces(random)), ' ');
    }
    lines.push_back(line);
  }
  return lines;
}

TEST(FastPaths, ChinesePassAgreesWithTheDecisionTable) {
  const PunctuationMap map = FullWidth();
  Detokenizer d;
  std::string output;
  for (const auto& lines : {ReadLines(DETOKEN_CORPORA "/zh.tok"), RandomLines(30000)}) {
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines) {
      // output is reused from line to line, so text left over from the previous line would show as
      // a mismatch.
      d.DetokenizerZh(map, line, output);
      ASSERT_EQ(output, ReferenceZh(map, line)) << "line: [" << line << "]";
    }
  }
}

TEST(FastPaths, EnglishPassAgreesWithTheDecisionTable) {
  Detokenizer d;
  std::string output;
  for (const auto& lines : {ReadLines(DETOKEN_CORPORA "/en.tok"), RandomLines(30000)}) {
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines) {
      d.DetokenizerEn(line, output);
      ASSERT_EQ(output, ReferenceEn(line)) << "line: [" << line << "]";
    }
  }
}

TEST(FastPaths, BatchModeWritesWhatTheLineOperationsGive) {
  // Long lines cross the reader's block boundary; CR LF lines need cleaning.
  detoken_testing::TempDir dir;
  std::vector<std::string> lines = ReadLines(DETOKEN_CORPORA "/zh.tok");
  const std::vector<std::string> english = ReadLines(DETOKEN_CORPORA "/en.tok");
  lines.insert(lines.end(), english.begin(), english.end());
  const std::vector<std::string> random = RandomLines(5000);
  lines.insert(lines.end(), random.begin(), random.end());
  lines.push_back(std::string(3 << 20, 'x') + " , y");
  std::string input;
  // A line whose size is a multiple of 3 ends in CR LF, the others in LF, so both endings are
  // mixed throughout the file.
  for (const std::string& line : lines) input += line + (line.size() % 3 == 0 ? "\r\n" : "\n");
  const std::string path = dir.Write("in.tok", input);

  const PunctuationMap map = FullWidth();
  Detokenizer d;
  std::string zh;
  std::string en;
  std::string output;
  // Read back from the file rather than taken from lines, because random lines may hold "\n" and
  // so become several lines there.
  for (const std::string& line : ReadLines(path)) {  // what getline gives, CR kept
    d.DetokenizerZh(map, line, output);
    zh += output + "\n";
    d.DetokenizerEn(line, output);
    en += output + "\n";
  }
  const auto run = detoken_testing::RunInChild([&] {
    Detokenizer batch;
    batch.DetokenizerZh({{"-input", path}, {"-output", dir.File("zh")}}, map);
    batch.DetokenizerEn({{"-input", path}, {"-output", dir.File("en")}});
  });
  // Checked first, so the output files are compared only after a run that ended normally.
  ASSERT_EQ(run.exit_status, 0);
  EXPECT_TRUE(detoken_testing::ReadFile(dir.File("zh")) == zh);  // too long to print
  EXPECT_TRUE(detoken_testing::ReadFile(dir.File("en")) == en);
}

}  // namespace
