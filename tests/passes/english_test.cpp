/*
 * Pins down the English detokenizer from the bottom up: token classes first, then the in-place
 * escape replacement, then whole lines, and last a 5000-line corpus. Escape replacement is checked
 * against hand-written tables and against ReplaceRowByRow, a second implementation that supplies
 * the expected text for random input. Whole lines go through the helper En, which the sentence
 * table and the corpus test share. The corpus test compares an exact count of restored lines, so a
 * change in behaviour that no table covers can still show up there.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "detoken/detokenizer.h"
#include "support/reference_passes.h"
#include "support/test_support.h"

namespace {

using decoder_detokenizer::Detokenizer;
using detoken_reference::ReplaceRowByRow;
using detoken_testing::CorpusLines;

TEST(TokenClasses, RunPredicatesAcceptRunsOfTheirSetOnly) {
  struct Case {
    std::string token;
    bool left, right, quote, hyphen;
  };
  // The empty token belongs to all four classes, since no character in it breaks the run. A token
  // mixing two sets, such as "(?" or "-.", belongs to none.
  const std::vector<Case> cases = {
      {"", true, true, true, true},
      {"$", true, false, false, false},
      {"$(", true, false, false, false},
      {"([{", true, false, false, false},
      {".", false, true, false, false},
      {"...", false, true, false, false},
      {"?!", false, true, false, false},
      {").", false, true, false, false},
      {"\\", false, true, false, false},
      {"%:;,]}", false, true, false, false},
      {"''", false, false, true, false},
      {"\"\"", false, false, true, false},
      {"'\"", false, false, true, false},
      {"--", false, false, false, true},
      {"/", false, false, false, true},
      {"(?", false, false, false, false},
      {"-.", false, false, false, false},
      {"&", false, false, false, false},
      {"@", false, false, false, false},
      {"a", false, false, false, false},
      {"\xC3\xA9", false, false, false, false},
  };
  Detokenizer d;
  for (const auto& c : cases) {
    EXPECT_EQ(d.isLeftDelimiter(c.token), c.left) << c.token;
    EXPECT_EQ(d.isRightDelimiter(c.token), c.right) << c.token;
    EXPECT_EQ(d.isQuotMarks(c.token), c.quote) << c.token;
    EXPECT_EQ(d.isHyphen(c.token), c.hyphen) << c.token;
  }
}

TEST(TokenClasses, AbbreviationIsAnApostropheAndALetter) {
  Detokenizer d;
  // Only the first two characters decide: "'n'" passes although it ends in an apostrophe, while
  // "'90s" fails on its digit.
  for (const char* yes : {"'s", "'ll", "'Re", "'n'", "'t"}) EXPECT_TRUE(d.isAbbreviation(yes)) << yes;
  for (const char* no : {"'", "", "'90s", "s'", "\"s", "'\xC3\xA9"}) {
    EXPECT_FALSE(d.isAbbreviation(no)) << no;
  }
}

TEST(TokenClasses, AlphaAndNumberIsAsciiOnly) {
  Detokenizer d;
  // The counter is an int because a char could not reach 256 to end the loop. Where char is
  // signed, the cast makes the upper half negative, so those values are tried too.
  for (int c = 0; c < 256; ++c) {
    const bool expected = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    EXPECT_EQ(d.isAlphaAndNumber(static_cast<char>(c)), expected) << c;
  }
}

TEST(ReplaceSpecChars, ReplacesEscapeSequences) {
  // Only &amp; is collapsed repeatedly: "&amp;amp;" gives "&amp;" and then "&", but the "&lt;"
  // left from "&amp;lt;" stays. In "a @-@ @-@ b" the first match uses up the space the second
  // would need, so the second remains.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"&amp;amp;", "&"},
      {"&amp;amp;amp;", "&"},
      {"&amp;lt;", "&lt;"},
      {"&amp;bar;", "&bar;"},
      {"&quot;Hi&quot;", "\"Hi\""},
      {"x&bra;y&#93;", "x[y]"},
      {"&#91;&ket;&bar;&lt;&gt;&apos;", "[]|<>'"},
      {"well @-@ known", "well-known"},
      {"a @-@ @-@ b", "a-@-@ b"},
      {"a@-@b", "a@-@b"},
      {"&AMP; &#92; &amp", "&AMP; &#92; &amp"},
      {"&&amp;&amp;", "&&&"},
      {"&amp;&lt;", "&<"},
      {"no sequence here", "no sequence here"},
      {"", ""},
  };
  Detokenizer d;
  for (const auto& c : cases) {
    std::string text = c.first;
    EXPECT_EQ(d.ReplaceSpecChars(text), 1);
    EXPECT_EQ(text, c.second) << c.first;
    // The reference must satisfy the same table, because the random test below takes its expected
    // text from it.
    EXPECT_EQ(ReplaceRowByRow(c.first), c.second) << c.first;
  }
}

TEST(ReplaceSpecChars, AgreesWithTheRowByRowReplacementOnRandomText) {
  // Fragments such as "&", "amp;" and "lt;" let sequences form across joins: "&" followed by "lt;"
  // makes "&lt;".
  const std::vector<std::string> pieces = {
      " @-@ ", "@-@", " ", "&amp;", "amp;", "&", ";", "&lt;", "lt;", "&gt;", "&quot;",
      "&apos;", "&bar;", "&bra;", "&ket;", "&#91;", "&#93;", "#9", "a", "-", "@", "q"};
  std::mt19937 random(12345);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  std::uniform_int_distribution<int> length(0, 24);
  Detokenizer d;
  for (int i = 0; i < 50000; ++i) {
    std::string text;
    for (int k = length(random); k > 0; --k) text += pieces[pick(random)];
    std::string fast = text;
    d.ReplaceSpecChars(fast);
    // ASSERT stops at the first mismatch instead of reporting up to 50000 of them.
    ASSERT_EQ(fast, ReplaceRowByRow(text)) << "text: [" << text << "]";
  }
}

TEST(ReplaceSpecChars, CollapsesLongNestedEscapes) {
  // Each collapse leaves an "&" that meets the next "amp;", so about 1 MB shrinks to "x&lt;".
  // Moving the tail on every replacement would take quadratic time here.
  std::string nested = "x&amp;";
  for (int i = 0; i < 250000; ++i) nested += "amp;";
  nested += "lt;";
  std::string quotes;
  for (int i = 0; i < 100000; ++i) quotes += "&quot; @-@ ";
  Detokenizer d;
  d.ReplaceSpecChars(nested);
  d.ReplaceSpecChars(quotes);
  EXPECT_EQ(nested, "x&lt;");
  std::string expected;
  for (int i = 0; i < 100000; ++i) expected += "\"-";
  EXPECT_TRUE(quotes == expected);  // not EXPECT_EQ: a failure would print 200 kB
}

std::string En(const std::string& line) {
  // The old content must be replaced, not appended to; the cases expecting an empty result also
  // catch a pass that returns without touching the output.
  std::string output = "stale";
  EXPECT_EQ(Detokenizer().DetokenizerEn(line, output), 1);
  return output;
}

TEST(DetokenizerEn, ReattachesPunctuationAndQuotes) {
  // Quote kinds pair up separately: in "\" a ' b ' c \"" the inner pair closes without ending the
  // outer one. A lone quote counts as opening, so "he said \"" keeps its space. A line of spaces
  // alone is unchanged, whereas "  a b  \r" loses its outer spaces and carriage return.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"He said , \" I 'm here . \"", "He said, \"I'm here.\""},
      {"( see above )", "(see above)"},
      {"$ 5", "$5"},
      {"50 %", "50%"},
      {"[ 1 ]", "[1]"},
      {"wait ...", "wait..."},
      {"10 - 20", "10-20"},
      {"and / or", "and/or"},
      {"a -- b", "a--b"},
      {"well @-@ known", "well-known"},
      {"it 's", "it's"},
      {"the 90 's", "the 90's"},
      {"don 't", "don't"},
      {"do n't", "do n't"},
      {"x ) 's", "x) 's"},
      {"'s first", "'s first"},           // nothing before the contraction
      {"the boys ' toys", "the boys' toys"},
      {"' Yes , ' she said", "'Yes,' she said"},
      {"the boys ' ' toys ' x", "the boys' 'toys' x"},  // the possessive is not counted
      {"'' hello ''", "''hello''"},
      {"\" a ' b ' c \"", "\"a 'b' c\""},
      {"'' a \" b '' c \"", "''a \"b'' c\""},
      {"he said \"", "he said \""},
      {"a   ,   b", "a, b"},
      {"a\tb , c", "a\tb, c"},
      {". . .", "..."},
      {"a &amp; b", "a & b"},
      {"&quot; Hi &quot;", "\"Hi\""},
      {"AT&amp;T", "AT&T"},
      {"&lt; x &gt;", "< x >"},
      {"   ", "   "},
      {"", ""},
      {"\r\n", ""},
      {"<seg id=1>", "<seg id=1>"},
      {"<seg id=1>\r", "<seg id=1>"},
      {"  a b  \r", "a b"},
  };
  for (const auto& c : cases) EXPECT_EQ(En(c.first), c.second) << c.first;
}

// One space stays in front unless the first token attaches to the left: "a b" becomes " a b", but
// ", a" gains nothing. Several leading spaces before a word or quote shrink to one.
TEST(DetokenEnStart, KeepsTheLeadingSeparator) {
  Detokenizer d;
  for (const auto& c : std::vector<std::pair<std::string, std::string>>{
           {"a b", " a b"}, {", a", ", a"}, {"", ""}, {"   ", "   "}, {"  \" x", " \"x"}}) {
    std::string text = c.first;
    EXPECT_EQ(d.DetokenEnStart(text), 1);
    EXPECT_EQ(text, c.second) << c.first;
  }
}

TEST(EnglishCorpus, RecoversMostOriginalLines) {
  // Tokenized news commentary against its original. The 447 lines that
  // differ hold spaced dashes ("--" joins its neighbours), no-break spaces or
  // spaces the writer put before punctuation, none of which can be restored.
  const std::vector<std::string> tok = CorpusLines("en.tok");
  const std::vector<std::string> raw = CorpusLines("en.raw");
  // Must stop the test on failure, since the loop indexes raw by positions in tok.
  ASSERT_EQ(tok.size(), raw.size());
  int lines = 0;
  int same = 0;
  for (std::size_t i = 0; i < tok.size(); ++i) {
    ++lines;
    same += En(tok[i]) == raw[i];
  }
  // Two empty corpora would have equal sizes, so the line count is checked as well.
  EXPECT_EQ(lines, 5000);
  // The match is exact, so an improvement fails too; 447 here and in the comment above must then
  // change together.
  EXPECT_EQ(same, 5000 - 447);
}

}  // namespace
