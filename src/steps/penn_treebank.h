// Tokens in the Penn Treebank convention turned back into the tokens that
// the passes take: `` and '' quotes, -LRB- and the other bracket words, \/
// and \*, and the contractions that the convention splits (do n't, I 'm,
// gon na, can not) joined again. A text step before the pass. Internal to
// the library; not installed.
#ifndef DETOKEN_PENN_TREEBANK_H_
#define DETOKEN_PENN_TREEBANK_H_

#include <cstdint>

namespace decoder_detokenizer {

// Rewrites the lines of [begin, end) in place and returns their new end;
// the text never grows. Blank and markup lines stay as they are, as the
// passes leave them. Line ends and the spaces between tokens stay, but for
// the space before a contraction's second part and around a split slash:
//   `` and ''        "            ` (a token)   '
//   &apos;&apos;     "            (the tokenizer's escaped '')
//   -LRB- -RRB-      ( )          -LSB- -RSB-   [ ]
//   -LCB- -RCB-      { }          (lower case too: -lrb- ...)
//   \/ \*            / *          (inside a token too: 1\/2)
//   a @/@ b          a/b
//   n't 's 'm 're 've 'll 'd     joined to the word before
//   can not, gon na, wan na, got ta, gim me, lem me, d 'ye, more 'n,
//   't is, 't was                 joined (any case)
// An apostrophe of these may come escaped, &apos;, as the tokenizer
// writes it by default; the pass undoes the escape.
// With origins (one a byte of the range, as a record of where each token
// went keeps them), a kept byte's goes with it and a token's replacement
// takes the token's.
char* UndoPennTreebank(char* begin, char* end, std::uint32_t* origins = nullptr);

}  // namespace decoder_detokenizer

#endif  // DETOKEN_PENN_TREEBANK_H_
