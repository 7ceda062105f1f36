/*
 * Checks the remaining string helpers (replacing, letter case, counting, squeezing spaces,
 * splitting at a string, conversions) and the deletion of files through shell commands. The string
 * tests run tables of cases on copies, since several helpers change the caller's string. The
 * deletion tests run real commands on files in a temporary directory, then compare the report on
 * stderr with its measured times masked.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "detoken/basic_method.h"
#include "support/test_support.h"

namespace {

using basic_method::BasicMethod;
using basic_method::SystemCommand;
using detoken_testing::FileExists;
using detoken_testing::StderrOf;
using detoken_testing::TempDir;
using Pieces = std::vector<std::string>;

// The search goes on after the inserted text, so replacing "a" by "aa" ends. Matches do not
// overlap: in "aaa" the first two bytes become "b" and the last is left, giving "ba".
TEST(Replace_String, ReplacesLeftToRightWithoutSearchingInsertedText) {
  struct Case {
    std::string text, from, to, expected;
  };
  const std::vector<Case> cases = {
      {"a.b.c", ".", " ", "a b c"},
      {"aXa", "a", "aa", "aaXaa"},
      {"aaa", "aa", "b", "ba"},
      {"abc", "x", "y", "abc"},
      {"a.b.c", ".", "", "abc"},
      {"abc", "", "x", "abc"},  // an empty from changes nothing
      {"", "a", "b", ""},
  };
  BasicMethod helper;
  for (const auto& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(helper.Replace_String(text, c.from, c.to), 1);
    EXPECT_EQ(text, c.expected) << c.text << " " << c.from << " " << c.to;
  }
}

TEST(CaseConversion, ChangesAsciiLettersOnly) {
  BasicMethod helper;
  // The bytes of the Chinese text and of the accented letter are all above 0x7F and must pass
  // through unchanged; altering one would break its UTF-8 sequence.
  const std::vector<std::vector<std::string>> cases = {
      // text, upper, lower
      {"abc Ab1", "ABC AB1", "abc ab1"},
      {"中文\xC3\xA9", "中文\xC3\xA9", "中文\xC3\xA9"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    std::string upper = c[0];
    std::string lower = c[0];
    EXPECT_EQ(helper.toUpper(upper), 1);
    EXPECT_EQ(helper.ToLower(lower), 1);
    EXPECT_EQ(upper, c[1]);
    EXPECT_EQ(lower, c[2]);
  }
}

// The count is the separators left after trimming, plus one, and not the number of words: "a  b"
// has two spaces and gives 3, " a" gives 2, and an empty text gives 1. The trimming stays in the
// caller's string.
TEST(Get_Word_Count, CountsSeparatorsAfterTrimmingTheEnd) {
  struct Case {
    std::string text;
    int count;
    std::string trimmed;
  };
  const std::vector<Case> cases = {
      {"a b c", 3, "a b c"}, {"a  b", 3, "a  b"}, {"a b  ", 2, "a b"},
      {" a", 2, " a"},       {"", 1, ""},          {"   ", 1, ""},
  };
  BasicMethod helper;
  for (const auto& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(helper.Get_Word_Count(text, ' '), c.count) << "[" << c.text << "]";
    EXPECT_EQ(text, c.trimmed);
  }
  std::string csv = ",a,,b";
  EXPECT_EQ(helper.Get_Word_Count(csv, ','), 4);
}

// A run of spaces becomes one, but a run at the start goes entirely, while one at the end leaves a
// single space: "  a   b  " gives "a b ". Tabs are not shortened.
TEST(RemoveExtraSpace, AppendsWithRunsOfSpacesShortened) {
  struct Case {
    std::string out, text, expected;
  };
  const std::vector<Case> cases = {
      {"", "  a   b  ", "a b "},
      {"", "", ""},
      {"x", "a   b  ", "xa b "},
      {"", "a\t\tb", "a\t\tb"},
  };
  BasicMethod helper;
  for (const auto& c : cases) {
    std::string out = c.out;
    EXPECT_EQ(helper.RemoveExtraSpace(c.text, out), 1);
    EXPECT_EQ(out, c.expected);
  }
}

// One empty piece is dropped at the start, so ",a" gives {"a"} but ",,a" gives {"", "a"}. An empty
// piece at the end is dropped as well: "a," gives {"a"}, and "," gives nothing.
TEST(SplitWithStr, KeepsEmptyPiecesButTheLeadingOne) {
  struct Case {
    std::string text, separator;
    Pieces expected;
  };
  const std::vector<Case> cases = {
      {"a,b", ",", {"a", "b"}},
      {"a,,b", ",", {"a", "", "b"}},
      {",a", ",", {"a"}},
      {",,a", ",", {"", "a"}},
      {"a,", ",", {"a"}},
      {",", ",", {}},
      {"", ",", {}},
      {"x||y||z", "||", {"x", "y", "z"}},
      {"xyz", "||", {"xyz"}},
      {"xyz", "", {"xyz"}},  // an empty separator: the text as one piece
      {"", "", {}},
  };
  BasicMethod helper;
  for (const auto& c : cases) {
    Pieces pieces;
    EXPECT_EQ(helper.SplitWithStr(c.text, c.separator, pieces), 1);
    EXPECT_EQ(pieces, c.expected) << "[" << c.text << "] at [" << c.separator << "]";
  }
  Pieces pieces = {"old"};
  helper.SplitWithStr("a,b", ",", pieces);
  EXPECT_EQ(pieces, (Pieces{"old", "a", "b"}));
}

// A NUL must become a string of length one, not an empty one. INT32_MIN is the edge for signed
// numbers, as its magnitude does not fit in 32 bits. The largest size is spelled out for a 64-bit
// size_t.
TEST(Conversions, WriteDecimalAndSingleBytes) {
  BasicMethod helper;
  const char nul = '\0';
  const char letter = 'x';
  EXPECT_EQ(helper.ConvertCharToString(nul), std::string(1, '\0'));
  EXPECT_EQ(helper.ConvertCharToString(letter), "x");
  for (const auto& c : std::vector<std::pair<std::int32_t, std::string>>{
           {0, "0"}, {-42, "-42"}, {INT32_MIN, "-2147483648"}, {INT32_MAX, "2147483647"}}) {
    EXPECT_EQ(helper.intToString(c.first), c.second);
  }
  const std::size_t largest = std::numeric_limits<std::size_t>::max();
  EXPECT_EQ(helper.size_tToString(largest), "18446744073709551615");
  EXPECT_EQ(helper.size_tToString(0), "0");
}

// Each path is quoted and added to the command, which is run and reported before the next. The
// list ends up empty and command_ unchanged, so the paths are kept in a copy for the checks.
TEST(deleteFileList, RunsOneQuotedCommandPerPathAndReportsIt) {
  TempDir dir;
  const std::vector<std::string> paths = {dir.Write("plain", "x"),
                                          dir.Write("with space", "x"),
                                          dir.Write("it's", "x")};
  const std::string untouched = dir.Write("with", "x");  // would go if the space split the word
  std::vector<std::string> list = paths;
  SystemCommand command;
  // The space at the end matters: the quoted path is added directly after it.
  command.command_ = "rm -f ";
  int result = 0;
  const std::string err = StderrOf([&] { result = BasicMethod().deleteFileList(list, command); });
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(command.command_, "rm -f ");
  for (const std::string& path : paths) EXPECT_FALSE(FileExists(path)) << path;
  EXPECT_TRUE(FileExists(untouched));

  // Inside single quotes a shell can't escape an apostrophe, so the quote is closed, an escaped
  // apostrophe written and the quote opened again: it's becomes 'it'\''s'.
  const std::vector<std::string> quoted = {"'" + paths[0] + "'", "'" + paths[1] + "'",
                                           "'" + dir.path() + "/it'\\''s'"};
  std::string expected;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    expected += "Delete\n        command : rm -f " + quoted[i] + "\n        input   : " +
                paths[i] + "\n        time    : T\n";
  }
  // Mask each time, after checking that it is a number.
  std::string masked;
  const std::string label = "        time    : ";
  std::size_t done = 0;
  // done is the end of what has been copied or skipped. Each turn copies up to the number, writes
  // T for it, and moves done past the "s" and the line feed, which is the 2 added to end.
  for (std::size_t at = err.find(label); at != std::string::npos; at = err.find(label, done)) {
    const std::size_t start = at + label.size();
    const std::size_t end = err.find("s\n", start);
    // Going on without a match would wrap end + 2 round to 1, and the search would find the same
    // label again without end.
    ASSERT_NE(end, std::string::npos);
    EXPECT_TRUE(detoken_testing::IsStreamNumber(err.substr(start, end - start)));
    masked += err.substr(done, start - done) + "T\n";
    done = end + 2;
  }
  // Whatever follows the last time is kept, so stray text after the reports fails the comparison.
  masked += err.substr(done);
  EXPECT_EQ(masked, expected);
}

// A command run or reported here would leave its block on stderr, so the empty text shows that the
// loop over the paths did nothing.
TEST(deleteFileList, DoesNothingForAnEmptyList) {
  std::vector<std::string> list;
  SystemCommand command;
  command.command_ = "false ";
  EXPECT_EQ(StderrOf([&] { BasicMethod().deleteFileList(list, command); }), "");
}

}  // namespace
