// Vector scans for the line passes and the subword forms. Each kernel finds the next byte that a
// pass must decide on and copies the bytes before it in bulk, 16 (SSE2) or
// 32 (AVX2) bytes at a time. The passes keep their byte-at-a-time loops as
// the reference: Kernel::kScalar runs those, and the portable twins
// (kernels/portable.cpp) finish what a vector kernel leaves (a line's last
// bytes, short lines). The kernels live in kernels/, one file per
// instruction set; which one runs is scan/kernel_choice.h.
// Internal to the library; not installed.
#ifndef DETOKEN_SCAN_KERNELS_H_
#define DETOKEN_SCAN_KERNELS_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "scan/kernel_choice.h"

namespace decoder_detokenizer {

// Where a scan stopped in the input, and how far it wrote.
struct ScanResult {
  const char* p;
  char* w;
};

// A run of tokens [p, end) of the input whose last token starts at last,
// copied to the output up to w.
struct PlainRun {
  const char* end;
  const char* last;
  char* w;
};

// Bytes a scan may write past its last output byte; the caller's buffer
// must have this much room beyond what the output can take.
inline constexpr std::ptrdiff_t kScanSlack = 64;

// The marks that, as a token of their own, follow the token before
// without a space in the English pass (its right class).
inline constexpr char kEnAttachedMarks[] = "!%),.:;?\\]}";

// The longest form a Chinese scan writes itself.
inline constexpr std::size_t kZhFormInKernel = 16;

// What a Chinese scan needs to write the mark tokens itself: the mark of
// each byte (-1 for other bytes), and for each mark its forms and how many
// the line has had; the n-th mark k of a line is written as form[k][n % 2]
// (the two differ only for quotation marks). A null form stops the scan.
struct ZhMarks {
  static constexpr int kCount = 9;
  const signed char* index = nullptr;
  const std::string* form[kCount][2] = {};
  std::uint64_t count[kCount] = {};
  // For zh_segment: a number between two tokens of wide characters goes on
  // the run (the mixed style writes it joined, as the Chinese pass does,
  // when no space goes between Han and Latin runs).
  bool numbers = false;
};

// One kernel's scans. Each reads [begin, end), one line, and writes at w;
// begin is read only for the bytes before p.
struct ScanKernels {
  // The Chinese pass from p: copies the bytes without their spaces, with a
  // space before a token that starts with an ASCII letter after one that
  // ends in one, and each mark token (a byte of marks.index standing alone)
  // as its form. Stops at a mark whose form is null, longer than
  // kZhFormInKernel or would leave less than kScanSlack bytes before
  // limit, or at end. Needs
  // limit - w >= end - p + kScanSlack.
  ScanResult (*zh_copy)(const char* begin, const char* p, const char* end, char* w, const char* limit,
                        ZhMarks& marks);
  // The English pass from p, where p[-1] is a byte of a token that the
  // pass has placed (no space, and p > begin): copies the bytes, each run of
  // spaces before such a token as one space. A token of one byte of
  // kEnAttachedMarks, and one of an apostrophe and a letter (as in 's)
  // after a letter or digit, follow the token before without a space.
  // Stops at the
  // first byte of any other token that starts with ASCII punctuation (the
  // spaces before it read, not written), or at end (trailing spaces not
  // written). Needs end - p + kScanSlack bytes of room at w.
  ScanResult (*en_copy)(const char* begin, const char* p, const char* end, char* w);
  // The first byte in [p, end) that is a or b, or end.
  const char* (*find_either)(const char* begin, const char* p, const char* end, char a, char b);
  // The first line feed, & or @ in [p, end), or end: where a line of a
  // block ends, or may hold a tokenizer's escape first.
  const char* (*find_line_escape)(const char* begin, const char* p, const char* end);
  // The original English style from p, the first byte of a token, which
  // is an ASCII letter or digit or a hyphen: copies to w the longest run
  // of whole tokens from p, one space apart, that the style writes as they
  // are or joins to the token before: words that start so and hold no
  // apostrophe; a lone one of , . ; ! ? % ) after any token but another
  // such; an ending that is an apostrophe and a letter and holds no other
  // apostrophe (as 's). Empty (end == p, w unchanged) when p's token
  // holds an apostrophe. Needs end - p + kScanSlack bytes of room at w.
  PlainRun (*en_plain_run)(const char* begin, const char* p, const char* end, char* w);
  // The first byte in [p, end) that the mixed Chinese style must look at
  // in a line of Chinese text: an ASCII letter or digit, a lead byte of
  // another spaced alphabet (0xC3 to 0xD4, 0xE1), 0xE2 (quotation marks,
  // the interpunct), " or ', & or @ (where a tokenizer's escape may
  // begin), or a line feed (which ends a line of a block: one search finds
  // a line's end or that it asks for the rules); or end.
  const char* (*find_mixed)(const char* begin, const char* p, const char* end);
  // zh_copy for a run of Chinese text in the mixed style, which it writes
  // as the Chinese pass does: also stops at the first byte that ends such a
  // run, which is ASCII other than a space and a lone , . ? ! or ; (a token
  // of its own), a lead byte of characters that may be letters or digits of
  // a spaced alphabet, overlong forms among them (0xC0, 0xC1, 0xC3 to 0xD4,
  // 0xE0, 0xE1, 0xF0, 0xF8), or the interpunct (U+2027; the other
  // characters that 0xE2 leads are wide signs, which the run takes); a
  // quote token between two tokens of characters of three bytes from 0xE3
  // (the one before ending with one, the one after starting with one) does
  // not end the run either, and is written as its form; with
  // marks.numbers, a token of at most 16 ASCII digits, perhaps with
  // characters of three bytes from 0xE3 after them, does not end the run
  // when the token before it ends with such a character and the one after
  // starts with one, each one space away. Same needs as zh_copy.
  ScanResult (*zh_segment)(const char* begin, const char* p, const char* end, char* w, const char* limit,
                           ZhMarks& marks);
  // en_plain_run for the language engine: its words also start with a
  // lead byte from 0xC3 to 0xDF, its closing marks in a run are only , and
  // . and no token that starts with an apostrophe joins.
  PlainRun (*language_plain_run)(const char* begin, const char* p, const char* end, char* w);
  // The subword forms' steps, in place (steps/subword.h says what each
  // does; its byte-by-byte references are the scalar kernel's): each
  // rewrites [begin, end) and returns its new end. undo_bpe takes one line
  // or lines each ended by a line feed, which ends a line as end does; the
  // other two take one line.
  char* (*undo_bpe)(char* begin, char* end);
  char* (*decode_pieces)(char* begin, char* end);
  char* (*undo_joiners)(char* begin, char* end);
};

// The scans of a kernel that this machine runs; for kScalar, the portable
// twins, which the passes use only to finish a vector kernel's line.
const ScanKernels& KernelScans(Kernel kernel);

// The scans the passes use: none (their own loops) for the scalar kernel.
inline const ScanKernels* ActiveScans() {
  static const ScanKernels* const scans =
      ActiveKernel() == Kernel::kScalar ? nullptr : &KernelScans(ActiveKernel());
  return scans;
}

}  // namespace decoder_detokenizer

#endif  // DETOKEN_SCAN_KERNELS_H_
