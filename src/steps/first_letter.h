// The first letter of a line made a capital, after detokenization: a text
// step for output that should start each line as a sentence starts.
// Internal to the library; not installed.
#ifndef DETOKEN_FIRST_LETTER_H_
#define DETOKEN_FIRST_LETTER_H_

#include <cstddef>
#include <string>
#include <vector>

#include "steps/token_ranges.h"

namespace decoder_detokenizer {

// How a language writes the capital of a line's first letter, where it
// differs from the common case mapping (the registry says which language
// writes which).
enum class CapitalRule {
  kCommon,
  // Turkish and its kin: the capital of i is İ, that of ı is I.
  kTurkic,
  // Dutch: ij is one letter, IJ; an article 's, 't or 'n that opens the
  // line stays as it is and the next word takes the capital.
  kDutch,
};

// Makes the first letter of each line of text from byte from on a capital,
// as rule writes it. The first letter is the first character after any
// spaces and opening marks (quotes, brackets, ¿ ¡ « ‹ „ ‚ “ ‘ 「 『 and their
// closing twins, which a line may open with); a line whose first such
// character is anything else (a digit, a capital, '<' of markup) is left
// as it is. The lowercase letters that change are those of ASCII, Latin-1,
// Latin Extended-A, Greek and Cyrillic that have a capital of the same
// UTF-8 length (all of them but ß and ŉ, which have none), and those that
// rule names (Turkish i and ı, whose capitals are one byte longer and
// shorter); bytes that are not UTF-8 stay. Linear in the size of the text.
void CapitalizeLineStarts(std::string& text, std::size_t from, CapitalRule rule = CapitalRule::kCommon);

// The same, with ranges (of the text from byte from on, as a record of
// where each token went gives them) following each rewrite (ResizeRanges).
void CapitalizeLineStarts(std::string& text, std::size_t from, CapitalRule rule, std::vector<TextRange>& ranges);

}  // namespace decoder_detokenizer

#endif  // DETOKEN_FIRST_LETTER_H_
