// The Chinese style for text mixed with Latin words: as the Chinese pass,
// but technical Latin runs keep their ASCII marks and spaces, and one space
// may stand between Han and Latin runs. Internal to the library; not
// installed.
#ifndef DETOKEN_PASS_CHINESE_MIXED_H_
#define DETOKEN_PASS_CHINESE_MIXED_H_

#include <array>
#include <string>

#include "scan/kernels.h"

namespace decoder_detokenizer {

class RangeRecord;

// The forms the pass writes for the nine marks ", . ? ! ; ( ) \" '", first
// and second (quotes open with the first and close with the second), and
// whether one space goes between Han and Latin runs.
struct MixedForms {
  const std::array<std::string, 9>& first;
  const std::array<std::string, 9>& second;
  bool cjk_latin_space;
};

// Appends the running text of the line [begin, end) (line breaks removed)
// to out: blank and markup lines as they are, other lines as the Chinese
// pass writes them, except that
// - a space stays between two Latin tokens ("su -l", "X Window System");
// - marks inside technical Latin runs stay ASCII: manual references
//   ("ed(1)"), section and version numbers ("2.6.5. Title"), brackets
//   around Latin text only, commas and sentence marks between Latin words,
//   apostrophes of English words ("Faraday's");
// - "/" and "@" join addresses and paths ("http://x.org/a", "a@b.org");
// - a line's last quote, after a sentence end, closes;
// - with cjk_latin_space, one space stands between a Han character and a
//   Latin run ("在 Debian 中").
// With scans, vector kernels copy the runs of Chinese text. With look, the
// caller's search with find_mixed found no byte before look that asks for
// the mixed rules (end: none in the line).
void AppendChineseMixedLine(const MixedForms& forms, const char* begin, const char* end, std::string& out,
                            const ScanKernels* scans = ActiveScans(), const char* look = nullptr,
                            RangeRecord* record = nullptr);

// The same for a line known to be neither blank nor markup.
void AppendChineseMixedTokens(const MixedForms& forms, const char* begin, const char* end, std::string& out,
                              const ScanKernels* scans = ActiveScans(), const char* look = nullptr,
                              RangeRecord* record = nullptr);

// The end of the line of a block that starts at begin (its line feed, or
// end), by one search with find_mixed that also gives the line's look for
// AppendChineseMixedLine: its line end when the line holds no byte that
// the mixed rules look at. With escapes, also whether the line holds an &
// or @, where a tokenizer's escape may begin.
const char* FindMixedLineEnd(const char* block, const char* begin, const char* end, const ScanKernels& scans,
                             const char** look, bool* escapes = nullptr);

}  // namespace decoder_detokenizer

#endif  // DETOKEN_PASS_CHINESE_MIXED_H_
