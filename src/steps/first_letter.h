// The first letter of a line made a capital, after detokenization: a text
// step for output that should start each line as a sentence starts.
// Internal to the library; not installed.
#ifndef DETOKEN_FIRST_LETTER_H_
#define DETOKEN_FIRST_LETTER_H_

#include <cstddef>
#include <string>

namespace decoder_detokenizer {

// Makes the first letter of each line of text from byte from on a capital,
// in place. The first letter is the first character after any spaces and
// opening marks (quotes, brackets, ¿ ¡ « ‹ „ ‚ “ ‘ 「 『 and their closing
// twins, which a line may open with); a line whose first such character is
// anything else (a digit, a capital, '<' of markup) is left as it is. The
// lowercase letters that change are those of ASCII, Latin-1, Latin
// Extended-A, Greek and Cyrillic that have a capital of the same UTF-8
// length (all of them but ß and ŉ, which have none); bytes that are not
// UTF-8 stay.
void CapitalizeLineStarts(std::string& text, std::size_t from);

}  // namespace decoder_detokenizer

#endif  // DETOKEN_FIRST_LETTER_H_
