// The shared case table through the library's registry and line pass, the
// exported operation that names its language, and the detoken command, one
// run per language, style and subword form.
#include "support/door_cases.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "registry/dictionary.h"
#include "registry/registry.h"
#include "support/range_checks.h"
#include "support/test_support.h"

namespace detoken_testing {

namespace {

// Gives the value of one hexadecimal digit in either case, or -1 for another character. Unescape
// tests for -1 before it uses the value, so 'C' counts as 12 and 'g' makes the escape malformed.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Unescape(const std::string& text, int line) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    // A backslash at the very end gets '\0' as its next character; that matches no branch below
    // and so ends in the throw instead of a read past the text.
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    if (next == 't' || next == 'r' || next == '\\') {
      out += next == 't' ? '\t' : next == 'r' ? '\r' : '\\';
      ++i;
    } else if (next == 'x' && i + 3 < text.size() + 0 && HexDigit(text[i + 2]) >= 0 &&
               HexDigit(text[i + 3]) >= 0) {
      // Both digits are known to exist here, as the condition checks the length before it reads
      // them. \xC3 becomes 12 * 16 + 3 = 195, one byte, so a character of several bytes takes
      // several escapes.
      out += static_cast<char>(HexDigit(text[i + 2]) * 16 + HexDigit(text[i + 3]));
      // Three here and one from the loop step over the four characters of \xHH.
      i += 3;
    } else {
      throw std::runtime_error("line " + std::to_string(line) + ": malformed escape");
    }
  }
  return out;
}

}  // namespace

// Reads the table: one case a line, as language, style, form, input and expected text with tabs
// between. It throws on an unreadable file, a wrong number of fields or a malformed escape, so a
// damaged table stops the test instead of shortening it.
std::vector<DoorCase> ReadDoorCases(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::vector<DoorCase> cases;
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    // Counted before the skip below, so blank and comment lines count too and the number kept in a
    // case is its real line in the file.
    ++number;
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    // Splits at every tab and keeps empty fields, so an empty style or an empty expected text
    // still holds its place. The last field has no tab after it, which is what ends the loop.
    for (std::size_t at = 0;;) {
      const std::size_t tab = line.find('\t', at);
      fields.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
      if (tab == std::string::npos) break;
      at = tab + 1;
    }
    // A raw tab inside a text would add a sixth field, which is why texts must write it as \t.
    if (fields.size() != 5) throw std::runtime_error(path + ": line " + std::to_string(number) + ": not five fields");
    // A form of "-" is stored as empty, which the tests read as no subword form. Only input and
    // expected text are unescaped; the other fields are taken as written.
    cases.push_back({fields[0], fields[1], fields[2] == "-" ? "" : fields[2], Unescape(fields[3], number),
                     Unescape(fields[4], number), number});
  }
  return cases;
}

