// The checks that every pass is held to when it tells where each token of
// a line went, for the tests over the corpora and the fuzz harness alike,
// and the list of the passes that tell it so far.
#ifndef DETOKEN_TESTS_RANGE_CHECKS_H_
#define DETOKEN_TESTS_RANGE_CHECKS_H_

#include <string>
#include <string_view>
#include <vector>

#include "passes/line_pass.h"
#include "registry/registry.h"
#include "steps/first_letter.h"

namespace detoken_testing {

// A pass of the registry that gives ranges, by its entry's language ("" for
// the rules most languages share) and style, with the sets of the corpora
// (names under the corpora directory) that the tests run it on. The tests
// and the fuzz harness hold these to the checks, under every subword form
// that runs the pass; a pass of the registry that is not here is skipped
// until it gives ranges.
struct PassWithRanges {
  std::string_view language;
  std::string_view style;
  std::vector<std::string_view> sets;
};
const std::vector<PassWithRanges>& PassesWithRanges();

// Whether entry is among PassesWithRanges(): the one place the tests and
// the fuzz harness ask.
bool GivesRanges(const decoder_detokenizer::PassEntry& entry);

// What RangeFault checks beyond the line: the rule of the capitals, when
// the pass makes each line's first letter one, and the subword form that
// runs before the pass, when one does (whose pieces, joined, may spell an
// escape that none of them holds whole).
struct RangeCheck {
  const decoder_detokenizer::CapitalRule* capitals = nullptr;
  const decoder_detokenizer::SubwordForm* form = nullptr;
};

// The line through pass with ranges (LinePass::AppendLineWithRanges),
// held to every check:
// - the text is what the pass gives without ranges (AppendLine);
// - one range a token of the line as given (a run of bytes other than the
//   space), in order, within the text and apart;
// - every byte of the text outside the ranges a space;
// - a token of letters or digits (ASCII or not) maps to itself: its
//   range's bytes are the token (with capitals, perhaps with its first
//   letter made a capital), but for a piece of a word that an escape
//   begun in an earlier piece takes in ("&" "quot" ";" is one ", the
//   first piece's);
// - an escape (&amp; and the others the passes undo) maps to the character
//   it stands for, to a form the pass writes for that mark (its dictionary
//   forms), or to itself where the pass leaves it.
// Returns "" when every check holds, else the first that fails, with the
// line, the text and the ranges.
std::string RangeFault(const decoder_detokenizer::LinePass& pass, const std::string& line,
                       const RangeCheck& check = {});

// The tokens of a line as the ranges count them.
std::vector<std::string_view> TokensOf(std::string_view line);

// Ranges as "[0,2) [3,5)".
std::string RangesText(const std::vector<decoder_detokenizer::TextRange>& ranges);

}  // namespace detoken_testing

#endif  // DETOKEN_TESTS_RANGE_CHECKS_H_
