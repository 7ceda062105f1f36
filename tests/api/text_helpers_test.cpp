/*
 * Checks the text helpers that trim, clean and split a string and the one that writes a double.
 * Most tests walk a table of inputs and expected results. The trimming and cleaning helpers edit
 * the caller's string, so each case works on a copy; Split and AppendDouble add to what their
 * target already holds, which the tests check by starting from a target that is not empty.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "detoken/basic_method.h"
#include "io/file_io.h"

namespace {

using basic_method::BasicMethod;
using Pieces = std::vector<std::string>;

// The text before and after a helper that edits its argument in place.
struct InPlaceCase {
  std::string input;
  std::string expected;
};

TEST(ClearIllegalChar, RemovesEveryCarriageReturnAndLineFeed) {
  // The case with a NUL gives its lengths, since a string built from the bare literal would end at
  // the NUL and never reach the bytes after it.
  const std::vector<InPlaceCase> cases = {
      {"\r\n", ""},
      {"a\rb\nc\r\n", "abc"},
      {"a\tb", "a\tb"},
      {"", ""},
      {"\n\r\r\nx\n", "x"},
      {std::string("a\0b\x01\r", 5), std::string("a\0b\x01", 4)},
      {"中\r文", "中文"},
  };
  BasicMethod helper;
  for (const auto& c : cases) {
    std::string text = c.input;
    EXPECT_EQ(helper.ClearIllegalChar(text), 1);
    EXPECT_EQ(text, c.expected) << "input: " << c.input;
  }
}

// Erasing one byte at a time from the front would shift the rest on each erase, a cost that grows
// with the square of the length. No time limit is set here, so such a change would show as a very
// slow test.
TEST(ClearIllegalChar, HandlesAMillionLineBreaks) {
  std::string text(1000000, '\r');
  text += "x";
  text += std::string(1000000, '\n');
  BasicMethod().ClearIllegalChar(text);
  EXPECT_EQ(text, "x");
}

TEST(RmStartSpaceAndRmEndSpace, TrimOnlyTheSpaceByte) {
  struct Case {
    std::string input;
    std::string start_trimmed;
    std::string end_trimmed;
  };
  // A tab also shields the spaces behind it: "a \t" keeps its space, because trimming from the end
  // stops at the tab.
  const std::vector<Case> cases = {
      {"   ", "", ""},
      {"", "", ""},
      {"  a b  ", "a b  ", "  a b"},
      {"\t a", "\t a", "\t a"},
      {"a \t", "a \t", "a \t"},
      {" \xE3\x80\x80 ", "\xE3\x80\x80 ", " \xE3\x80\x80"},  // ideographic space stays
  };
  BasicMethod helper;
  for (const auto& c : cases) {
    std::string start = c.input;
    std::string end = c.input;
    EXPECT_EQ(helper.RmStartSpace(start), 1);
    EXPECT_EQ(helper.RmEndSpace(end), 1);
    EXPECT_EQ(start, c.start_trimmed) << "input: [" << c.input << "]";
    EXPECT_EQ(end, c.end_trimmed) << "input: [" << c.input << "]";
  }
  std::string both = "  a b  ";
  helper.RmStartSpace(both);
  helper.RmEndSpace(both);
  EXPECT_EQ(both, "a b");
}

TEST(Split, AppendsTheMaximalRunsBetweenSeparators) {
  struct Case {
    std::string text;
    char separator;
    Pieces expected;
  };
  const std::vector<Case> cases = {
      {"a  b c ", ' ', {"a", "b", "c"}},
      {" x", ' ', {"x"}},
      {"abc", ' ', {"abc"}},
      {"", ' ', {}},
      {"   ", ' ', {}},
      {"\t,\tA\t\tB\t", '\t', {",", "A", "B"}},
      {"a b", '\t', {"a b"}},
      {"中文 字\xE3\x80\x80符", ' ', {"中文", "字\xE3\x80\x80符"}},
  };
  BasicMethod helper;
  for (const auto& c : cases) {
    Pieces pieces;
    // The vector starts empty here, so the result is true just when the text gave a piece.
    EXPECT_EQ(helper.Split(c.text, c.separator, pieces), !c.expected.empty());
    EXPECT_EQ(pieces, c.expected) << "text: [" << c.text << "]";
  }
}

// The result tells whether the vector holds anything after the call, not whether the call added to
// it: three spaces add nothing to {"old"} and still return true.
TEST(Split, AppendsToWhatTheVectorHolds) {
  BasicMethod helper;
  Pieces pieces = {"old"};
  EXPECT_TRUE(helper.Split("   ", ' ', pieces));
  EXPECT_EQ(pieces, Pieces{"old"});
  EXPECT_TRUE(helper.Split("a b", ' ', pieces));
  EXPECT_EQ(pieces, (Pieces{"old", "a", "b"}));
}

TEST(AppendDouble, WritesWhatAnOutputStreamWrites) {
  // Six significant digits, without trailing zeros: 1234567 becomes 1.23457e+06. Below 0.0001 the
  // exponent form takes over, so 0.000125 is written plainly and 0.000025 as 2.5e-05.
  const std::vector<std::pair<double, std::string>> cases = {
      {0.000125, "0.000125"}, {8000, "8000"},   {0.000025, "2.5e-05"},
      {40000, "40000"},       {0.5, "0.5"},     {2, "2"},
      {0, "0"}, {std::numeric_limits<double>::infinity(), "inf"}, {1234567, "1.23457e+06"},
      {83333.333333, "83333.3"},
  };
  for (const auto& c : cases) {
    std::string text = "x";
    basic_method::AppendDouble(text, c.first);
    EXPECT_EQ(text, "x" + c.second);
  }
}

TEST(AppendDouble, AgreesWithPrintfGeneralFormat) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> mantissa(0.0, 10.0);
  std::uniform_int_distribution<int> exponent(-12, 12);
  // The fixed values sit where the form changes: 0.0001 is plain and 0.00001 is not, and 999999.5
  // rounds up to seven digits and so becomes 1e+06. The random ones have a fixed seed.
  std::vector<double> values = {std::numeric_limits<double>::quiet_NaN(),
                                -std::numeric_limits<double>::infinity(), 1e-300, 0.0001,
                                0.00001, 99999.95, 999999.5, 123456789.0};
  for (int i = 0; i < 100000; ++i) values.push_back(mantissa(random) * std::pow(10.0, exponent(random)));
  for (const double value : values) {
    char expected[64];
    std::snprintf(expected, sizeof expected, "%g", value);
    std::string text;
    basic_method::AppendDouble(text, value);
    // ASSERT stops at the first mismatch, so one fault does not print a hundred thousand failures.
    ASSERT_EQ(text, expected) << value;
  }
}

}  // namespace
