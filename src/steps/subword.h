// The subword forms that neural translation models write, undone as a step
// of the line pass: continuation marks (Inter@@ esse), SentencePiece pieces
// (▁Inter esse, <0xE8>) and joiner annotation (apt ￭-￭ src). Each form
// rewrites one line [begin, end), which holds no line end, in place in one
// scan and returns the line's new end; no form makes a line longer. The
// registry names the forms for the doors (SubwordForms). Internal to the
// library; not installed.
#ifndef DETOKEN_SUBWORD_H_
#define DETOKEN_SUBWORD_H_

#include <cstdint>

namespace decoder_detokenizer {

// Continuation marks: a piece that goes on into the next ends with "@@".
// Removes each "@@ " and an "@@" or "@@ " that ends the line, matched from
// the left and without overlap: "Inter@@ esse" -> "Interesse", "@@@ x" ->
// "@x", "x@@  " -> "x " (one space stays), "a @@ b" -> "a b"; "@@" before
// any other byte (a tab, another @) stays. The language's pass then runs
// on the words. [begin, end) may also be lines each ended by a line feed,
// which ends a line as end does ("x@@\n" -> "x\n"): a block of lines at
// once gives what its lines give one by one.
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

// The forms above run the process's kernel (ActiveScans): a vector
// kernel's table (scan/kernels/), or for the scalar kernel the same forms
// byte by byte below, the references that the tests and fuzzers hold each
// kernel to.
char* UndoBpeScalar(char* begin, char* end);
char* DecodePiecesScalar(char* begin, char* end);
char* UndoJoinersScalar(char* begin, char* end);

// The references again, keeping each byte's origin (origins: one a byte of
// the line, as a record of where each token went keeps them): a kept byte's
// goes with it; a byte of a character that byte pieces spell takes the
// origin of the character's first piece, U+FFFD that of its byte's piece,
// the character of "<unk>" that of its piece; a space the form writes
// between pieces (▁, a joiner annotation's separator, those around
// "<unk>"'s character) is no token's.
char* UndoBpeWithOrigins(char* begin, char* end, std::uint32_t* origins);
char* DecodePiecesWithOrigins(char* begin, char* end, std::uint32_t* origins);
char* UndoJoinersWithOrigins(char* begin, char* end, std::uint32_t* origins);

// The step of each form, as the registry names a form and the line pass
// runs it.
enum class SubwordStep { kContinuationMarks, kPieces, kJoiners };

// The step's function: UndoBpe, DecodePieces or UndoJoiners.
char* (*StepFunction(SubwordStep step))(char* begin, char* end);

// The step's reference that keeps origins: UndoBpeWithOrigins, ...
char* (*StepWithOrigins(SubwordStep step))(char* begin, char* end, std::uint32_t* origins);

}  // namespace decoder_detokenizer

#endif  // DETOKEN_SUBWORD_H_
