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

// The doors take text as the field's tokenizers write it, escaped; the
// plug-in and batch mode keep the library's Chinese pass, which leaves the
// escapes as they are.
LinePass MakeChinese(const PassEntry&, const PunctuationForms* dictionary, const PassOptions&) {
  return LinePass::Chinese(*dictionary, true);
}
LinePass MakeChineseMixed(const PassEntry&, const PunctuationForms* dictionary, const PassOptions& options) {
  return LinePass::ChineseMixed(*dictionary, options.cjk_latin_space, true);
}
LinePass MakeEnglish(const PassEntry&, const PunctuationForms*, const PassOptions&) { return LinePass::English(); }
LinePass MakeEnglishOriginal(const PassEntry&, const PunctuationForms*, const PassOptions&) {
  return LinePass::EnglishOriginal();
}
LinePass MakeLanguage(const PassEntry& entry, const PunctuationForms*, const PassOptions&) {
  return LinePass::Language(*entry.rules);
}

std::vector<PassEntry> MakeEntries() {
  std::vector<PassEntry> entries = {
      {"zh", "Chinese", "classic", false, true, false,
       "token spaces dropped (one kept between two Latin words), each ASCII mark written in "
       "the form the punctuation dictionary gives, quotation marks paired",
       "他 说 , \" 好 . \"", "他说，“好。”", nullptr, MakeChinese},
      {"zh", "Chinese", "mixed", true, true, true,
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

std::string EchoedValue(std::string_view text) {
  // A value of any length must not make a message of any length.
  constexpr std::size_t kEchoed = 32;
  std::size_t characters = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;  // inside a character
    if (characters++ == kEchoed) return std::string(text.substr(0, at)) + "...";
  }
  return std::string(text);
}

const std::vector<PassEntry>& PassEntries() {
  static const std::vector<PassEntry> entries = MakeEntries();
  return entries;
}

const std::vector<SubwordForm>& SubwordForms() {
  static const std::vector<SubwordForm> forms = {
      {"bpe", "BPE pieces (Inter@@ esse): a piece ending in @@ goes on into the next; then the language's rules",
       SubwordStep::kContinuationMarks, true},
      {"spm", "SentencePiece pieces (U+2581 a space, <0xNN> bytes), as spm_decode writes them; no language rules",
       SubwordStep::kPieces, false},
      {"spm-tok", "SentencePiece pieces of tokenized text: decoded as spm, then the language's rules",
       SubwordStep::kPieces, true},
      {"joiner", "joiner annotation (U+FFED on a token's side that had no space); no language rules",
       SubwordStep::kJoiners, false},
  };
  return forms;
}

SubwordChoice ChooseSubwordForm(std::string_view name) {
  SubwordChoice choice;
  std::vector<std::string_view> names;
  for (const SubwordForm& form : SubwordForms()) {
    if (form.name == name) {
      choice.form = &form;
      return choice;
    }
    names.push_back(form.name);
  }
  choice.error = "unknown subword form '" + EchoedValue(name) + "' (" + Alternatives(names) + ")";
  return choice;
}

namespace {

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

bool AllOf(std::string_view text, bool (*test)(char)) {
  for (const char c : text) {
    if (!test(c)) return false;
  }
  return true;
}
bool IsAlnum(char c) { return IsAsciiLetter(c) || IsAsciiDigit(c); }
bool IsLetters(std::string_view s, std::size_t min, std::size_t max) {
  return s.size() >= min && s.size() <= max && AllOf(s, IsAsciiLetter);
}
bool IsAlnums(std::string_view s, std::size_t min, std::size_t max) {
  return s.size() >= min && s.size() <= max && AllOf(s, IsAlnum);
}

bool IsVariant(std::string_view s) {
  return IsAlnums(s, 5, 8) || (s.size() == 4 && IsAsciiDigit(s[0]) && IsAlnums(s, 4, 4));
}

// Whether the subtags that follow a tag's language are well formed, in
// the order BCP 47 gives them, each part perhaps left out: up to three
// extended languages (zh-yue), a script (Hant), a region (BR, 419),
// variants (valencia, 1996), extensions (u-co-phonebk) and a private part
// (x-mine).
bool AreLanguageSubtags(const std::string_view* s, std::size_t n) {
  std::size_t i = 0;
  for (int extlangs = 0; extlangs < 3 && i < n && IsLetters(s[i], 3, 3); ++extlangs) ++i;
  if (i < n && IsLetters(s[i], 4, 4)) ++i;
  if (i < n && (IsLetters(s[i], 2, 2) || (s[i].size() == 3 && AllOf(s[i], IsAsciiDigit)))) ++i;
  while (i < n && IsVariant(s[i])) ++i;
  // A singleton, then at least one subtag: an extension, or with x the
  // private part, which takes the rest.
  const auto is_private = [](std::string_view t) { return t == "x" || t == "X"; };
  while (i < n && s[i].size() == 1 && IsAlnum(s[i][0]) && !is_private(s[i])) {
    const std::size_t first = ++i;
    while (i < n && IsAlnums(s[i], 2, 8)) ++i;
    if (i == first) return false;
  }
  if (i < n && is_private(s[i])) {
    const std::size_t first = ++i;
    while (i < n && IsAlnums(s[i], 1, 8)) ++i;
    if (i == first) return false;
  }
  return i == n;
}

// The languages whose capitals differ from the common mapping.
struct CapitalsOfLanguage {
  std::string_view language;
  CapitalRule rule;
};
constexpr CapitalsOfLanguage kCapitals[] = {
    {"tr", CapitalRule::kTurkic},  {"az", CapitalRule::kTurkic}, {"crh", CapitalRule::kTurkic},
    {"gag", CapitalRule::kTurkic}, {"nl", CapitalRule::kDutch},
};

}  // namespace

std::string LanguageOfTag(std::string_view tag) {
  // A POSIX locale's codeset and modifier (de_DE.UTF-8, ca_ES@valencia)
  // say nothing of the language; each is one word when present.
  const std::size_t modifier = tag.find('@');
  if (modifier != std::string_view::npos) {
    if (!IsAlnums(tag.substr(modifier + 1), 1, 32)) return "";
    tag = tag.substr(0, modifier);
  }
  const std::size_t codeset = tag.find('.');
  if (codeset != std::string_view::npos) {
    const std::string_view name = tag.substr(codeset + 1);
    if (name.empty() || name.size() > 32) return "";
    for (const char c : name) {
      if (!IsAlnum(c) && c != '-' && c != '_') return "";
    }
    tag = tag.substr(0, codeset);
  }
  // Subtags separated by hyphens, or the underscore of a locale; a tag
  // that holds more than any well-formed one can is not one.
  constexpr std::size_t kMostSubtags = 64;
  std::string_view subtags[kMostSubtags];
  std::size_t count = 0;
  for (std::size_t at = 0;; ++count) {
    if (count == kMostSubtags) return "";
    const std::size_t stop = tag.find_first_of("-_", at);
    subtags[count] = tag.substr(at, stop == std::string_view::npos ? std::string_view::npos : stop - at);
    if (stop == std::string_view::npos) break;
    at = stop + 1;
  }
  ++count;
  if (!IsLetters(subtags[0], 2, 3) || !AreLanguageSubtags(subtags + 1, count - 1)) return "";
  std::string language(subtags[0]);
  for (char& c : language) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return language;
}

PassChoice ChoosePass(std::string_view tag, std::string_view style) {
  PassChoice choice;
  const std::string language = LanguageOfTag(tag);
  std::vector<std::string_view> styles;
  for (const PassEntry& entry : PassEntries()) {
    if (language.empty() || entry.language != language) continue;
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
  if (choice.entry != nullptr) {
    choice.language = language;
    for (const CapitalsOfLanguage& capitals : kCapitals) {
      if (capitals.language == language) choice.capitals = capitals.rule;
    }
    return choice;
  }
  if (styles.empty()) {
    choice.error = "invalid language '" + EchoedValue(tag) +
                   "' (a language code: two or three letters, as zh, en or fr, or a tag that begins with one, "
                   "as pt-BR, zh-Hant-TW or de_DE.UTF-8)";
  } else {
    choice.error = "unknown style '" + EchoedValue(style) + "' for " + language + " (" + Alternatives(styles) + ")";
  }
  return choice;
}

std::string GenericNote(std::string_view language) {
  return "no rules of its own for language '" + LanguageOfTag(language) + "'; the rules most languages share apply";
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

std::string LanguageHint(std::string_view tag, std::string_view text) {
  const std::string language = LanguageOfTag(tag);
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
  // Korean is written in Hangul with few Han characters if any; Japanese
  // has kana among its Han characters, a few in ten at least, where
  // Chinese has none but in a foreign name.
  const bool korean = hangul > han + kana;
  const bool japanese = !korean && kana * 10 >= cjk;
  if (language == "zh") {
    if (cjk > 0 && (korean || japanese)) {
      return std::string("the first lines have ") + (korean ? "Hangul" : "kana") +
             ", which the Chinese pass is not made for: for " + (korean ? "Korean give -l ko" : "Japanese give -l ja");
    }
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
  return "the first lines are mostly CJK characters, for which -l " + std::string(language) +
         " is not made: for " + (korean ? "Korean give -l ko" : japanese ? "Japanese give -l ja" : "Chinese give -l zh");
}

}  // namespace decoder_detokenizer
