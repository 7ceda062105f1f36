// The original English style: text restored as the common English
// tokenizers wrote it. Internal to the library; not installed.
#ifndef DETOKEN_PASS_ENGLISH_ORIGINAL_H_
#define DETOKEN_PASS_ENGLISH_ORIGINAL_H_

#include <string>

#include "scan/kernels.h"

namespace decoder_detokenizer {

class RangeRecord;

// The steps of the line operation DetokenizerEnOriginal on a line of input
// (line breaks removed, blank and markup lines kept), appended to out.
// With scans, a vector kernel finds the runs of tokens that are written
// as they are. clean: the caller knows the line holds no CR or LF; plain:
// no & or @ either, so no escape to undo.
void AppendEnglishOriginalLine(char* begin, char* end, std::string& out,
                               const ScanKernels* scans = ActiveScans(), bool clean = false, bool plain = false,
                               RangeRecord* record = nullptr);

}  // namespace decoder_detokenizer

#endif  // DETOKEN_PASS_ENGLISH_ORIGINAL_H_
