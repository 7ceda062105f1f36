#include "registry/registry.h"

#include "passes/languages/languages.h"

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
      {"en", "English", "classic", false, false, false,
       "the library's own rules, as the plug-in and batch mode apply them: every dash and "
       "slash token glues its neighbours, quotes pair per token text",
       "He said , &quot; hi &quot; .", "He said, \"hi\".", nullptr, MakeEnglish},
      {"en", "English", "original", true, false, false,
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
  static const std::vector<PassEntry> entries = MakeEntries();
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
  if (styles.empty() && IsLanguageCode(language)) {
    styles.push_back(kEngineStyle);
    if (style.empty() || style == kEngineStyle) {
      choice.entry = &GenericEntry();
      choice.generic = true;
    }
  }
  if (choice.entry != nullptr) return choice;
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

namespace {

// A script and the language suggested for text in it.
struct Script {
  char32_t first, last;
  std::string_view language;
  std::string_view name;
};

// The scripts of letters outside CJK; Latin first, for ties.
constexpr Script kScripts[] = {
    {'A', 'Z', "en", "English"},       {'a', 'z', "en", "English"},       {0xC0, 0x24F, "en", "English"},
    {0x370, 0x3FF, "el", "Greek"},     {0x400, 0x4FF, "ru", "Russian"},   {0x530, 0x58F, "hy", "Armenian"},
    {0x590, 0x5FF, "he", "Hebrew"},    {0x600, 0x6FF, "ar", "Arabic"},    {0x900, 0x97F, "hi", "Hindi"},
    {0xE00, 0xE7F, "th", "Thai"},      {0x10A0, 0x10FF, "ka", "Georgian"},
};

bool IsHan(char32_t c) {
  return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0x20000 && c <= 0x2FFFF) || (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFFEF);
}
bool IsKana(char32_t c) { return c >= 0x3040 && c <= 0x30FF; }
bool IsHangul(char32_t c) {
  return (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F);
}

// The code point at text[at] and its length; a byte that begins no UTF-8
// sequence counts as one byte of nothing.
std::size_t Decode(std::string_view text, std::size_t at, char32_t& c) {
  const unsigned char b0 = static_cast<unsigned char>(text[at]);
  const std::size_t length = b0 < 0x80 ? 1 : b0 >= 0xF0 && b0 < 0xF5 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC2 ? 2 : 0;
  if (length == 0 || at + length > text.size()) {
    c = 0xFFFD;
    return 1;
  }
  c = length == 1 ? b0 : b0 & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char b = static_cast<unsigned char>(text[at + i]);
    if ((b & 0xC0) != 0x80) {
      c = 0xFFFD;
      return 1;
    }
    c = (c << 6) | (b & 0x3F);
  }
  return length;
}

bool IsAsciiMark(char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}

// Enough of them to tell tokenized text from Chinese with a stray mark.
constexpr int kSeveralMarks = 3;
constexpr std::size_t kSample = 64 * 1024;

}  // namespace

std::string LanguageHint(std::string_view language, std::string_view text) {
  text = text.substr(0, kSample);
  std::size_t letters[sizeof kScripts / sizeof kScripts[0]] = {};
  std::size_t han = 0, kana = 0, hangul = 0, other_letters = 0;
  int marks = 0;  // tokens of one ASCII punctuation mark
  for (std::size_t at = 0; at < text.size();) {
    const bool token_start = at == 0 || text[at - 1] == ' ' || text[at - 1] == '\n';
    if (token_start && IsAsciiMark(text[at]) &&
        (at + 1 == text.size() || text[at + 1] == ' ' || text[at + 1] == '\n' || text[at + 1] == '\r')) {
      ++marks;
    }
    char32_t c = 0;
    at += Decode(text, at, c);
    if (IsHan(c)) {
      ++han;
    } else if (IsKana(c)) {
      ++kana;
    } else if (IsHangul(c)) {
      ++hangul;
    } else {
      for (std::size_t s = 0; s < sizeof kScripts / sizeof kScripts[0]; ++s) {
        if (c >= kScripts[s].first && c <= kScripts[s].last) {
          ++letters[s];
          ++other_letters;
          break;
        }
      }
    }
  }
  const std::size_t cjk = han + kana + hangul;
  const bool written_in_cjk = language == "zh" || language == "ja" || language == "ko";
  if (language == "zh") {
    if (cjk > 0 || marks < kSeveralMarks || other_letters == 0) return "";
    // The script with the most letters; its languages share one suggestion.
    std::size_t best = 0;
    std::size_t best_count = 0;
    for (std::size_t s = 0; s < sizeof kScripts / sizeof kScripts[0]; ++s) {
      std::size_t count = 0;
      for (const Script& other : kScripts) {
        if (other.language == kScripts[s].language) count += letters[&other - kScripts];
      }
      if (count > best_count) {
        best = s;
        best_count = count;
      }
    }
    return "no Chinese character in the first lines, but ASCII punctuation tokens, which the Chinese pass "
           "writes full-width: for " + std::string(kScripts[best].name) + " give -l " +
           std::string(kScripts[best].language) + " (other languages: --list-languages)";
  }
  if (written_in_cjk || cjk <= other_letters) return "";
  const bool korean = hangul > han + kana;
  const bool japanese = !korean && kana * 10 >= cjk;
  return "the first lines are mostly CJK characters, for which -l " + std::string(language) +
         " is not made: for " + (korean ? "Korean give -l ko" : japanese ? "Japanese give -l ja" : "Chinese give -l zh");
}

}  // namespace decoder_detokenizer
