// The punctuation dictionary and the detokenizer passes.
//
// The Chinese pass drops token spaces (keeping one only between two Latin
// words), writes each ASCII mark token in its dictionary form and pairs
// quotation marks within the line. The English pass turns escapes back into
// characters and reattaches punctuation, brackets, hyphens, contractions and
// quotation marks to their words. Batch mode runs either over a whole file.
//
// Configuration and file failures write one message to standard error and
// end the process with status 1.
#ifndef DETOKEN_DETOKENIZER_H_
#define DETOKEN_DETOKENIZER_H_

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "basic_method.h"

namespace decoder_detokenizer {

// Token text -> (first form, second form). For the quotation marks the first
// form opens and the second closes; other marks use the first form only.
class DETOKEN_API PunctuationMap : public basic_method::BasicMethod {
 public:
  // Adds the three-field lines of the tab-separated file at path (the first
  // line of a key wins), reporting progress on standard error. Ends the
  // process with status 1 when the file cannot be opened. Returns 1.
  int LoadPunctuation(const std::string& path);

  std::map<std::string, std::pair<std::string, std::string>> punct_map_;
  std::set<std::string> punct_set_;  // every key ever loaded; never looked up
};

using ParameterMap = std::map<std::string, std::string>;

class DETOKEN_API Detokenizer : public basic_method::BasicMethod {
 public:
  // True when line is empty or all spaces (0x20).
  bool isSpaces(const std::string& line);
  // True for a markup line: at least 3 bytes, starting "<" and ending ">".
  bool isDefinedMark(const std::string& line);

  // Chinese line operation: output becomes input without CR and LF; blank and
  // markup lines pass as they are, other lines go through DetokenZhStart.
  // Returns 1.
  int DetokenizerZh(const PunctuationMap& punctuation, const std::string& input,
                    std::string& output);
  // The Chinese pass over text, in place. Text without tokens is left as it
  // is. Returns 1.
  int DetokenZhStart(const PunctuationMap& punctuation, std::string& text);

  // --- token classes (ASCII bytes only; the empty token is in every run class)

  // Every byte is one of "$ ( [ {".
  bool isLeftDelimiter(const std::string& token);
  // Every byte is one of "! % ) , . : ; ? \\ ] }".
  bool isRightDelimiter(const std::string& token);
  // Every byte is a double quote or an apostrophe.
  bool isQuotMarks(const std::string& token);
  // Every byte is "-" or "/".
  bool isHyphen(const std::string& token);
  // An apostrophe followed by an ASCII letter, as in 's or 'll.
  bool isAbbreviation(const std::string& token);
  // An ASCII letter or digit.
  bool isAlphaAndNumber(char c);

  // Replaces " @-@ ", "&bar;", "&lt;", "&gt;", "&bra;", "&ket;", "&quot;",
  // "&apos;", "&#91;", "&#93;" and "&amp;" by the characters they stand for,
  // one sequence after another in that order; "&amp;amp;" collapses to "&".
  // Returns 1.
  int ReplaceSpecChars(std::string& text);

  // --- English pass

  // English line operation: output becomes input without CR and LF; blank
  // and markup lines pass as they are, other lines are unescaped, go through
  // DetokenEnStart and lose their outer spaces. Returns 1.
  int DetokenizerEn(const std::string& input, std::string& output);
  // The English pass over text, in place; the result may start with a space.
  // Text without tokens is left as it is. Returns 1.
  int DetokenEnStart(std::string& text);

  // English as the common tokenizers of English write it, back to the text
  // they were given: output becomes input without CR and LF; blank and
  // markup lines pass as they are; on other lines the escapes (with
  // "&#124;" and " @-@ ") are undone once, spaced dash tokens stay spaced,
  // closing punctuation, contractions, possessives and French elisions
  // join the word before, brackets and currency signs the word after,
  // quotation marks (", '', ``, single and typographic ones) pair within
  // the line, and Chinese or Japanese characters cut apart rejoin; dialect
  // apostrophes ('em, th'), feet and inches, *emphasis* and _titles_,
  // addresses, #numbers, times and short brackets ("author(s)") join as
  // English writes them. Returns 1.
  int DetokenizerEnOriginal(const std::string& input, std::string& output);

  // Any language the detoken command takes with -l, in one of its styles
  // (an empty style is the language's default): "zh" (punctuation must
  // then be given), "en", "fr", "de", ..., and any other language code,
  // which gets the rules most languages share. Output becomes the running
  // text of input, as detoken writes it. Throws std::invalid_argument with
  // the reason for a malformed language code, a style the language does
  // not have, or "zh" without punctuation. Returns 1.
  int DetokenizerLang(const std::string& language, const std::string& style,
                      const std::string& input, std::string& output,
                      const PunctuationMap* punctuation = nullptr);
  // The same for input in a neural model's subword units, undone first:
  // subword is a form the detoken command takes with --subword ("bpe",
  // "spm", "spm-tok" or "joiner"; "" for none, as above). bpe and spm-tok
  // then run the language's pass; spm and joiner are the running text once
  // undone, and need no punctuation for "zh". Throws std::invalid_argument
  // as above, and with the reason for an unknown form.
  int DetokenizerLang(const std::string& language, const std::string& style,
                      const std::string& subword, const std::string& input,
                      std::string& output, const PunctuationMap* punctuation = nullptr);
  // The same, and where each token of input went: ranges becomes one
  // [begin, end) of output for each token of input (a run of bytes other
  // than the space), in bytes, in order and apart; every byte of output
  // outside them is a space the pass wrote. A token that writes nothing (a
  // lone "@@") gets an empty range where it would have stood. Output is the
  // text DetokenizerLang gives. Throws as DetokenizerLang does.
  int DetokenizerLangRanges(const std::string& language, const std::string& style,
                            const std::string& subword, const std::string& input,
                            std::string& output,
                            std::vector<std::pair<std::size_t, std::size_t>>& ranges,
                            const PunctuationMap* punctuation = nullptr);

  // --- batch mode over files, configured by "-lang", "-input", "-output"

  // Detokenizes the "-input" file line by line into the "-output" file
  // (default: the input path followed by ".detoken") with the English pass.
  // Returns 1.
  int DetokenizerEn(const ParameterMap& params);
  // The same with the Chinese pass and the given, loaded dictionary.
  // Returns 1.
  int DetokenizerZh(const ParameterMap& params, const PunctuationMap& punctuation);
  // Sets lang_, input_file_ and output_file_ from params, checking the input.
  // Returns 1.
  int CheckFilesInConf(const ParameterMap& params);
  // Returns 1 when key is in params and names a readable file; otherwise
  // ends the process.
  int CheckFileInConf(const ParameterMap& params, const std::string& key);
  // Writes the batch configuration to standard error. Returns 1.
  int PrintConfig();
  // Writes the five-line batch banner to standard error. Returns 1.
  int PrintDetokenizerLogo();

  std::string lang_;
  std::string input_file_;
  std::string output_file_;
};

}  // namespace decoder_detokenizer

#endif  // DETOKEN_DETOKENIZER_H_
