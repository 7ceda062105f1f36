// The library's one-pass code checked against the passes as their rules read,
// on real and random lines, and batch mode against the line operations.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "detoken/detokenizer.h"
#include "support/reference_passes.h"
#include "support/test_support.h"

namespace {

using decoder_detokenizer::Detokenizer;
using decoder_detokenizer::PunctuationMap;
using detoken_reference::ReferenceEn;
using detoken_reference::ReferenceZh;
using detoken_testing::CorpusLines;

// Runs the detokenizer's Chinese and English passes over corpus lines and generated lines, and
// compares each result with what a reference function gives for the same line. A last test writes
// such lines to a file, lets batch mode convert it, and compares the two output files with text
// built up from single line calls. The Chinese pass and its reference get the same map, so its odd
// entries must have the same effect in both.
PunctuationMap FullWidth() {
  PunctuationMap map;
  map.punct_map_ = {{",", {"，", "，"}}, {".", {"。", "。"}},      {"?", {"？", "？"}},
                    {"!", {"！", "！"}}, {";", {"；", "；"}},      {"(", {"（", "（"}},
                    {"\"", {"“", "”"}},  {"'", {"‘", "’"}},      {")", {"", ""}},
                    {",,", {"X", "Y"}}};  // an empty form, and a key no token uses
  return map;
}

// A file that cannot be opened gives an empty list, and a line end at the very end of the file
// adds no empty line.
std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> RandomLines(int count) {
  const std::vector<std::string> pieces = {
      ",", ".", "?", "!", ";", "(", ")", "\"", "'", "''", "\"'", "'s", "'S", "'9", "s", "boys",
      "abc", "x1", "12", "中文", "\xC3\xA9", "$", "[", "{", "%", "...", "--", "/", "-", "&amp;",
      "&quot;", "&apos;", "@-@", "a\tb", "<", ">", "<a>", "\r", "\n", "&amp;amp;", "AT&amp;T"};
  // The fixed seed makes each call start the same sequence again, so a failing line comes back on
  // the next run.
  std::mt19937 random(2024);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  std::uniform_int_distribution<int> length(0, 30);
  std::uniform_int_distribution<int> spaces(0, 3);
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) {
    std::string line(static_cast<std::size_t>(spaces(random)), ' ');
    for (int k = length(random); k > 0; --k) {
      line += pieces[pick(random)];
      // Zero spaces glue neighbours into one token: "abc" then "," may give "abc,", "abc ," or a
      // wider gap.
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
  for (const auto& lines : {CorpusLines("zh.tok"), RandomLines(30000)}) {
    // Without this an empty corpus would pass with nothing compared.
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines) {
      // The same output string serves all lines, so text left over from the line before would show
      // as a mismatch.
      d.DetokenizerZh(map, line, output);
      ASSERT_EQ(output, ReferenceZh(map, line)) << "line: [" << line << "]";
    }
  }
}

TEST(FastPaths, EnglishPassAgreesWithTheDecisionTable) {
  Detokenizer d;
  std::string output;
  for (const auto& lines : {CorpusLines("en.tok"), RandomLines(30000)}) {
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
  std::vector<std::string> lines = CorpusLines("zh.tok");
  const std::vector<std::string> english = CorpusLines("en.tok");
  lines.insert(lines.end(), english.begin(), english.end());
  const std::vector<std::string> random = RandomLines(5000);
  lines.insert(lines.end(), random.begin(), random.end());
  lines.push_back(std::string(3 << 20, 'x') + " , y");
  std::string input;
  // A length divisible by three, zero included, gets CR LF: "abc" does, "ab" gets LF alone.
  for (const std::string& line : lines) input += line + (line.size() % 3 == 0 ? "\r\n" : "\n");
  const std::string path = dir.Write("in.tok", input);

  const PunctuationMap map = FullWidth();
  Detokenizer d;
  std::string zh;
  std::string en;
  std::string output;
  // Expected text comes from the file read back, not from the vector: a random line may hold "\n"
  // itself and so be several lines to batch mode.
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
  ASSERT_EQ(run.exit_status, 0);
  EXPECT_TRUE(detoken_testing::ReadFile(dir.File("zh")) == zh);  // too long to print
  EXPECT_TRUE(detoken_testing::ReadFile(dir.File("en")) == en);
}

}  // namespace
