// The classic English pass: escapes undone as ReplaceSpecChars does,
// punctuation, brackets, hyphens, contractions and quotation marks
// reattached by the library's own rules. Internal to the library; not
// installed.
#ifndef DETOKEN_PASS_ENGLISH_H_
#define DETOKEN_PASS_ENGLISH_H_

#include <string>
#include <string_view>

#include "scan/kernels.h"

namespace decoder_detokenizer {

class RangeRecord;

// Token classes of the English pass, as bits per byte. The sets are
// disjoint, so a token belongs to at most one run class.
enum : unsigned char { kLeft = 1, kRight = 2, kQuote = 4, kHyphen = 8, kAllRuns = 15 };

// The run classes that every byte of token belongs to (all for the empty one).
unsigned char RunClasses(std::string_view token);

// An apostrophe followed by an ASCII letter, as in 's or 'll.
bool IsAbbreviation(std::string_view token);

// Appends the English running text of the tokens in [begin, end) to out.
// The result starts with a space when the first token is placed after the
// separator, and never ends with one.
// With scans, a vector kernel copies the runs of ordinary tokens.
void AppendEn(const char* begin, const char* end, std::string& out,
              const ScanKernels* scans = ActiveScans());

// The English line steps on a line of input (line breaks removed, blank
// and markup lines kept, escapes undone, outer spaces trimmed), appended
// to out. clean: the caller knows the line holds no CR or LF; plain: no &
// or @ either, so no escape to undo.
void AppendEnglishLine(char* begin, char* end, std::string& out,
                       const ScanKernels* scans = ActiveScans(), bool clean = false, bool plain = false,
                       RangeRecord* record = nullptr);

}  // namespace decoder_detokenizer

#endif  // DETOKEN_PASS_ENGLISH_H_
