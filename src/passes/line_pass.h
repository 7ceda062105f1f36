// A line pass over byte ranges: what batch mode, the detoken command and
// the Python module run on each line. Internal to the library; not
// installed.
#ifndef DETOKEN_LINE_PASS_H_
#define DETOKEN_LINE_PASS_H_

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "passes/mark_forms.h"
#include "steps/first_letter.h"
#include "steps/subword.h"
#include "steps/token_ranges.h"

namespace decoder_detokenizer {

struct LanguageRules;

// One language's line steps, as the line operations DetokenizerZh and
// DetokenizerEn take them, over byte ranges. Holds what it needs (for
// Chinese, a copy of the nine marks' forms) and never changes after it is
// made, so one pass serves any number of threads at once.
class LinePass {
 public:
  // The Chinese steps with the forms that dictionary gives the nine marks;
  // with undo_escapes, a tokenizer's escapes are undone first (on lines
  // that are not blank or markup), as the other passes undo them, so that
  // &quot; is a quotation mark of the line.
  static LinePass Chinese(const PunctuationForms& dictionary, bool undo_escapes = false);
  // The English steps.
  static LinePass English();
  // The steps of DetokenizerEnOriginal.
  static LinePass EnglishOriginal();
  // The Chinese steps for text mixed with Latin words, with the forms
  // that dictionary gives the nine marks; with cjk_latin_space, one space
  // between Han and Latin runs; undo_escapes as for Chinese.
  static LinePass ChineseMixed(const PunctuationForms& dictionary, bool cjk_latin_space, bool undo_escapes = false);
  // The steps of a language on the shared engine, by its table of rules.
  static LinePass Language(const LanguageRules& rules);
  // A subword form's step alone, for a form whose result is the line's
  // running text (SentencePiece pieces, joiner annotation): no pass runs.
  static LinePass StepOnly(SubwordStep step);
  // This pass with a subword form's step before it on each line: once the
  // line's CR and LF are removed, the step rewrites the line and the pass
  // runs on the result. A CR inside a line is removed before the step
  // sees the line, as the pass removes it: "x@@\r" ends in a mark.
  LinePass WithStepFirst(SubwordStep step) const;
  // This pass on input in the Penn Treebank convention: UndoPennTreebank
  // runs on the tokens after the subword step and before the pass (never
  // under StepOnly, which runs no pass).
  LinePass WithPennTreebank() const;
  // This pass with each line's first letter made a capital after it, as
  // rule writes one (CapitalizeLineStarts).
  LinePass WithCapitals(CapitalRule rule) const;

  // Appends the running text of the line [begin, end), which holds no line
  // end of its own (any CR or LF in it is removed, as the line operations
  // do), to out. The bytes of the range may be rewritten.
  void AppendLine(char* begin, char* end, std::string& out) const;
  // The same, and where each token of the line went: ranges becomes one
  // range a token (a run of bytes other than the space) of the line as
  // given, in bytes from the line's first output byte, in order and apart;
  // every output byte outside them is a space the pass wrote. The same
  // steps run in the same order, each keeping the origins in record
  // (reused from line to line, so that a run allocates only while its
  // lines grow), and the pass without kernels. The text appended is what
  // AppendLine appends.
  void AppendLineWithRanges(char* begin, char* end, std::string& out, std::vector<TextRange>& ranges,
                            RangeRecord& record) const;
  // Appends the running text of each line of [begin, end), each followed
  // by a line feed, to out; a last line without one gets one. Returns the
  // number of lines.
  std::uint64_t AppendLines(char* begin, char* end, std::string& out) const;

  // The forms the Chinese pass writes for mark k of ", . ? ! ; ( ) \" '".
  const std::string& First(int k) const { return first_[k]; }
  const std::string& Second(int k) const { return second_[k]; }

 private:
  enum class Kind { kChinese, kEnglish, kEnglishOriginal, kLanguage, kChineseMixed, kStepOnly };
  explicit LinePass(Kind kind) : kind_(kind) {}
  // AppendLines but for the capitals.
  std::uint64_t AppendBlock(char* begin, char* end, std::string& out) const;
  // AppendLines with a subword step, line by line.
  std::uint64_t AppendStepLines(char* begin, char* end, std::string& out, bool clean) const;
  // The line [begin, end), which holds no LF, through the subword step,
  // the Penn Treebank step and the pass; clean: it holds no CR either.
  // With record, the steps keep their origins and the pass reports to it.
  void AppendStepLine(char* begin, char* end, std::string& out, bool clean, RangeRecord* record = nullptr) const;
  // The pass alone on a line; clean: the line is known to hold no CR or
  // LF; look: where the block's search for the line's end stopped first,
  // or null when the line was not searched; plain: that search found no &
  // or @ in the line, so there is no escape to undo. With record, the pass
  // runs without kernels and reports to it.
  void AppendPassLine(char* begin, char* end, std::string& out, bool clean, const char* look, bool plain,
                      RangeRecord* record) const;
  // Whether the pass undoes a tokenizer's escapes.
  bool UndoesEscapes() const {
    return kind_ == Kind::kEnglish || kind_ == Kind::kEnglishOriginal || kind_ == Kind::kLanguage ||
           undo_escapes_;
  }

  Kind kind_;
  bool has_step_ = false;  // a subword step runs first (always for kStepOnly)
  SubwordStep step_ = SubwordStep::kContinuationMarks;
  const LanguageRules* rules_ = nullptr;  // for kLanguage; the tables are static
  bool cjk_latin_space_ = false;          // for kChineseMixed
  bool undo_escapes_ = false;             // for kChinese and kChineseMixed
  bool penn_ = false;                     // the Penn Treebank step runs before the pass
  bool capitalize_ = false;               // each line's first letter is made a capital, by capitals_
  CapitalRule capitals_ = CapitalRule::kCommon;
  std::array<std::string, 9> first_;
  std::array<std::string, 9> second_;
};

}  // namespace decoder_detokenizer

#endif  // DETOKEN_LINE_PASS_H_
