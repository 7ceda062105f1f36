// The subword forms that neural translation models write, undone as a step
// of the line pass: continuation marks (Inter@@ esse), SentencePiece pieces
// (▁Inter esse, <0xE8>) and joiner annotation (apt ￭-￭ src). Each form
// rewrites one line [begin, end), which holds no line end, in place in one
// scan and returns the line's new end; no form makes a line longer.
// Internal to the library; not installed.
#ifndef DETOKEN_SUBWORD_H_
#define DETOKEN_SUBWORD_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "scan/kernels.h"

namespace decoder_detokenizer {

// Continuation marks: a piece that goes on into the next ends with "@@".
// Removes each "@@ " and an "@@" or "@@ " that ends the line, matched from
// the left and without overlap: "Inter@@ esse" -> "Interesse", "@@@ x" ->
// "@x", "x@@  " -> "x " (one space stays), "a @@ b" -> "a b"; "@@" before
// any other byte (a tab, another @) stays. The language's pass then runs
// on the words.
char* UndoBpe(char* begin, char* end);

// SentencePiece pieces, as its decoder reads them: pieces are separated by
// spaces (a run of them is one separator; a tab belongs to a piece), and
// are written one after another without them. In a piece, each ▁ (U+2581)
// is a space, but none is written while the line's output is still empty.
// A run of byte pieces "<0xNN>" (two upper-case hex digits; any other
// spelling is text) gives its bytes, each well-formed UTF-8 character
// among them as it is and every other byte as U+FFFD; "<unk>" gives " ⁇ "
// (U+2047 between two spaces); "<s>" and "</s>" give nothing. Any piece
// that is not a byte piece ends a run. The pieces decide every space: no
// language's rules run after. Text inside a piece, valid UTF-8 or not, is
// copied as it is.
char* DecodePieces(char* begin, char* end);

// Joiner annotation: tokens separated by spaces (a run of them is one
// separator; spaces at the line's ends go), a ￭ (U+FFED) at a token's end
// joining it to the next token and one at its start to the token before;
// a token that is only ￭ joins both. A placeholder ｟…｠ stays whole: a
// space or ￭ inside it is text (a ｟ with no ｠ after it is text too). A ￭
// inside a token is text. Otherwise tokens are written one space apart.
char* UndoJoiners(char* begin, char* end);

// The forms above with a kernel that this machine runs (KernelRuns), where
// the forms above take the process's own: the scalar kernel looks eight
// bytes at a time, SSE2 sixteen, and AVX2 also rewrites sixteen bytes of
// marks or pieces at a time.
char* UndoBpe(Kernel kernel, char* begin, char* end);
char* DecodePieces(Kernel kernel, char* begin, char* end);
char* UndoJoiners(Kernel kernel, char* begin, char* end);

// The same forms byte by byte: the references that the tests and fuzzers
// hold the forms above to.
char* UndoBpeScalar(char* begin, char* end);
char* DecodePiecesScalar(char* begin, char* end);
char* UndoJoinersScalar(char* begin, char* end);

// One subword form as the doors offer it.
struct SubwordForm {
  std::string_view name;  // what --subword takes: "bpe"
  std::string_view help;  // one line for --help, ASCII
  bool pass_after;        // the language's pass runs on the step's result
  char* (*step)(char* begin, char* end);       // the form, in place
  char* (*reference)(char* begin, char* end);  // its byte-by-byte reference
};

// Every form, in the order they are offered.
inline constexpr std::size_t kSubwordFormCount = 4;
const SubwordForm* SubwordForms();

// What ChooseSubwordForm found: the form, or why there is none.
struct SubwordChoice {
  const SubwordForm* form = nullptr;
  std::string error;  // "unknown subword form 'x' (bpe, spm, spm-tok or joiner)"
};

SubwordChoice ChooseSubwordForm(std::string_view name);

}  // namespace decoder_detokenizer

#endif  // DETOKEN_SUBWORD_H_
