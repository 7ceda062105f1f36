// The portable twins, byte by byte: the scans of Kernel::kScalar, and
// what finishes a vector kernel's line. Each decides every byte as the
// vector kernels decide a window, so that it can take over anywhere.
#include "scan/kernels/portable.h"

#include "scan/kernels/common.h"
#include "scan/kernels/subword.h"
#include "scan/kernels/tables.h"

namespace decoder_detokenizer {
namespace kernels {

// With kSegment, the mixed style's form (zh_segment): it also stops at a
// byte of IsSegmentStop.
template <bool kSegment>
ScanResult ZhCopyPortableAs(const char* begin, const char* p, const char* end, char* w, const char* limit,
                            ZhMarks& marks) {
  for (; p < end; ++p) {
    const char c = *p;
    if (c == ' ') continue;
    if (kSegment && IsSegmentStop(begin, p, end) && !IsQuoteInRun(begin, p, end)) {
      const char* number_end;
      if (!marks.numbers || !IsAsciiDigit(c) || !IsNumberInRun(begin, p, end, &number_end)) break;
    }
    if ((p == begin || p[-1] == ' ') && (IsAsciiLetter(c) || ((p + 1 == end || p[1] == ' ') && IsPunct(c)))) {
      const ZhPiece piece = ZhCandidate(begin, p, marks);
      if (piece.mark >= 0) {
        if (!WriteForm(piece, p, end, w, limit, marks)) break;
        continue;
      }
      if (piece.space) *w++ = ' ';
    }
    *w++ = c;
  }
  return {p, w};
}

// Decides each space as the vector kernels do, by the byte after it, so
// that it can take over from them anywhere.
ScanResult EnCopyPortable(const char* begin, const char* p, const char* end, char* w) {
  for (; p < end; ++p) {
    const char c = *p;
    if (c == ' ') {
      if (p + 1 != end && p[1] != ' ' && !IsPunct(p[1])) *w++ = ' ';
      continue;
    }
    if (p[-1] == ' ' && IsPunct(c) && !EnAttaches(begin, p, end)) break;
    *w++ = c;
  }
  return {p, w};
}

template ScanResult ZhCopyPortableAs<false>(const char*, const char*, const char*, char*, const char*, ZhMarks&);
template ScanResult ZhCopyPortableAs<true>(const char*, const char*, const char*, char*, const char*, ZhMarks&);

// A plain run from start, gone on with at q (start or later). Decides each
// byte as the vector kernels do, so that it can finish their windows.
template <PlainRules kRules>
PlainRun PlainRunRest(const char* start, const char* q, const char* end, char* w, RunSpaces spaces) {
  bool after_space = q != start && q[-1] == ' ';
  for (; q != end; ++q) {
    const char c = *q;
    if (after_space && !StartsPlainWord<kRules>(c)) {
      if (!JoinsInRun<kRules>(start, q, end)) return spaces.Ended(start);
      --w;  // in place of the space before it
    } else if (c == '\'') {
      return spaces.Ended(start);
    }
    after_space = c == ' ';
    if (after_space) spaces.Add(q, w);
    *w++ = c;
  }
  return after_space ? spaces.Ended(start) : spaces.AtEnd(start, end, w);
}

template PlainRun PlainRunRest<PlainRules::kEnglish>(const char*, const char*, const char*, char*, RunSpaces);
template PlainRun PlainRunRest<PlainRules::kLanguage>(const char*, const char*, const char*, char*, RunSpaces);

namespace {

template <PlainRules kRules>
PlainRun PlainRunPortable(const char*, const char* p, const char* end, char* w) {
  return PlainRunRest<kRules>(p, p, end, w, RunSpaces(w));
}

char* UndoBpePortable(char* begin, char* end) { return UndoBpeWith<FindBySwar, NoWindows>(begin, end); }
char* DecodePiecesPortable(char* begin, char* end) { return DecodePiecesWith<FindBySwar, NoWindows>(begin, end); }
char* UndoJoinersPortable(char* begin, char* end) { return UndoJoinersWith<FindBySwar>(begin, end); }

constexpr ScanKernels kPortableScans = {ZhCopyPortableAs<false>,
                                         EnCopyPortable,
                                         FindEitherPortable,
                                         FindLineEscapePortable,
                                         PlainRunPortable<PlainRules::kEnglish>,
                                         FindMixedPortable,
                                         ZhCopyPortableAs<true>,
                                         PlainRunPortable<PlainRules::kLanguage>,
                                         UndoBpePortable,
                                         DecodePiecesPortable,
                                         UndoJoinersPortable};

}  // namespace

const ScanKernels& PortableKernels() { return kPortableScans; }

}  // namespace kernels
}  // namespace decoder_detokenizer
