// Where each token went in the Chinese passes (both styles): the units of
// their own kinds (marks written as dictionary forms, quotes paired, tokens
// joined, escapes undone, ASCII kept in Latin runs) with the ranges written
// out, and every line of their sets held to the checks every pass keeps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "detoken/detokenizer.h"
#include "passes/line_pass.h"
#include "steps/token_ranges.h"
#include "support/range_checks.h"
#include "support/test_support.h"

namespace {

using decoder_detokenizer::LinePass;
using decoder_detokenizer::PunctuationMap;
using decoder_detokenizer::RangeRecord;
using decoder_detokenizer::TextRange;
using detoken_testing::FullWidthMap;
using detoken_testing::RangesText;

struct RangeCase {
  std::string line;
  std::string text;
  std::vector<TextRange> ranges;
};

// Each line through the pass with ranges, after an earlier line's text, as
// a door appends lines: the ranges count from the line's own first byte.
void ExpectRanges(const LinePass& pass, const std::vector<RangeCase>& cases) {
  RangeRecord record;
  for (const RangeCase& c : cases) {
    const std::string before = "earlier line\n";
    std::string out = before;
    std::string line = c.line;
    std::vector<TextRange> ranges;
    pass.AppendLineWithRanges(&line[0], &line[0] + line.size(), out, ranges, record);
    EXPECT_EQ(out.substr(before.size()), c.text) << c.line;
    EXPECT_EQ(RangesText(ranges), RangesText(c.ranges)) << c.line;
  }
}

TEST(ChineseRanges, ClassicPassGivesFormsAndJoinedTokensTheirBytes) {
  PunctuationMap without_exclamation = FullWidthMap();
  without_exclamation.punct_map_.erase("!");
  const std::vector<RangeCase> cases = {
      // Each mark's form is its token's; the kept space between two Latin
      // words is no token's.
      {"He said , \" I am here . \"", "He said，“I am here。”",
       {{0, 2}, {3, 7}, {7, 10}, {10, 13}, {13, 14}, {15, 17}, {18, 22}, {22, 25}, {25, 28}}},
      {"中文 abc 中文", "中文abc中文", {{0, 6}, {6, 9}, {9, 15}}},
      // Quotes of each kind open and close in turn.
      {"' x ' y", "‘x’y", {{0, 3}, {3, 4}, {4, 7}, {7, 8}}},
      // An escape is its character, or that character's form.
      {"&quot; 好 &quot; R &amp; D", "“好”R&D", {{0, 3}, {3, 6}, {6, 9}, {9, 10}, {10, 11}, {11, 12}}},
      // " @-@ " joins the words it stands between: its dash is its own.
      {"e @-@ mail", "e-mail", {{0, 1}, {1, 2}, {2, 6}}},
      // A CR token writes nothing: it stands where the token before ended.
      {"a \r b", "a b", {{0, 1}, {1, 1}, {2, 3}}},
      {"  a   b  ", "a b", {{0, 1}, {2, 3}}},
      // Markup and blank lines as they are, each token where it stands.
      {"<p> 中 文 </p>", "<p> 中 文 </p>", {{0, 3}, {4, 7}, {8, 11}, {12, 16}}},
      {"   ", "   ", {}},
      {"", "", {}},
  };
  ExpectRanges(LinePass::Chinese(FullWidthMap().punct_map_, true), cases);
  // A mark the dictionary lacks writes nothing.
  ExpectRanges(LinePass::Chinese(without_exclamation.punct_map_, true), {{"a ! b", "ab", {{0, 1}, {1, 1}, {1, 2}}}});
}

TEST(ChineseRanges, MixedStyleGivesItsAsciiMarksJoinsAndQuotesTheirBytes) {
  const std::vector<RangeCase> cases = {
      {"输入 su -l 命令", "输入su -l命令", {{0, 6}, {6, 8}, {9, 11}, {11, 17}}},
      // Manual references and Latin brackets in ASCII; the space before a
      // bracket is no token's.
      {"ed ( 1 ) 是", "ed(1)是", {{0, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 8}}},
      {"P ( Permutation ) .", "P (Permutation)。", {{0, 1}, {2, 3}, {3, 14}, {14, 15}, {15, 18}}},
      // Addresses, English endings and names joined.
      {"写信 给 user @ example.org 吧", "写信给user@example.org吧",
       {{0, 6}, {6, 9}, {9, 13}, {13, 14}, {14, 25}, {25, 28}}},
      {"it ' s", "it's", {{0, 2}, {2, 3}, {3, 4}}},
      {"C + + 和", "C++和", {{0, 1}, {1, 2}, {2, 3}, {3, 6}}},
      // A quoted mark is itself; a line's last quote after a sentence end
      // closes (a line of Chinese text only, too).
      {"以 \" . \" 开头", "以“.”开头", {{0, 3}, {3, 6}, {6, 7}, {7, 10}, {10, 16}}},
      {"他 说 。 \"", "他说。”", {{0, 3}, {3, 6}, {6, 9}, {9, 12}}},
      {"&quot; . &quot;", "“.”", {{0, 3}, {3, 4}, {4, 7}}},
      {"好 &amp; 坏", "好&坏", {{0, 3}, {3, 4}, {4, 7}}},
      {"<p> 中 文 </p>", "<p> 中 文 </p>", {{0, 3}, {4, 7}, {8, 11}, {12, 16}}},
  };
  ExpectRanges(LinePass::ChineseMixed(FullWidthMap().punct_map_, false, true), cases);
  // The spaces between Han and Latin runs are no token's.
  const std::vector<RangeCase> spaced = {
      {"在 Debian 中 .", "在 Debian 中。", {{0, 3}, {4, 10}, {11, 14}, {14, 17}}},
      {"编辑 / etc / fstab 文件", "编辑 /etc/fstab 文件", {{0, 6}, {7, 8}, {8, 11}, {11, 12}, {12, 17}, {18, 24}}},
      {"P ( Permutation ) 的", "P (Permutation) 的", {{0, 1}, {2, 3}, {3, 14}, {14, 15}, {16, 19}}},
  };
  ExpectRanges(LinePass::ChineseMixed(FullWidthMap().punct_map_, true, true), spaced);
}

// A line as a tokenizer escapes the characters it reserves.
std::string Escaped(const std::string& line) {
  std::string escaped;
  for (const char c : line) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&apos;"; break;
      case '|': escaped += "&#124;"; break;
      case '[': escaped += "&#91;"; break;
      case ']': escaped += "&#93;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

// What the checks over every pass's sets leave to this pass: the space
// between Han and Latin runs, and the sets with their marks escaped, in
// both styles.
TEST(ChineseRangesCorpus, HoldOnTheSetsEscapedAndWithTheSpaceBetweenHanAndLatinRuns) {
  const struct {
    const char* name;
    LinePass pass;
    bool as_given;  // the sets as they are, which the checks of every pass do not run this pass on
  } passes[] = {
      {"classic", LinePass::Chinese(FullWidthMap().punct_map_, true), false},
      {"mixed", LinePass::ChineseMixed(FullWidthMap().punct_map_, false, true), false},
      {"mixed --cjk-latin-space", LinePass::ChineseMixed(FullWidthMap().punct_map_, true, true), true},
  };
  for (const char* set : {"zh.tok", "lang/zh-fortunes.tok", "lang/zh-fortunes.char.tok"}) {
    const std::vector<std::string> lines = detoken_testing::CorpusLines(set);
    ASSERT_FALSE(lines.empty()) << set;
    for (const auto& with : passes) {
      for (const bool escaped : {false, true}) {
        if (!escaped && !with.as_given) continue;
        std::size_t faults = 0;
        std::size_t escapes = 0;
        for (const std::string& line : lines) {
          const std::string input = escaped ? Escaped(line) : line;
          escapes += input.size() - line.size();
          const std::string fault = detoken_testing::RangeFault(with.pass, input);
          if (!fault.empty() && ++faults <= 3) ADD_FAILURE() << with.name << " " << set << ": " << fault;
        }
        EXPECT_EQ(faults, 0u) << with.name << " " << set << (escaped ? " escaped" : "");
        if (escaped) {
          EXPECT_GT(escapes, 0u) << set;  // the set has marks to escape
        }
      }
    }
  }
}

}  // namespace
