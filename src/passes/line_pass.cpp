#include "passes/line_pass.h"

#include <cstring>

#include "scan/escapes.h"
#include "passes/languages/languages.h"
#include "passes/chinese.h"
#include "passes/chinese_mixed.h"
#include "passes/english.h"
#include "passes/english_original.h"

namespace decoder_detokenizer {

LinePass LinePass::Chinese(const PunctuationMap& dictionary) {
  LinePass pass(Kind::kChinese);
  for (int k = 0; k < kMarkCount; ++k) {
    const auto it = dictionary.punct_map_.find(std::string(1, kMarks[k]));
    if (it != dictionary.punct_map_.end()) {
      pass.first_[k] = it->second.first;
      pass.second_[k] = it->second.second;
    }
  }
  return pass;
}

LinePass LinePass::ChineseMixed(const PunctuationMap& dictionary, bool cjk_latin_space) {
  LinePass pass = Chinese(dictionary);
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

void LinePass::AppendLine(char* begin, char* end, std::string& out) const { AppendLine(begin, end, out, false); }

// Inlined into AppendLines: a call per line shows on short lines.
[[gnu::always_inline]] inline void LinePass::AppendLine(char* begin, char* end, std::string& out, bool clean,
                                                       const char* look) const {
  const bool plain = look == end;
  switch (kind_) {
    case Kind::kChinese:
      AppendChineseLine(*this, begin, WithoutLineBreaks(begin, end, clean, ActiveScans()), out);
      break;
    case Kind::kEnglish:
      AppendEnglishLine(begin, end, out, ActiveScans(), clean, plain);
      break;
    case Kind::kEnglishOriginal:
      AppendEnglishOriginalLine(begin, end, out, ActiveScans(), clean, plain);
      break;
    case Kind::kLanguage:
      AppendLanguageLine(*rules_, begin, end, out, ActiveScans(), clean, plain);
      break;
    case Kind::kChineseMixed:
      AppendChineseMixedLine(MixedForms{first_, second_, cjk_latin_space_}, begin,
                             WithoutLineBreaks(begin, end, clean, ActiveScans()), out, ActiveScans(),
                             clean ? look : nullptr);
      break;
  }
}

std::uint64_t LinePass::AppendLines(char* begin, char* end, std::string& out) const {
  // One look over the block for carriage returns spares each line its own
  // search for line breaks: its line feed ends it.
  const bool clean = std::memchr(begin, '\r', static_cast<std::size_t>(end - begin)) == nullptr;
  // For the passes that undo escapes, one search finds where each line ends
  // and whether an & or @ comes first: a line without is spared the search
  // for its escapes. For the mixed Chinese style, likewise whether a byte
  // its rules look at comes first: a line without is the Chinese pass's.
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
    if (mixed && scans != nullptr) {
      line_end = const_cast<char*>(FindMixedLineEnd(block, begin, end, *scans, &look));
    } else if (scans != nullptr) {
      line_end = const_cast<char*>(scans->find_line_escape(block, begin, end));
      look = line_end;
      if (line_end != end && *line_end != '\n') line_end = line_feed(line_end);
    } else {
      line_end = line_feed(begin);
    }
    AppendLine(begin, line_end, out, clean, look);
    out += '\n';
    ++lines;
    begin = line_end == end ? end : line_end + 1;
  }
  return lines;
}

}  // namespace decoder_detokenizer
