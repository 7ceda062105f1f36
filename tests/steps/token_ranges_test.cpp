#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "scan/escapes.h"
#include "scan/line_breaks.h"
#include "steps/token_ranges.h"

namespace decoder_detokenizer {
namespace {

constexpr std::uint32_t kNo = RangeRecord::kNoToken;

// A line, the units a pass would report for it (offsets into the working
// line and the output), and the ranges they must give.
struct UnitAt {
  std::size_t from, to, out_begin, out_end;
};
struct Case {
  std::string line;
  std::string out;
  std::vector<UnitAt> units;
  std::vector<TextRange> ranges;
};

TEST(RangeRecord, GivesEachTokenTheOutputItsUnitsWrote) {
  const std::vector<Case> cases = {
      // Copied tokens, and the spaces the pass kept or dropped.
      {"a , b", "a, b", {{0, 1, 0, 1}, {2, 3, 1, 2}, {4, 5, 2, 4}}, {{0, 1}, {1, 2}, {3, 4}}},
      // One unit for a run of tokens written as they are.
      {"He said hi", "He said hi", {{0, 10, 0, 10}}, {{0, 2}, {3, 7}, {8, 10}}},
      // A form: the mark's three bytes are the comma's.
      {"a , b", "a\xEF\xBC\x8C" "b", {{0, 1, 0, 1}, {2, 3, 1, 4}, {4, 5, 4, 5}}, {{0, 1}, {1, 4}, {4, 5}}},
      // A form whose unit holds the space the pass wrote before it.
      {"x \"", "x \xE2\x80\x9C", {{0, 1, 0, 1}, {2, 3, 1, 5}}, {{0, 1}, {2, 5}}},
      // A token that wrote nothing stands where the one before it ended.
      {"a @@ b", "a b", {{0, 1, 0, 1}, {5, 6, 1, 3}}, {{0, 1}, {1, 1}, {2, 3}}},
      {"@@ b", "b", {{3, 4, 0, 1}}, {{0, 0}, {0, 1}}},
      // Spaces around the line, and an empty line.
      {"  a  ", "a", {{2, 3, 0, 1}}, {{0, 1}}},
      {"", "", {}, {}},
      // A run of tokens whose output splits one of them: byte by byte, it
      // is still their bytes.
      {"x C++ y", "x C ++ y", {{0, 7, 0, 8}}, {{0, 1}, {2, 6}, {7, 8}}},
      // A run of tokens written otherwise is the first's; a unit of spaces
      // no token's.
      {"a b c", "[a b]c", {{0, 3, 0, 5}, {3, 4, 5, 5}, {4, 5, 5, 6}}, {{0, 5}, {5, 5}, {5, 6}}},
  };
  // The same whether the record writes each byte's origin at the start or,
  // for a line that no step rewrites, reads them off the line.
  for (const bool unchanged : {false, true}) {
    for (const Case& c : cases) {
      std::string line = c.line;
      RangeRecord record;
      record.Start(line.data(), line.data() + line.size(), 0, unchanged);
      for (const UnitAt& u : c.units) record.Unit(line.data() + u.from, line.data() + u.to, u.out_begin, u.out_end);
      std::vector<TextRange> ranges;
      record.Finish(c.out, ranges);
      EXPECT_EQ(ranges, c.ranges) << c.line << (unchanged ? " (unchanged)" : "");
    }
  }
}

TEST(RangeRecord, FollowsTheBytesThatAStepMoved) {
  // "a @-@ b" rewritten in place as "a-b" (the step keeps each byte's
  // origin): one unit of the pass, three tokens' ranges.
  std::string line = "a @-@ b";
  RangeRecord record;
  record.Start(line.data(), line.data() + line.size(), 5);
  char* w = line.data() + 1;
  record.MoveByte(w++, line.data() + 3);  // the dash of @-@
  record.MoveByte(w++, line.data() + 6);  // b
  record.Unit(line.data(), w, 5, 8);
  std::vector<TextRange> ranges;
  record.Finish("out: a-b", ranges);
  EXPECT_EQ(ranges, (std::vector<TextRange>{{0, 1}, {1, 2}, {2, 3}}));
}

TEST(RangeRecord, TheEscapeAndLineBreakStepsKeepEachBytesOrigin) {
  struct Step {
    std::string line;
    std::vector<std::uint32_t> origins;  // of the bytes left, in order
  };
  const std::vector<Step> cases = {
      {"R &amp; D", {0, kNo, 1, kNo, 2}},
      {"a @-@ b &quot;x&quot;", {0, 1, 2, kNo, 3, 3, 3}},
      {"a &amp;amp; b", {0, kNo, 1, 1, 1, 1, 1, kNo, 2}},  // undone once
      {"a\r\nb c", {0, 0, kNo, 1}},
  };
  for (const Step& c : cases) {
    std::string line = c.line;
    RangeRecord record;
    record.Start(line.data(), line.data() + line.size(), 0);
    char* end = basic_method::RemoveLineBreaks(line.data(), line.data() + line.size(), record.origins(line.data()));
    end = UnescapeTokenized(line.data(), end, nullptr, record.origins(line.data()));
    std::vector<std::uint32_t> origins;
    for (const char* p = line.data(); p != end; ++p) origins.push_back(record.origin(p));
    EXPECT_EQ(origins, c.origins) << c.line;
  }
}

TEST(RangeRecord, RangesFollowARewrittenCapital) {
  // "istanbul'da ." with its first letter written as the two bytes of İ.
  std::vector<TextRange> ranges = {{0, 11}, {11, 12}};
  ResizeRanges(ranges, 0, 1, 2);
  EXPECT_EQ(ranges, (std::vector<TextRange>{{0, 12}, {12, 13}}));
  // A rewrite in the second token moves only what comes after it.
  ranges = {{0, 1}, {2, 4}, {5, 6}};
  ResizeRanges(ranges, 2, 1, 3);
  EXPECT_EQ(ranges, (std::vector<TextRange>{{0, 1}, {2, 6}, {7, 8}}));
  // Rewrites one after another, longer, shorter and of a range's inside,
  // followed at once: as each followed in turn.
  const std::vector<TextRange> given = {{0, 2}, {3, 5}, {5, 5}, {6, 9}, {10, 10}, {11, 12}};
  const std::vector<std::vector<std::size_t>> rewrites = {{0, 1, 2}, {4, 1, 3}, {8, 2, 1}, {10, 3, 0}, {12, 1, 1}};
  std::vector<TextRange> one_by_one = given;
  std::vector<TextRange> at_once = given;
  RangesThatFollow follow(at_once);
  for (const std::vector<std::size_t>& r : rewrites) {
    ResizeRanges(one_by_one, r[0], r[1], r[2]);
    follow.Rewrite(r[0], r[1], r[2]);
  }
  follow.Finish();
  EXPECT_EQ(at_once, one_by_one);
  EXPECT_EQ(at_once, (std::vector<TextRange>{{0, 3}, {4, 8}, {8, 8}, {9, 10}, {10, 10}, {10, 11}}));
}

// The characters that the doors count: each well-formed sequence one, each
// maximal ill-formed subpart one U+FFFD; an offset inside a character
// counts it.
TEST(RangeRecord, CountsCharactersAsTheDoorsDo) {
  const struct {
    std::string text;
    std::vector<TextRange> bytes;
    std::vector<TextRange> characters;
    std::string well_formed;  // "" for the text itself
  } cases[] = {
      {"ab cd", {{0, 2}, {3, 5}}, {{0, 2}, {3, 5}}, ""},
      {"\xC3\xA9 \xE4\xB8\xAD \xF0\x9D\x84\x9E x", {{0, 2}, {3, 6}, {7, 11}, {12, 13}}, {{0, 1}, {2, 3}, {4, 5}, {6, 7}},
       ""},
      // A character split between two tokens is the first's.
      {"\xE4\xB8\xAD", {{0, 1}, {1, 3}}, {{0, 1}, {1, 1}}, ""},
      // Ill-formed: a truncated sequence is one subpart, bytes that begin
      // none one each, an overlong form and a surrogate a byte each.
      {"\xE4\xB8 x", {{0, 2}, {3, 4}}, {{0, 1}, {2, 3}}, "\xEF\xBF\xBD x"},
      {"\xFF\xFE", {{0, 2}}, {{0, 2}}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xC0\xAF.", {{0, 3}}, {{0, 3}}, "\xEF\xBF\xBD\xEF\xBF\xBD."},
      {"\xED\xA0\x80", {{0, 3}}, {{0, 3}}, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xF4\x90\x80\x80", {{0, 4}}, {{0, 4}}, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xF0\x9F\x98 a", {{0, 3}, {4, 5}}, {{0, 1}, {2, 3}}, "\xEF\xBF\xBD a"},
      {"", {}, {}, ""},
  };
  for (const auto& c : cases) {
    std::vector<TextRange> ranges = c.bytes;
    const bool well_formed = RangesInCharacters(c.text.data(), c.text.data() + c.text.size(), ranges);
    EXPECT_EQ(ranges, c.characters) << c.text;
    EXPECT_EQ(well_formed, c.well_formed.empty()) << c.text;
    std::string repaired = "kept";
    AppendWellFormed(c.text.data(), c.text.data() + c.text.size(), repaired);
    EXPECT_EQ(repaired, "kept" + (c.well_formed.empty() ? c.text : c.well_formed)) << c.text;
  }
}

}  // namespace
}  // namespace decoder_detokenizer
