#include "registry.h"

namespace decoder_detokenizer {

namespace {

// "a, b or c", for the messages.
std::string Alternatives(const std::vector<std::string_view>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
    text += names[i];
  }
  return text;
}

std::vector<std::string_view> Languages() {
  std::vector<std::string_view> names;
  for (const PassEntry& entry : PassEntries()) {
    if (names.empty() || names.back() != entry.language) names.push_back(entry.language);
  }
  return names;
}

}  // namespace

const std::vector<PassEntry>& PassEntries() {
  static const std::vector<PassEntry> entries = {
      {"zh", "classic", true, true,
       "Chinese: token spaces dropped (one kept between two Latin words), each ASCII mark "
       "written in the form the punctuation dictionary gives, quotation marks paired",
       "他 说 , \" 好 . \"", "他说，“好。”",
       [](const PunctuationMap* dictionary) { return LinePass::Chinese(*dictionary); }},
      {"en", "classic", true, false,
       "English by the library's own rules, as the plug-in and batch mode apply them: every "
       "dash and slash token glues its neighbours, quotes pair per token text",
       "He said , &quot; hi &quot; .", "He said, \"hi\".",
       [](const PunctuationMap*) { return LinePass::English(); }},
      {"en", "original", false, false,
       "English restored as the common English tokenizers wrote it: spaced dashes kept, '' "
       "and `` quotes, currency signs joined, Chinese characters cut apart rejoined",
       "R &amp; D -- costs € 76", "R&D -- costs €76",
       [](const PunctuationMap*) { return LinePass::EnglishOriginal(); }},
  };
  return entries;
}

PassChoice ChoosePass(std::string_view language, std::string_view style) {
  PassChoice choice;
  std::vector<std::string_view> styles;
  for (const PassEntry& entry : PassEntries()) {
    if (entry.language != language) continue;
    styles.push_back(entry.style);
    if (style.empty() ? entry.is_default : entry.style == style) choice.entry = &entry;
  }
  if (choice.entry != nullptr) return choice;
  if (styles.empty()) {
    choice.error = "unknown language '" + std::string(language) + "' (" + Alternatives(Languages()) + ")";
  } else {
    choice.error = "unknown style '" + std::string(style) + "' for " + std::string(language) + " (" +
                   Alternatives(styles) + ")";
  }
  return choice;
}

}  // namespace decoder_detokenizer
