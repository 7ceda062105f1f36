// The escapes that tokenizers write for characters they reserve, and the
// one in-place scanner that undoes them for both English styles. Internal
// to the library; not installed.
#ifndef DETOKEN_ESCAPES_H_
#define DETOKEN_ESCAPES_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "scan/kernels.h"

namespace decoder_detokenizer {

struct Escape {
  std::string_view sequence;
  char replacement;
};

// Replaces " @-@ " by "-" and each sequence of table that starts at an
// "&" by its character, in [begin, end) in place, in one pass; returns the
// new end. With nested_amp, "&amp;" is apart from the table and swallows
// the "amp;"s that follow it ("&amp;amp;" gives "&"); without it, each
// sequence is undone once.
// With scans, a vector kernel finds each "&" and "@". With origins (one a
// byte of the range, as a record of where each token went keeps them), a
// kept byte's goes with it and a replacement takes its sequence's first.
char* ReplaceInPlace(char* begin, char* end, const Escape* table, std::size_t count, bool nested_amp,
                     const ScanKernels* scans = ActiveScans(), std::uint32_t* origins = nullptr);

// The escapes of the classic English pass, as ReplaceSpecChars undoes them.
char* ReplaceEscapes(char* begin, char* end, const ScanKernels* scans = ActiveScans(),
                     std::uint32_t* origins = nullptr);

// Removes the line breaks of [begin, end) in place, unless clean (the
// caller knows it holds none); returns the new end. With scans a kernel
// looks for them first: most lines hold none.
char* WithoutLineBreaks(char* begin, char* end, bool clean, const ScanKernels* scans,
                        std::uint32_t* origins = nullptr);

// Whether the line [begin, end) holds a byte at which the escape or the
// line-break steps above may rewrite it: an "&" or "@" or a line break.
bool MayBeRewritten(const char* begin, const char* end);

// A tokenizer's escapes undone once, left to right ("&amp;quot;" is the
// text "&quot;"), with " @-@ " and "&#124;".
char* UnescapeTokenized(char* begin, char* end, const ScanKernels* scans = ActiveScans(),
                        std::uint32_t* origins = nullptr);

}  // namespace decoder_detokenizer

#endif  // DETOKEN_ESCAPES_H_
