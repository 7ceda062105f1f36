/*
 * Chooses a language pass once, through a factory, and then runs it on single lines or whole
 * blocks. The factories set kind_ and the data that kind needs, and AppendLine switches on kind_
 * to call the matching function. AppendLines splits a block and passes on what its searches found,
 * so that the passes need not search again.
 */
#include "line_pass.h"

#include <cstring>

#include "file_io.h"
#include "languages/languages.h"
#include "pass_chinese.h"
#include "pass_chinese_mixed.h"
#include "pass_english.h"
#include "pass_english_original.h"

namespace decoder_detokenizer {

using basic_method::RemoveLineBreaks;

// A mark the dictionary lacks is skipped and leaves its two entries as constructed.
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
  // Only the address is kept, so rules must outlive the pass.
  pass.rules_ = &rules;
  return pass;
}

void LinePass::AppendLine(char* begin, char* end, std::string& out) const { AppendLine(begin, end, out, false); }

// With clean, the caller vouches that the line holds no line breaks; plain says that it holds no &
// or @. The two Chinese passes take no notice of plain. No line feed is added here.
void LinePass::AppendLine(char* begin, char* end, std::string& out, bool clean, bool plain) const {
  switch (kind_) {
    case Kind::kChinese:
      AppendChineseLine(*this, begin, clean ? end : RemoveLineBreaks(begin, end), out);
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
                             clean ? end : RemoveLineBreaks(begin, end), out);
      break;
  }
}

// Returns the number of lines, each written with a line feed even if the last had none: "a\nb"
// gives 2, "a\n" gives 1 and an empty block 0.
std::uint64_t LinePass::AppendLines(char* begin, char* end, std::string& out) const {
  // One look over the block for carriage returns spares each line its own
  // search for line breaks: its line feed ends it.
  const bool clean = std::memchr(begin, '\r', static_cast<std::size_t>(end - begin)) == nullptr;
  // For the passes that undo escapes, one search finds where each line ends
  // and whether an & or @ comes first: a line without is spared the search
  // for its escapes.
  const ScanKernels* const scans = UndoesEscapes() ? ActiveScans() : nullptr;
  const char* const block = begin;
  std::uint64_t lines = 0;
  while (begin != end) {
    char* feed;
    bool plain = false;
    if (scans != nullptr) {
      feed = const_cast<char*>(scans->find_line_escape(block, begin, end));
      plain = feed == end || *feed == '\n';
      // The search stopped at an escape, so the line's end is still to be found: in "R & D\nx" it
      // stops at offset 2, and this finds the line feed at 5.
      if (!plain) feed = static_cast<char*>(std::memchr(feed, '\n', static_cast<std::size_t>(end - feed)));
      // Both branches now mark a missing line feed by null; otherwise the step to feed + 1 would
      // pass end and the loop would not stop there.
      if (feed == end) feed = nullptr;
    } else {
      feed = static_cast<char*>(std::memchr(begin, '\n', static_cast<std::size_t>(end - begin)));
    }
    char* const line_end = feed != nullptr ? feed : end;
    AppendLine(begin, line_end, out, clean, plain);
    out += '\n';
    ++lines;
    begin = feed != nullptr ? feed + 1 : end;
  }
  return lines;
}

}  // namespace decoder_detokenizer
