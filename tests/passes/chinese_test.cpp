/*
 * Checks the classic Chinese pass from the outside: whole lines through DetokenizerZh, text
 * rewritten in place by DetokenZhStart, the two guards that recognise blank and markup lines, and
 * the loading of the dictionary that supplies the marks. Most line tests share FullWidthMap and
 * the Zh helper, while the loader tests write small files to a TempDir and compare both the filled
 * map and the progress report on stderr. The last test runs a real corpus and pins how many lines
 * match the reference.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "detoken/detokenizer.h"
#include "support/test_support.h"

namespace {

using decoder_detokenizer::Detokenizer;
using decoder_detokenizer::PunctuationMap;
using detoken_testing::ChildResult;
using detoken_testing::CorpusLines;
using detoken_testing::MaskTimes;
using detoken_testing::RunInChild;
using detoken_testing::StderrOf;
using detoken_testing::FullWidthMap;
using detoken_testing::TempDir;


// The output starts as "stale", so a pass that appended to it instead of replacing it would fail
// every case. The return value 1 is checked on each call as well.
std::string Zh(const PunctuationMap& map, const std::string& line) {
  std::string output = "stale";
  EXPECT_EQ(Detokenizer().DetokenizerZh(map, line, output), 1);
  return output;
}

struct LineCase {
  std::string input;
  std::string expected;
};

// The markup rows turn on the very first and last byte: "<p> 中 文 </p>" passes through, but one
// space before or after it makes it an ordinary line, whose tokens are joined to "<p>中文</p>".
// Carriage returns and line feeds vanish without acting as separators, so "a\r b\nc" keeps only
// its real space and becomes "a bc".
TEST(DetokenizerZh, TurnsTokensIntoChineseRunningText) {
  const std::vector<LineCase> cases = {
      // The nine tokens of the worked example.
      {"He said , \" I am here . \"", "He said，“I am here。”"},
      // Every mark, as whole tokens only.
      {"a , b . c ? d ! e ; f ( g ) h", "a，b。c？d！e；f（g）h"},
      {", ,", "，，"},
      {",, ... : - it's", ",,...:-it's"},
      {"x ,y", "x,y"},
      // A space survives only between two ASCII letters.
      {"New York", "New York"},
      {"abc 123", "abc123"},
      {"123 abc", "123abc"},
      {"1 2", "12"},
      {"中文 abc 中文", "中文abc中文"},
      {"S9 phone", "S9phone"},
      {"word , word", "word，word"},
      {"it 's", "it's"},
      {"\xC3\xA9 a", "\xC3\xA9" "a"},  // bytes of a UTF-8 letter are no letters
      {"a \xC3\xA9", "a\xC3\xA9"},
      // Quotes alternate per kind within the line.
      {"\" a", "“a"},
      {"\" a \" b \" c", "“a”b“c"},
      {"' x ' y", "‘x’y"},
      {"\" ' \" '", "“‘”’"},
      // Spaces, tabs and line breaks.
      {"  a   b  ", "a b"},
      {"中\t文 字", "中\t文字"},
      {"a\tb c", "a\tb c"},
      {"a\r b\nc", "a bc"},
      {"中 文\r\n", "中文"},
      // Blank and markup lines pass through.
      {"", ""},
      {"\r\n\r", ""},
      {"   ", "   "},
      {"  \r ", "   "},
      {"<seg id=1>", "<seg id=1>"},
      {"<p> 中 文 </p>", "<p> 中 文 </p>"},
      {"< >", "< >"},
      {" <p> 中 文 </p>", "<p>中文</p>"},
      {"<p> 中 文 </p> ", "<p>中文</p>"},
      {"<>", "<>"},
  };
  const PunctuationMap map = FullWidthMap();
  for (const auto& c : cases) {
    EXPECT_EQ(Zh(map, c.input), c.expected) << "input: [" << c.input << "]";
  }
}

// The line holds a single quote, which leaves a pair half open. The second call must open again
// with “ and not close with ”.
TEST(DetokenizerZh, RestartsQuotePairingOnEveryLine) {
  const PunctuationMap map = FullWidthMap();
  EXPECT_EQ(Zh(map, "\" a"), "“a");
  EXPECT_EQ(Zh(map, "\" a"), "“a");
}

// The spaces around a dropped mark go too, because neither stands between two letters: "word ,
// word" becomes "wordword". Erasing one key leaves the other marks working, and an empty
// dictionary drops quotes and brackets alike.
TEST(DetokenizerZh, DropsAMarkTheDictionaryLacks) {
  PunctuationMap map = FullWidthMap();
  map.punct_map_.erase(",");
  EXPECT_EQ(Zh(map, "word , word"), "wordword");
  EXPECT_EQ(Zh(map, "word . word"), "word。word");
  EXPECT_EQ(Zh(PunctuationMap(), "\" a \" b ( c )"), "abc");
}

// The line break is removed from the output only; the caller's string must still end in CR LF.
TEST(DetokenizerZh, LeavesTheInputAsItIs) {
  const std::string input = "a , b\r\n";
  std::string output;
  Detokenizer().DetokenizerZh(FullWidthMap(), input, output);
  EXPECT_EQ(input, "a , b\r\n");
  EXPECT_EQ(output, "a，b");
}

TEST(DetokenZhStart, RewritesInPlaceAndLeavesTextWithoutTokens) {
  const PunctuationMap map = FullWidthMap();
  Detokenizer detokenizer;
  // Text of nothing but spaces, the empty string included, still returns 1 and stays as it was.
  // Once there is a token, the outer spaces are trimmed, as in " a , b ".
  for (const char* spaces : {"", " ", "    "}) {
    std::string text = spaces;
    EXPECT_EQ(detokenizer.DetokenZhStart(map, text), 1);
    EXPECT_EQ(text, spaces);
  }
  std::string text = " a , b ";
  detokenizer.DetokenZhStart(map, text);
  EXPECT_EQ(text, "a，b");
}

// Both guards judge the whole line without trimming it. Only the space counts as blank, so a tab
// makes a line non-blank, and a markup line needs at least one character between its brackets: "<
// >" qualifies, "<>" does not.
TEST(LineGuards, RecogniseBlankAndMarkupLines) {
  Detokenizer d;
  EXPECT_TRUE(d.isSpaces(""));
  EXPECT_TRUE(d.isSpaces("   "));
  EXPECT_FALSE(d.isSpaces(" \t "));
  EXPECT_FALSE(d.isSpaces(" a"));
  EXPECT_TRUE(d.isDefinedMark("<a>"));
  EXPECT_TRUE(d.isDefinedMark("< >"));
  EXPECT_FALSE(d.isDefinedMark("<>"));
  EXPECT_FALSE(d.isDefinedMark(" <a>"));
  EXPECT_FALSE(d.isDefinedMark("<a> "));
  EXPECT_FALSE(d.isDefinedMark(">a<"));
}

// --- the dictionary file ---

std::string LoadReport(const std::string& path, const std::vector<std::string>& counts) {
  // Builds the heading and one progress entry per count, without the final summary. T and S match
  // what MaskTimes leaves for the time and speed, which differ from run to run.
  std::string report = "Loading Punct File\n  >> From File: " + path + "\n";
  for (std::size_t i = 0; i < counts.size(); ++i) {
    report += "\r  Processed " + counts[i] + " lines. [Time:T s speed=Ssent/s]   ";
  }
  return report;
}

// The count here is of lines read, skipped ones included, not of entries stored.
std::string Closing(const std::string& count) {
  return "\r  Processed " + count + " lines. [Time:T s speed=Ssent/s]   \n  Done!\n\n";
}

// The file has nine lines, of which five add an entry; four fields, two fields, a blank line and a
// repeated key add none. The summary still says 9.
TEST(LoadPunctuation, ReadsThreeFieldLinesAndSkipsTheRest) {
  TempDir dir;
  const std::string path = dir.Write(
      "punct.dict",
      ",\t，\t，\r\n"            // CR LF line end
      "\t.\t。\t。\t\n"          // tabs at both ends
      "?\t\t？\t？\n"            // a run of tabs is one separator
      "!\t！\t！\textra\n"       // four fields
      ";\t；\n"                  // two fields
      "\n"
      ",\tX\tY\n"                // repeated key: the first line stays
      "( \t（\t（\n"             // the space belongs to the key
      "\"\t“\t”");               // no line feed at the end
  PunctuationMap map;
  int result = 0;
  const std::string err = StderrOf([&] { result = map.LoadPunctuation(path); });
  EXPECT_EQ(result, 1);
  const std::map<std::string, std::pair<std::string, std::string>> expected = {
      {",", {"，", "，"}}, {".", {"。", "。"}},   {"?", {"？", "？"}},
      {"( ", {"（", "（"}}, {"\"", {"“", "”"}}};
  EXPECT_EQ(map.punct_map_, expected);
  // The set must hold exactly the keys of the map, so a rejected line may not leave its key
  // behind.
  EXPECT_EQ(map.punct_set_, (std::set<std::string>{",", ".", "?", "( ", "\""}));
  EXPECT_EQ(MaskTimes(err), LoadReport(path, {"0"}) + Closing("9"));
  // Tokens are split at spaces, so none can equal "( ". The plain "(" has no entry and is dropped
  // like any missing mark.
  EXPECT_EQ(Zh(map, "a ( b"), "ab");  // "( " never matches a token
}

// Loading merges into what is there and the first definition wins: "," keeps A from the first
// file, while "." is new and takes C.
TEST(LoadPunctuation, AddsOnlyMissingKeysToAFilledDictionary) {
  TempDir dir;
  PunctuationMap map;
  StderrOf([&] {
    map.LoadPunctuation(dir.Write("a.dict", ",\tA\tA\n"));
    map.LoadPunctuation(dir.Write("b.dict", ",\tB\tB\n.\tC\tC\n"));
  });
  EXPECT_EQ(map.punct_map_.at(",").first, "A");
  EXPECT_EQ(map.punct_map_.at(".").first, "C");
}

// With no line read, not even the "0" progress entry appears, only the heading and the summary.
TEST(LoadPunctuation, ReportsAnEmptyFileAsZeroLines) {
  TempDir dir;
  const std::string path = dir.Write("empty.dict", "");
  PunctuationMap map;
  const std::string err = StderrOf([&] { map.LoadPunctuation(path); });
  EXPECT_TRUE(map.punct_map_.empty());
  EXPECT_EQ(MaskTimes(err), LoadReport(path, {}) + Closing("0"));
}

// An entry is due at the first line and after each further 10000, so 25000 lines give 0, 10000 and
// 20000; the total comes from the summary alone.
TEST(LoadPunctuation, ReportsProgressEveryTenThousandLines) {
  TempDir dir;
  std::string content;
  for (int i = 0; i < 25000; ++i) content += "k" + std::to_string(i) + "\tf\ts\n";
  const std::string path = dir.Write("big.dict", content);
  PunctuationMap map;
  const std::string err = StderrOf([&] { map.LoadPunctuation(path); });
  EXPECT_EQ(map.punct_map_.size(), 25000u);
  EXPECT_EQ(MaskTimes(err), LoadReport(path, {"0", "10000", "20000"}) + Closing("25000"));
}

// A failed load exits the process, so each attempt runs in a child. The second path exists but is
// a directory, and must fail with the same message and status.
TEST(LoadPunctuation, EndsTheProcessWhenTheFileCannotBeOpened) {
  TempDir dir;
  for (const std::string& path : {dir.File("missing.dict"), dir.path()}) {
    const ChildResult child = RunInChild([&] { PunctuationMap().LoadPunctuation(path); });
    EXPECT_EQ(child.exit_status, 1);
    EXPECT_EQ(child.err, "ERROR: Can not open file \"" + path + "\".\n");
  }
}

TEST(ChineseCorpus, MatchesTheReferenceOnMostLines) {
  // Real decoder-style lines. The 66 lines that differ are those where the
  // segmentation moved a quote to another line or kept an ASCII full stop.
  const std::vector<std::string> tok = CorpusLines("zh.tok");
  const std::vector<std::string> ref = CorpusLines("zh.ref");
  // Stops the test here on a mismatch, since the loop indexes both files by the same line number.
  ASSERT_EQ(tok.size(), ref.size());
  const PunctuationMap map = FullWidthMap();
  int lines = 0;
  int same = 0;
  for (std::size_t i = 0; i < tok.size(); ++i) {
    ++lines;
    same += Zh(map, tok[i]) == ref[i];
  }
  EXPECT_EQ(lines, 5930);
  // An exact figure, 5864 lines: a change that restores more lines fails here too, and then the
  // number needs updating.
  EXPECT_EQ(same, 5930 - 66);
}

}  // namespace
