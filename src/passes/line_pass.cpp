#include "passes/line_pass.h"

#include <cstring>

#include "scan/escapes.h"
#include "steps/subword.h"
#include "passes/languages/languages.h"
#include "passes/chinese.h"
#include "passes/chinese_mixed.h"
#include "passes/english.h"
#include "passes/english_original.h"
#include "scan/text_scan.h"
#include "steps/penn_treebank.h"

namespace decoder_detokenizer {

LinePass LinePass::Chinese(const PunctuationForms& dictionary, bool undo_escapes) {
  LinePass pass(Kind::kChinese);
  pass.undo_escapes_ = undo_escapes;
  for (int k = 0; k < kMarkCount; ++k) {
    const auto it = dictionary.find(std::string(1, kMarks[k]));
    if (it != dictionary.end()) {
      pass.first_[k] = it->second.first;
      pass.second_[k] = it->second.second;
    }
  }
  return pass;
}

LinePass LinePass::ChineseMixed(const PunctuationForms& dictionary, bool cjk_latin_space, bool undo_escapes) {
  LinePass pass = Chinese(dictionary, undo_escapes);
  pass.kind_ = Kind::kChineseMixed;
  pass.cjk_latin_space_ = cjk_latin_space;
  return pass;
}

LinePass LinePass::English() { return LinePass(Kind::kEnglish); }

LinePass LinePass::EnglishOriginal() { return LinePass(Kind::kEnglishOriginal); }

LinePass LinePass::Language(const LanguageRules& rules) {
  LinePass pass(Kind::kLanguage);
  pass.rules_ = &rules;
  return pass;
}

LinePass LinePass::StepOnly(SubwordStep step) {
  LinePass pass(Kind::kStepOnly);
  pass.has_step_ = true;
  pass.step_ = step;
  return pass;
}

LinePass LinePass::WithStepFirst(SubwordStep step) const {
  LinePass pass = *this;
  pass.has_step_ = true;
  pass.step_ = step;
  return pass;
}

LinePass LinePass::WithPennTreebank() const {
  LinePass pass = *this;
  pass.penn_ = kind_ != Kind::kStepOnly;
  return pass;
}

LinePass LinePass::WithCapitals(CapitalRule rule) const {
  LinePass pass = *this;
  pass.capitalize_ = true;
  pass.capitals_ = rule;
  return pass;
}

void LinePass::AppendLine(char* begin, char* end, std::string& out) const {
  const std::size_t start = out.size();
  if (has_step_) {
    AppendStepLine(begin, end, out, false);
  } else {
    if (penn_) end = UndoPennTreebank(begin, end);
    AppendPassLine(begin, end, out, false, nullptr, false, nullptr);
  }
  if (capitalize_) CapitalizeLineStarts(out, start, capitals_);
}

void LinePass::AppendLineWithRanges(char* begin, char* end, std::string& out, std::vector<TextRange>& ranges,
                                    RangeRecord& record) const {
  // The steps of AppendLine, in its order, each keeping the origins.
  const std::size_t start = out.size();
  // Besides the subword forms and the Penn Treebank step, only the escape
  // and line-break steps rewrite a line, where it holds their bytes.
  record.Start(begin, end, start, !has_step_ && !penn_ && !MayBeRewritten(begin, end));
  if (has_step_) {
    AppendStepLine(begin, end, out, false, &record);
  } else {
    if (penn_) end = UndoPennTreebank(begin, end, record.origins(begin));
    AppendPassLine(begin, end, out, false, nullptr, false, &record);
  }
  record.Finish(out, ranges);
  if (capitalize_) CapitalizeLineStarts(out, start, capitals_, ranges);
}

void LinePass::AppendStepLine(char* begin, char* end, std::string& out, bool clean, RangeRecord* record) const {
  if (record != nullptr) {
    // The step's reference, which keeps the origins.
    std::uint32_t* const origins = record->origins(begin);
    end = StepWithOrigins(step_)(begin, WithoutLineBreaks(begin, end, clean, nullptr, origins), origins);
  } else {
    end = StepFunction(step_)(begin, WithoutLineBreaks(begin, end, clean, ActiveScans()));
  }
  if (kind_ == Kind::kStepOnly) {
    // The step's result is the line's, written as it is.
    if (record != nullptr) record->Unit(begin, end, out.size(), out.size() + static_cast<std::size_t>(end - begin));
    out.append(begin, end);
    return;
  }
  if (penn_) end = UndoPennTreebank(begin, end, record != nullptr ? record->origins(begin) : nullptr);
  // The step moved the line's bytes: nothing is known of them.
  AppendPassLine(begin, end, out, true, nullptr, false, record);
}

std::uint64_t LinePass::AppendStepLines(char* begin, char* end, std::string& out, bool clean) const {
  std::uint64_t lines = 0;
  while (begin != end) {
    char* feed = static_cast<char*>(std::memchr(begin, '\n', static_cast<std::size_t>(end - begin)));
    if (feed == nullptr) feed = end;
    AppendStepLine(begin, feed, out, clean);
    out += '\n';
    ++lines;
    begin = feed == end ? end : feed + 1;
  }
  return lines;
}

// Inlined into AppendLines, where record is null and what it asks for
// folds away: a call per line shows on short lines.
[[gnu::always_inline]] inline void LinePass::AppendPassLine(char* begin, char* end, std::string& out, bool clean,
                                                           const char* look, bool plain, RangeRecord* record) const {
  // With a record, each pass runs its own loop, which reports to it.
  const ScanKernels* const scans = record != nullptr ? nullptr : ActiveScans();
  std::uint32_t* const origins = record != nullptr ? record->origins(begin) : nullptr;
  switch (kind_) {
    case Kind::kChinese:
      end = WithoutLineBreaks(begin, end, clean, scans, origins);
      // Blank and markup lines are told before the escapes are undone, as
      // the other passes tell them: "&lt;b&gt;" is text.
      if (undo_escapes_ && !plain && !IsSpaces(begin, end) && !IsMarkup(begin, end)) {
        AppendZh(*this, begin, UnescapeTokenized(begin, end, scans, origins), out, scans, record);
      } else {
        AppendChineseLine(*this, begin, end, out, scans, record);
      }
      break;
    case Kind::kEnglish:
      // Its line is one unit whoever writes it: the kernels run with a
      // record too.
      AppendEnglishLine(begin, end, out, ActiveScans(), clean, plain, record);
      break;
    case Kind::kEnglishOriginal:
      AppendEnglishOriginalLine(begin, end, out, scans, clean, plain, record);
      break;
    case Kind::kLanguage:
      AppendLanguageLine(*rules_, begin, end, out, scans, clean, plain, record);
      break;
    case Kind::kStepOnly:  // not reached: AppendStepLine writes these lines
      if (record != nullptr) record->Unit(begin, end, out.size(), out.size() + static_cast<std::size_t>(end - begin));
      out.append(begin, end);
      break;
    case Kind::kChineseMixed: {
      const MixedForms forms{first_, second_, cjk_latin_space_};
      end = WithoutLineBreaks(begin, end, clean, scans, origins);
      // Where escapes were undone, what the block's search found says
      // nothing of the bytes that moved.
      const char* mixed_look = clean ? look : nullptr;
      if (undo_escapes_ && !plain && !IsSpaces(begin, end) && !IsMarkup(begin, end)) {
        char* const unescaped = UnescapeTokenized(begin, end, scans, origins);
        if (unescaped != end) mixed_look = nullptr;
        AppendChineseMixedTokens(forms, begin, unescaped, out, scans, mixed_look, record);
      } else {
        AppendChineseMixedLine(forms, begin, end, out, scans, mixed_look, record);
      }
      break;
    }
  }
}

namespace {

// The block without its CRs, which every line loses before its step.
char* WithoutCarriageReturns(char* begin, char* end) {
  char* w = static_cast<char*>(std::memchr(begin, '\r', static_cast<std::size_t>(end - begin)));
  if (w == nullptr) return end;
  for (const char* p = w + 1; p < end;) {
    const char* cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<std::size_t>(end - p)));
    if (cr == nullptr) cr = end;
    std::memmove(w, p, static_cast<std::size_t>(cr - p));
    w += cr - p;
    p = cr + 1;
  }
  return w;
}

}  // namespace

