/*
 * Keeps the table of detokenizing passes by language and style, and picks one for a request. The
 * table joins hand-written Chinese and English entries with one entry for each language that has
 * rules on the shared engine. ChoosePass searches it, falls back to a generic entry for other
 * language codes, and returns either a pointer to an entry or an error text. An entry carries the
 * function that builds its LinePass, so choosing a pass builds nothing yet.
 */
#include "registry.h"

#include "languages/languages.h"

namespace decoder_detokenizer {

namespace {

// The style of the languages on the shared engine: text as the common
// tokenizers of the field wrote it, as English's second style restores it.
constexpr std::string_view kEngineStyle = "original";

// "a, b or c", for the messages.
std::string Alternatives(const std::vector<std::string_view>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
    text += names[i];
  }
  return text;
}

// The makers share one signature so that a table entry can hold any of them; each ignores what it
// does not need. The two Chinese ones dereference dictionary, so it must not be null for them.
LinePass MakeChinese(const PassEntry&, const PunctuationMap* dictionary, const PassOptions&) {
  return LinePass::Chinese(*dictionary);
}
LinePass MakeChineseMixed(const PassEntry&, const PunctuationMap* dictionary, const PassOptions& options) {
  return LinePass::ChineseMixed(*dictionary, options.cjk_latin_space);
}
LinePass MakeEnglish(const PassEntry&, const PunctuationMap*, const PassOptions&) { return LinePass::English(); }
LinePass MakeEnglishOriginal(const PassEntry&, const PunctuationMap*, const PassOptions&) {
  return LinePass::EnglishOriginal();
}
// Needs entry.rules: the entries with this maker get them from FindLanguage or GenericRules, while
// the hand-written ones hold nullptr and use other makers.
LinePass MakeLanguage(const PassEntry& entry, const PunctuationMap*, const PassOptions&) {
  return LinePass::Language(*entry.rules);
}

std::vector<PassEntry> MakeEntries() {
  std::vector<PassEntry> entries = {
      {"zh", "Chinese", "classic", true, true, false,
       "token spaces dropped (one kept between two Latin words), each ASCII mark written in "
       "the form the punctuation dictionary gives, quotation marks paired",
       "他 说 , \" 好 . \"", "他说，“好。”", nullptr, MakeChinese},
      {"zh", "Chinese", "mixed", false, true, true,
       "as classic, but technical Latin runs (manual references, section numbers, options, "
       "addresses) keep their ASCII marks and the spaces between their words",
       "ed ( 1 ) 是 一个 编辑器 .", "ed(1)是一个编辑器。", nullptr, MakeChineseMixed},
      {"en", "English", "classic", true, false, false,
       "the library's own rules, as the plug-in and batch mode apply them: every dash and "
       "slash token glues its neighbours, quotes pair per token text",
       "He said , &quot; hi &quot; .", "He said, \"hi\".", nullptr, MakeEnglish},
      {"en", "English", "original", false, false, false,
       "text restored as the common English tokenizers wrote it: spaced dashes kept, '' and "
       "`` quotes, currency signs joined, Chinese characters cut apart rejoined",
       "R &amp; D -- costs € 76", "R&D -- costs €76", nullptr, MakeEnglishOriginal},
  };
  for (const LanguageInfo& info : LanguagesWithRules()) {
    entries.push_back({info.code, info.name, kEngineStyle, true, false, false, info.help, info.example_in,
                       info.example_out, FindLanguage(info.code), MakeLanguage});
  }
  return entries;
}

// The entry of every language without rules of its own.
const PassEntry& GenericEntry() {
  static const PassEntry entry = {"", "any other language", kEngineStyle, true, false, false,
                                  "the rules most languages share: closing marks join the word "
                                  "before, opening ones the word after, quotes pair",
                                  "Da , &quot; ja &quot; !", "Da, \"ja\"!", &GenericRules(),
                                  MakeLanguage};
  return entry;
}

}  // namespace

const std::vector<PassEntry>& PassEntries() {
  // Built once, on the first call, and not changed afterwards, so the entry pointers that
  // ChoosePass hands out stay valid.
  static const std::vector<PassEntry> entries = MakeEntries();
  return entries;
}

PassChoice ChoosePass(std::string_view language, std::string_view style) {
  PassChoice choice;
  std::vector<std::string_view> styles;
  // No early exit on a match: styles must collect all of the language's styles for the error
  // message. For "zh" with style "bad", that gives "unknown style 'bad' for zh (classic or
  // mixed)". Were two entries to match, the later would win.
  for (const PassEntry& entry : PassEntries()) {
    if (entry.language != language) continue;
    styles.push_back(entry.style);
    if (style.empty() ? entry.is_default : entry.style == style) choice.entry = &entry;
  }
  // Only a code without entries of its own gets here. Its one style is listed even when another
  // was asked for, so that the error below blames the style and not the language.
  if (styles.empty() && IsLanguageCode(language)) {
    styles.push_back(kEngineStyle);
    if (style.empty() || style == kEngineStyle) {
      choice.entry = &GenericEntry();
      choice.generic = true;
    }
  }
  if (choice.entry != nullptr) return choice;
  // Still empty only if the language has no entry and IsLanguageCode refused it.
  if (styles.empty()) {
    choice.error = "invalid language '" + std::string(language) +
                   "' (a language code: two or three lowercase letters, as zh, en or fr)";
  } else {
    choice.error = "unknown style '" + std::string(style) + "' for " + std::string(language) + " (" +
                   Alternatives(styles) + ")";
  }
  return choice;
}

std::string GenericNote(std::string_view language) {
  return "no rules of its own for language '" + std::string(language) +
         "'; the rules most languages share apply";
}

}  // namespace decoder_detokenizer