namespace {

using decoder_detokenizer::ChoosePass;
using decoder_detokenizer::PunctuationMap;

const std::string kTable = DETOKEN_SOURCE_DIR "/tests/cases/passes.tsv";
const std::string kDictionary = DETOKEN_SOURCE_DIR "/conf/punct.dict";
// The tail of the message for an invalid language. The tests compare messages whole, so a change
// to its wording in the library must be made here too.
const std::string kLanguageForm =
    " (a language code: two or three letters, as zh, en or fr, or a tag that begins with one, as pt-BR, "
    "zh-Hant-TW or de_DE.UTF-8)";

// The pass of a row as the registry makes it, with the row's form.
decoder_detokenizer::LinePass PassOf(const DoorCase& c, const PunctuationMap& dictionary) {
  // Throws instead of asserting, because GoogleTest's fatal assertions work only in functions that
  // return void. The message carries the table line, so the bad row can be found.
  const decoder_detokenizer::PassChoice choice = ChoosePass(c.language, c.style);
  if (choice.entry == nullptr) throw std::runtime_error("line " + std::to_string(c.line) + ": " + choice.error);
  decoder_detokenizer::PassOptions options;
  if (!c.form.empty()) {
    options.subword = decoder_detokenizer::ChooseSubwordForm(c.form).form;
    if (options.subword == nullptr) throw std::runtime_error("line " + std::to_string(c.line) + ": no form");
  }
  // The pass is given a pointer to the caller's map, so the dictionary has to stay alive while the
  // pass is in use; each test here declares it before its loop.
  return MakePass(*choice.entry, &dictionary.punct_map_, options);
}

// Each row by the line pass's two ways in: one line, and the rows of one
// pass together as a block (as the command and Python run them).
TEST(DoorCases, LibraryPassesGiveTheTable) {
  PunctuationMap dictionary;
  ASSERT_TRUE(decoder_detokenizer::LoadPunctuationQuietly(kDictionary, dictionary.punct_map_).error.empty());
  const std::vector<DoorCase> cases = ReadDoorCases(kTable);
  // With no rows the loops below would check nothing and the test would still succeed.
  ASSERT_FALSE(cases.empty());
  std::map<std::tuple<std::string, std::string, std::string>, std::pair<std::string, std::string>> blocks;
  for (const DoorCase& c : cases) {
    // A copy with writable data, so that the row's own input stays as it was for the block built
    // below.
    std::string line = c.input;
    std::string out;
    PassOf(c, dictionary).AppendLine(line.data(), line.data() + line.size(), out);
    EXPECT_EQ(out, c.expected) << "line " << c.line << " (" << c.language << " " << c.style << " " << c.form << ")";
    // The first row of a key creates an empty pair; later rows append to it, so input and expected
    // lines stay in the same order.
    auto& [input, expected] = blocks[{c.language, c.style, c.form}];
    input += c.input + "\n";
    expected += c.expected + "\n";
  }
  // Walks the rows, not the map, because PassOf needs a row. The first row of a key runs the whole
  // block; the rest find its input cleared and skip. A block not yet run is never empty, since
  // even an empty row added a newline.
  for (const DoorCase& c : cases) {
    auto& [input, expected] = blocks[{c.language, c.style, c.form}];
    if (input.empty()) continue;  // done
    std::string out;
    PassOf(c, dictionary).AppendLines(input.data(), input.data() + input.size(), out);
    EXPECT_EQ(out, expected) << c.language << " " << c.style << " " << c.form;
    input.clear();
  }
}

// The exported operation that names its language and style.
TEST(DoorCases, TheNamedLanguageOperationGivesTheTable) {
  PunctuationMap dictionary;
  ASSERT_TRUE(decoder_detokenizer::LoadPunctuationQuietly(kDictionary, dictionary.punct_map_).error.empty());
  for (const DoorCase& c : ReadDoorCases(kTable)) {
    // Old text in the output shows that the operation replaces it: if it appended, the comparison
    // would fail.
    std::string out = "stale";
    // A row without a form goes through both overloads, the one with no form argument and the one
    // given an empty form, and both must give the same text.
    if (c.form.empty()) {
      EXPECT_EQ(decoder_detokenizer::Detokenizer().DetokenizerLang(c.language, c.style, c.input, out, &dictionary), 1);
      EXPECT_EQ(out, c.expected) << "line " << c.line;
      out = "stale";
    }
    EXPECT_EQ(decoder_detokenizer::Detokenizer().DetokenizerLang(c.language, c.style, c.form, c.input, out, &dictionary),
              1);
    EXPECT_EQ(out, c.expected) << "line " << c.line;
  }
  std::string out;
  decoder_detokenizer::Detokenizer d;
  const auto error_of = [&](const std::string& language, const std::string& style,
                            const PunctuationMap* punctuation) -> std::string {
    try {
      d.DetokenizerLang(language, style, "a , b", out, punctuation);
    } catch (const std::invalid_argument& e) {
      return e.what();
    }
    return "no error";
  };
  EXPECT_EQ(error_of("zh", "", nullptr), "language 'zh' needs a punctuation dictionary");
  EXPECT_EQ(error_of("en", "moses", &dictionary), "unknown style 'moses' for en (classic or original)");
  EXPECT_EQ(error_of("Fr-", "", nullptr), "invalid language 'Fr-'" + kLanguageForm);
  // An output that is the input is read before it is written.
  std::string same = "a , b .";
  d.DetokenizerLang("de", "", same, same);
  EXPECT_EQ(same, "a, b.");

  // The overload that names a form: its errors, and a form that runs no
  // pass needs no dictionary.
  const auto form_error_of = [&](const std::string& language, const std::string& form,
                                 const PunctuationMap* punctuation) -> std::string {
    try {
      d.DetokenizerLang(language, "", form, "a@@ b", out, punctuation);
    } catch (const std::invalid_argument& e) {
      return e.what();
    }
    // Adds the output, so that one comparison covers both that the call succeeded and what it
    // wrote.
    return "no error: " + out;
  };
  EXPECT_EQ(form_error_of("en", "sed", nullptr), "unknown subword form 'sed' (bpe, spm, spm-tok or joiner)");
  EXPECT_EQ(form_error_of("en", "bpe", nullptr), "no error: ab");
  // The same language and text under three forms: bpe still needs the dictionary, while spm and
  // joiner do without it and leave the @@ in the text.
  EXPECT_EQ(form_error_of("zh", "bpe", nullptr), "language 'zh' needs a punctuation dictionary");
  EXPECT_EQ(form_error_of("zh", "spm", nullptr), "no error: a@@b");
  EXPECT_EQ(form_error_of("zh", "joiner", nullptr), "no error: a@@ b");
  EXPECT_EQ(form_error_of("xx!", "bpe", nullptr), "invalid language 'xx!'" + kLanguageForm);
  same = "Inter@@ esse ,";
  // Needs both steps in order: the subword form first joins "Inter@@ esse" to "Interesse", then
  // the pass attaches the comma.
  d.DetokenizerLang("de", "", "bpe", same, same);
  EXPECT_EQ(same, "Interesse,");
}

// The exported operation that also says where each token went: the
// table's text, one range a token, the checks of every pass that gives
// ranges; its errors are DetokenizerLang's.
TEST(DoorCases, TheRangesOperationGivesTheTableAndARangeAToken) {
  PunctuationMap dictionary;
  ASSERT_TRUE(decoder_detokenizer::LoadPunctuationQuietly(kDictionary, dictionary.punct_map_).error.empty());
  decoder_detokenizer::Detokenizer d;
  std::string out;
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  for (const DoorCase& c : ReadDoorCases(kTable)) {
    out = "stale";
    // Three false ranges, so that ranges left over from before the call show up as a wrong count
    // or wrong positions.
    ranges.assign(3, {7, 7});
    EXPECT_EQ(d.DetokenizerLangRanges(c.language, c.style, c.form, c.input, out, ranges, &dictionary), 1);
    EXPECT_EQ(out, c.expected) << "line " << c.line;
    EXPECT_EQ(ranges.size(), TokensOf(c.input).size()) << "line " << c.line;
    const decoder_detokenizer::PassChoice choice = ChoosePass(c.language, c.style);
    const decoder_detokenizer::SubwordForm* form =
        c.form.empty() ? nullptr : decoder_detokenizer::ChooseSubwordForm(c.form).form;
    // The closer check runs only where the form has no pass after it or the pass itself gives
    // ranges. For other rows just the text and the number of ranges are checked.
    if ((form != nullptr && !form->pass_after) || GivesRanges(*choice.entry)) {
      RangeCheck check;
      check.form = form;
      EXPECT_EQ(RangeFault(PassOf(c, dictionary), c.input, check), "") << "line " << c.line;
    }
  }
  const auto error_of = [&](const std::string& language, const std::string& style, const std::string& form,
                            const PunctuationMap* punctuation) -> std::string {
    try {
      d.DetokenizerLangRanges(language, style, form, "a@@ b", out, ranges, punctuation);
    } catch (const std::invalid_argument& e) {
      return e.what();
    }
    return "no error: " + out + " " + RangesText(ranges);
  };
  EXPECT_EQ(error_of("zh", "", "", nullptr), "language 'zh' needs a punctuation dictionary");
  EXPECT_EQ(error_of("en", "moses", "", &dictionary), "unknown style 'moses' for en (classic or original)");
  EXPECT_EQ(error_of("Fr-", "", "", nullptr), "invalid language 'Fr-'" + kLanguageForm);
  EXPECT_EQ(error_of("en", "", "sed", nullptr), "unknown subword form 'sed' (bpe, spm, spm-tok or joiner)");
  // Ranges are half-open positions in the output, not the input: in "ab", a is [0,1) and b is
  // [1,2), although b stood at 4 in "a@@ b".
  EXPECT_EQ(error_of("en", "classic", "bpe", nullptr), "no error: ab [0,1) [1,2)");
  // The text is unchanged here, so the space at 3 lies between the two ranges and belongs to
  // neither.
  EXPECT_EQ(error_of("zh", "", "joiner", nullptr), "no error: a@@ b [0,3) [4,5)");
  // An output that is the input is read before it is written.
  std::string same = "Inter@@ esse ,";
  d.DetokenizerLangRanges("en", "classic", "bpe", same, same, ranges);
  EXPECT_EQ(same, "Interesse,");
  EXPECT_EQ(RangesText(ranges), "[0,5) [5,9) [9,10)");
}

// Runs the built program once for each language, style and form instead of once for each row. Rows
// keep their table order within a group, so the joined expected text lines up with the program's
// output.
TEST(DoorCases, CommandGivesTheTable) {
  std::map<std::tuple<std::string, std::string, std::string>, std::vector<DoorCase>> groups;
  for (const DoorCase& c : ReadDoorCases(kTable)) groups[{c.language, c.style, c.form}].push_back(c);
  ASSERT_FALSE(groups.empty());
  TempDir dir;
  for (const auto& [key, cases] : groups) {
    const auto& [language, style, form] = key;
    std::string input;
    for (const DoorCase& c : cases) input += c.input + "\n";
    const std::string path = dir.Write("in.tok", input);
    std::vector<std::string> args = {DETOKEN_BINARY, "-l", language, "--style", style, "--quiet", path};
    if (!form.empty()) args.insert(args.end(), {"--subword", form});
    const ChildResult result = RunProgram(args);
    // Fatal, since the output of a failed run isn't worth comparing; the message shows what the
    // program wrote to standard error.
    ASSERT_EQ(result.exit_status, 0) << language << " " << style << " " << form << ": " << result.err;
    std::string expected;
    for (const DoorCase& c : cases) expected += c.expected + "\n";
    EXPECT_EQ(result.out, expected) << language << " " << style << " " << form;
    EXPECT_EQ(result.err, "");
  }
}

TEST(DoorCases, RegistryRefusesWhatItDoesNotHave) {
  struct Row {
    std::string language;
    std::string style;
    std::string error;  // "": there is a pass
  };
  const std::string long_tag(1 << 20, 'x');
  // The single-byte "m" puts each é at an odd offset, so a cut at 32 bytes would split one. The
  // expected echo is 32 whole characters: 1 + 31 * 2 = 63 bytes.
  std::string long_style = "m";
  for (int i = 0; i < 1 << 19; ++i) long_style += "é";  // two bytes each
  const Row rows[] = {
      {"engl", "", "invalid language 'engl'" + kLanguageForm},
      {"", "", "invalid language ''" + kLanguageForm},
      {"EN", "classic", ""},
      {"fr", "classic", "unknown style 'classic' for fr (original)"},
      {"xx", "classic", "unknown style 'classic' for xx (original)"},
      {"en", "moses", "unknown style 'moses' for en (classic or original)"},
      {"en-GB", "moses", "unknown style 'moses' for en (classic or original)"},
      // What is echoed is cut after 32 characters, whole ones.
      {long_tag, "", "invalid language '" + std::string(32, 'x') + "...'" + kLanguageForm},
      {"zh", long_style, "unknown style '" + long_style.substr(0, 1 + 31 * 2) + "...' for zh (classic or mixed)"},
  };
  for (const Row& row : rows) {
    const decoder_detokenizer::PassChoice choice = ChoosePass(row.language, row.style);
    // The label is cut to ten bytes because one of the languages is a megabyte long.
    EXPECT_EQ(choice.entry == nullptr, !row.error.empty()) << row.language.substr(0, 10);
    EXPECT_EQ(choice.error, row.error);
  }
  // The most exact style of each is its default.
  EXPECT_EQ(ChoosePass("en", "").entry->style, "original");
  EXPECT_EQ(ChoosePass("zh", "").entry->style, "mixed");
  // A code without rules of its own gets the generic rules; one with them
  // gets its own.
  const decoder_detokenizer::PassChoice generic = ChoosePass("xx", "");
  ASSERT_NE(generic.entry, nullptr);
  EXPECT_TRUE(generic.generic);
  const decoder_detokenizer::PassChoice french = ChoosePass("fr", "original");
  ASSERT_NE(french.entry, nullptr);
  EXPECT_FALSE(french.generic);
  // Compares the rules themselves, as the generic flag alone wouldn't show that French has a
  // different set.
  EXPECT_NE(french.entry->rules, generic.entry->rules);
}

// Tags as BCP 47 and POSIX locales write them reduce to their language, in
// any case; a tag that is not well formed is none.
TEST(DoorCases, LanguageTagsReduceToTheirLanguage) {
  const std::pair<const char*, const char*> rows[] = {
      {"zh", "zh"}, {"zh-CN", "zh"}, {"zh-Hant-TW", "zh"}, {"zh-yue-HK", "zh"}, {"pt-BR", "pt"}, {"Pt-br", "pt"},
      {"DE", "de"}, {"de-DE", "de"}, {"de_DE", "de"}, {"de_DE.UTF-8", "de"}, {"de_DE.UTF-8@euro", "de"},
      {"ca_ES@valencia", "ca"}, {"es-419", "es"}, {"sl-rozaj-1994", "sl"}, {"en-US-u-ca-gregory", "en"},
      {"en-x-mine", "en"}, {"haw", "haw"}, {"sr-Latn", "sr"},
      // Not tags: no language first, an empty or overlong subtag, parts out
      // of order or cut short, a locale that names no language.
      {"", ""}, {"e", ""}, {"engl", ""}, {"e1", ""}, {"\xC3\xA9t", ""}, {" en", ""}, {"en-", ""}, {"-en", ""},
      {"en--US", ""}, {"zh_CN.", ""}, {"de_DE@", ""}, {"en-US-u", ""}, {"en-x", ""}, {"en-subtagtoolong", ""},
      {"en-US-Latn", ""}, {"en-Latn-Latn", ""}, {"C", ""}, {"POSIX", ""}, {"C.UTF-8", ""}, {"en US", ""},
      {"i-klingon", ""}, {"en-US.UTF 8", ""},
  };
  for (const auto& [tag, language] : rows) {
    EXPECT_EQ(decoder_detokenizer::LanguageOfTag(tag), language) << tag;
    const decoder_detokenizer::PassChoice choice = ChoosePass(tag, "");
    // An empty second column means the tag must be refused, so one table checks LanguageOfTag and
    // ChoosePass together.
    EXPECT_EQ(choice.entry == nullptr, *language == '\0') << tag;
    if (choice.entry == nullptr) continue;
    EXPECT_EQ(choice.language, language);
    // Compares entries by address: a full tag must lead to the very entry its bare language does,
    // as de_DE.UTF-8 to that of de.
    EXPECT_EQ(choice.entry, ChoosePass(language, "").entry) << tag;
  }
  std::string many = "en";
  for (int i = 0; i < 100000; ++i) many += "-x";
  // The tag is 2 + 100000 * 2 = 200002 bytes long and must yield no language, even though it
  // begins with en.
  EXPECT_EQ(decoder_detokenizer::LanguageOfTag(many), "");
  EXPECT_EQ(decoder_detokenizer::GenericNote("xx-YY"),
            "no rules of its own for language 'xx'; the rules most languages share apply");
}

// The capital of a line's first letter as the language writes it (-u),
// from the registry, for a language with rules of its own or not.
TEST(DoorCases, TheRegistrySaysHowALanguageWritesCapitals) {
  using decoder_detokenizer::CapitalRule;
  const std::pair<const char*, CapitalRule> rows[] = {
      {"tr", CapitalRule::kTurkic}, {"tr-TR", CapitalRule::kTurkic}, {"az", CapitalRule::kTurkic},
      {"az-Latn-AZ", CapitalRule::kTurkic}, {"nl", CapitalRule::kDutch}, {"nl_BE", CapitalRule::kDutch},
      {"en", CapitalRule::kCommon}, {"de", CapitalRule::kCommon}, {"xx", CapitalRule::kCommon},
  };
  // Region and script make no difference: tr-TR has the rule of tr. A code the registry has no
  // rules for, such as xx, gets kCommon.
  for (const auto& [tag, rule] : rows) EXPECT_EQ(ChoosePass(tag, "").capitals, rule) << tag;
}

}  // namespace

}  // namespace detoken_testing