std::uint64_t LinePass::AppendLines(char* begin, char* end, std::string& out) const {
  const std::size_t start = out.size();
  const std::uint64_t lines = AppendBlock(begin, end, out);
  if (capitalize_) CapitalizeLineStarts(out, start, capitals_);
  return lines;
}

std::uint64_t LinePass::AppendBlock(char* begin, char* end, std::string& out) const {
  if (has_step_) {
    // The continuation marks of a block go in one scan of it, which gives
    // what its lines give one by one (its CRs gone first, as each line
    // loses them before its step); then the block's tokens are the pass's
    // as any block is. The other steps take the block line by line.
    if (step_ != SubwordStep::kContinuationMarks || kind_ == Kind::kStepOnly) {
      const bool clean = std::memchr(begin, '\r', static_cast<std::size_t>(end - begin)) == nullptr;
      return AppendStepLines(begin, end, out, clean);
    }
    end = UndoBpe(begin, WithoutCarriageReturns(begin, end));
  }
  if (penn_) end = UndoPennTreebank(begin, end);
  // One look over the block for carriage returns spares each line its own
  // search for line breaks: its line feed ends it.
  const bool clean = std::memchr(begin, '\r', static_cast<std::size_t>(end - begin)) == nullptr;
  // For the passes that undo escapes, one search finds where each line ends
  // and whether an & or @ comes first: a line without is spared the search
  // for its escapes. For the mixed Chinese style, likewise whether a byte
  // its rules look at comes first: a line without is the Chinese pass's;
  // and, when it undoes escapes, whether the line holds an & or @.
  const bool mixed = kind_ == Kind::kChineseMixed;
  const ScanKernels* const scans = UndoesEscapes() || mixed ? ActiveScans() : nullptr;
  const char* const block = begin;
  std::uint64_t lines = 0;
  const auto line_feed = [end](char* from) {
    char* const feed = static_cast<char*>(std::memchr(from, '\n', static_cast<std::size_t>(end - from)));
    return feed != nullptr ? feed : end;
  };
  while (begin != end) {
    char* line_end;
    const char* look = nullptr;
    bool plain = false;
    if (mixed && scans != nullptr) {
      bool escapes = true;
      line_end = const_cast<char*>(FindMixedLineEnd(block, begin, end, *scans, &look, undo_escapes_ ? &escapes : nullptr));
      plain = !escapes;
    } else if (scans != nullptr) {
      line_end = const_cast<char*>(scans->find_line_escape(block, begin, end));
      look = line_end;
      plain = look == line_end;  // no & or @ before the line's end
      if (line_end != end && *line_end != '\n') {
        line_end = line_feed(line_end);
        plain = false;
      }
    } else {
      line_end = line_feed(begin);
    }
    AppendPassLine(begin, line_end, out, clean, look, plain, nullptr);
    out += '\n';
    ++lines;
    begin = line_end == end ? end : line_end + 1;
  }
  return lines;
}

}  // namespace decoder_detokenizer
