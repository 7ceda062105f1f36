// The vector kernels against the passes' own loops, which stay the
// reference: every kernel this machine runs (and the portable twins) must
// give the same bytes on the corpora, random lines and the lines that
// stress a window's edges, wherever the line lies in memory and whatever
// bytes surround it.
#include <gtest/gtest.h>

#include <algorithm>

#include <array>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "scan/escapes.h"
#include "passes/languages/languages.h"
#include "passes/line_pass.h"
#include "passes/chinese.h"
#include "passes/chinese_mixed.h"
#include "passes/english.h"
#include "passes/english_original.h"
#include "scan/kernels.h"
#include "steps/subword.h"
#include "support/test_support.h"
#include "scan/text_scan.h"

namespace {

using decoder_detokenizer::Kernel;
using decoder_detokenizer::KernelScans;
using decoder_detokenizer::IsAsciiDigit;
using decoder_detokenizer::IsAsciiLetter;
using decoder_detokenizer::LinePass;
using decoder_detokenizer::PlainRun;
using decoder_detokenizer::PunctuationMap;
using decoder_detokenizer::ScanKernels;
using decoder_detokenizer::ScanResult;
using decoder_detokenizer::ZhMarks;

struct NamedScans {
  std::string name;
  const ScanKernels* scans;
};

// The portable twins, then each vector kernel this machine runs.
std::vector<NamedScans> KernelsToTest() {
  std::vector<NamedScans> kernels = {{"portable", &KernelScans(Kernel::kScalar)}};
  for (const Kernel kernel : {Kernel::kSse2, Kernel::kAvx2}) {
    if (decoder_detokenizer::KernelRuns(kernel)) {
      kernels.push_back({decoder_detokenizer::KernelName(kernel), &KernelScans(kernel)});
    }
  }
  return kernels;
}

// A line placed offset bytes into a buffer, with filler bytes before and
// after it: the kernels may read around p, but only within the line.
class PlacedLine {
 public:
  PlacedLine(const std::string& line, std::size_t offset, char filler)
      : buffer_(std::string(offset, filler) + line + std::string(64, filler)), offset_(offset), size_(line.size()) {}
  char* begin() { return &buffer_[offset_]; }
  char* end() { return begin() + size_; }

 private:
  std::string buffer_;
  std::size_t offset_;
  std::size_t size_;
};

// Each piece repeated to every length from 0 to 100 bytes, alone and
// between spaces: windows of 16 and 32 bytes meet every byte of them.
std::vector<std::string> EdgeLines() {
  const std::vector<std::string> pieces = {
      " ",      ",",   ", ",       " , ",  ".",      "&",    "& ",   "&amp;", "&amp;amp; ", "&apos;s ",
      "&quot; ", "@",   " @-@ ",    "\"",   "\" ",    "'",    "' ",   "'s ",   "s '",         "(",
      ") ",     "-- ", "$ ",       "% ",   "中",     "中 ",  "中 , ", "\xff", "\xff ",       "\x80\xbf ",
      "a",      "a ",  "ab ",      "a , ", "A b . ", "1 ",   "\t ",  "\r",    "\n ",         "<",
      "> ",     "?! ", ". . . ",   "中a ", "a中 ",   "'a ",  "'' ",  "\"a\" ", "don't ", "x , y . ", "。 ", "中文 。 ", "\xE4\xB8 ", "é中 ", "中  文 "};
  std::vector<std::string> lines;
  for (const std::string& piece : pieces) {
    std::string run;
    while (run.size() < 100) run += piece;
    for (std::size_t n = 0; n <= 100; ++n) lines.push_back(run.substr(0, n));
    for (std::size_t n = 0; n <= 40; ++n) {
      lines.push_back(std::string(n, ' ') + piece + std::string(40 - n, ' '));
      lines.push_back(std::string(n, 'x') + " " + piece + " " + std::string(40 - n, 'y'));
    }
  }
  lines.push_back(std::string(1000, ' '));
  lines.push_back(std::string(1000, '&'));
  lines.push_back(std::string(1000, ','));
  lines.push_back("<markup , line>");
  return lines;
}

// Tokens of the kinds both passes decide on, joined by runs of spaces.
std::vector<std::string> RandomLines(int count) {
  const std::vector<std::string> pieces = {
      ",",    ".",   "?",   "!",      ";",    "(",     ")",      "\"",     "'",      "''",     "'s",
      "'S",   "'9",  "s",   "boys",   "abc",  "x1",    "12",     "中文",   "中",     "\xC3\xA9", "$",
      "[",    "{",   "%",   "...",    "--",   "/",     "-",      "&amp;",  "&quot;", "&apos;", "@-@",
      "@",    "a\tb", "<",  ">",      "\r",   "\n",    "&amp;amp;", "AT&amp;T", "&", "&#91;",  "\xff",
      "a,b",  ":",   "?!",  "``the", "can't", "n't", "。", "中文字", "\xE4\xB8", "é", "文a",  "\x80", "中,",   ",中",    "Latin",  "word",
      "2000年", "3", "1\xE2\x80\xA7", "\xE2\x80\xA7", "\xE2\x84\x83", "\xE2\x80\x94\xE2\x80\x94", "12月3"};
  std::mt19937 random(6);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  std::uniform_int_distribution<int> length(0, 60);
  std::uniform_int_distribution<int> spaces(0, 4);
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) {
    std::string line(static_cast<std::size_t>(spaces(random) / 3), ' ');
    for (int k = length(random); k > 0; --k) {
      line += pieces[pick(random)];
      line += std::string(static_cast<std::size_t>(1 + spaces(random) / 4), ' ');
    }
    if (!line.empty() && spaces(random) == 0) line.pop_back();  // no space at the end
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> AllLines(const std::string& corpus) {
  std::vector<std::string> lines = detoken_testing::CorpusLines(corpus);
  EXPECT_FALSE(lines.empty());
  for (auto more : {EdgeLines(), RandomLines(20000)}) lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

// Dictionaries that test how forms are written: the usual one; one whose
// forms are long (a kernel leaves those to the pass), empty or of unequal
// lengths; and one that lacks most marks.
std::vector<PunctuationMap> Dictionaries() {
  std::vector<PunctuationMap> maps = {detoken_testing::FullWidthMap()};
  PunctuationMap odd;
  odd.punct_map_ = {{",", {std::string(17, 'L'), "x"}}, {".", {"", ""}},
                    {"\"", {"<<", std::string(40, 'R')}}, {"'", {"1234567", "12345678"}},
                    {"?", {std::string(16, 'q'), ""}},   {"(", {"abcd", "abcd"}}};
  maps.push_back(odd);
  PunctuationMap sparse;
  sparse.punct_map_ = {{";", {"；", "；"}}};
  maps.push_back(sparse);
  return maps;
}

TEST(Kernels, AreNamedAndChosenByTheEnvironment) {
  const struct {
    const char* name;
    bool known;
    Kernel kernel;
  } cases[] = {{"scalar", true, Kernel::kScalar}, {"sse2", true, Kernel::kSse2}, {"avx2", true, Kernel::kAvx2},
               {"", false, Kernel::kScalar},      {"AVX2", false, Kernel::kScalar}, {"sse", false, Kernel::kScalar},
               {"avx2 ", false, Kernel::kScalar}, {"avx512", false, Kernel::kScalar}};
  for (const auto& c : cases) {
    Kernel kernel = Kernel::kScalar;
    EXPECT_EQ(decoder_detokenizer::KernelFromName(c.name, &kernel), c.known) << c.name;
    if (c.known) {
      EXPECT_EQ(kernel, c.kernel) << c.name;
      EXPECT_STREQ(decoder_detokenizer::KernelName(kernel), c.name);
    }
  }
  EXPECT_TRUE(decoder_detokenizer::KernelRuns(Kernel::kScalar));
#if defined(__x86_64__)
  EXPECT_TRUE(decoder_detokenizer::KernelRuns(Kernel::kSse2));
#endif

  const char* saved = std::getenv("DETOKEN_KERNEL");
  const std::string saved_value = saved != nullptr ? saved : "";
  ::unsetenv("DETOKEN_KERNEL");
  const Kernel widest = decoder_detokenizer::ChooseKernel();
  EXPECT_TRUE(decoder_detokenizer::KernelRuns(widest));
  if (decoder_detokenizer::KernelRuns(Kernel::kAvx2)) {
    EXPECT_EQ(widest, Kernel::kAvx2);
  }
  for (const Kernel kernel : {Kernel::kScalar, Kernel::kSse2, Kernel::kAvx2}) {
    ::setenv("DETOKEN_KERNEL", decoder_detokenizer::KernelName(kernel), 1);
    EXPECT_EQ(decoder_detokenizer::ChooseKernel(), decoder_detokenizer::KernelRuns(kernel) ? kernel : widest)
        << decoder_detokenizer::KernelName(kernel);
  }
  ::setenv("DETOKEN_KERNEL", "fastest", 1);
  EXPECT_EQ(decoder_detokenizer::ChooseKernel(), widest);
  if (saved != nullptr) {
    ::setenv("DETOKEN_KERNEL", saved_value.c_str(), 1);
  } else {
    ::unsetenv("DETOKEN_KERNEL");
  }
}

TEST(Kernels, ChinesePassMatchesTheReference) {
  const std::vector<std::string> lines = AllLines("zh.tok");
  for (const PunctuationMap& map : Dictionaries()) {
    const LinePass pass = LinePass::Chinese(map.punct_map_);
    for (const NamedScans& kernel : KernelsToTest()) {
      std::string expected;
      std::string got;
      std::string lazy;
      for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        expected.clear();
        decoder_detokenizer::AppendChineseLine(pass, line.data(), line.data() + line.size(), expected, nullptr);
        PlacedLine placed(line, i % 64, i % 2 == 0 ? ' ' : ',');
        got.assign("kept");  // output is appended
        decoder_detokenizer::AppendChineseLine(pass, placed.begin(), placed.end(), got, kernel.scans);
        ASSERT_EQ(got, "kept" + expected) << kernel.name << " line: [" << line << "]";
        // The forms the line operations look up on first use.
        lazy.clear();
        decoder_detokenizer::AppendZh(decoder_detokenizer::ZhMarkForms(map.punct_map_), placed.begin(), placed.end(), lazy,
                                      kernel.scans);
        std::string lazy_expected;
        decoder_detokenizer::AppendZh(decoder_detokenizer::ZhMarkForms(map.punct_map_), line.data(),
                                      line.data() + line.size(), lazy_expected, nullptr);
        ASSERT_EQ(lazy, lazy_expected) << kernel.name << " line: [" << line << "]";
      }
    }
  }
}

// The mixed Chinese style, with and without the Han-Latin space, on the
// news and the technical text.
TEST(Kernels, ChineseMixedStyleMatchesTheReference) {
  std::vector<std::string> lines = AllLines("zh.tok");
  for (const std::string& line : detoken_testing::CorpusLines("lang/zh-fortunes.tok")) lines.push_back(line);
  // Runs of Chinese text that end at a character which may be a letter or a
  // digit (overlong forms too: C0 B8 is an '8'), at an interpunct, at a
  // quote; & and @ before the bytes that end an interpunct; and random lines.
  for (const char* line : {"因 \xC0\xB8 M", "因 \xC1\xA1 , 文", "因 \xE0\x81\x81 文", "因 \xF0\x80\x81\x81 文",
                           "因 \xF8\x80\x80\xB8 文", "因 文\xC3\xA9 , 文", "因 \xE1\xB8\x81 文", "詩經‧ 國風 ， 文",
                           "因 “ 文 ” , 文 . 因 ; x", "因 , ; 文 ? ! 因 ( 文 ) 因", "因 \xC2\xB7 文 \xD5\xA1 文 :",
                           "- @\x80\xA7", "- &\x80\xA7 文"}) {
    lines.push_back(line);
  }
  for (const std::string& line : RandomLines(2000)) lines.push_back(line);
  const LinePass pass = LinePass::Chinese(detoken_testing::FullWidthMap().punct_map_);
  std::array<std::string, 9> first;
  std::array<std::string, 9> second;
  for (int k = 0; k < 9; ++k) {
    first[static_cast<std::size_t>(k)] = pass.First(k);
    second[static_cast<std::size_t>(k)] = pass.Second(k);
  }
  for (const bool space : {false, true}) {
    const decoder_detokenizer::MixedForms forms{first, second, space};
    for (const NamedScans& kernel : KernelsToTest()) {
      std::string expected;
      std::string got;
      for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        expected.clear();
        decoder_detokenizer::AppendChineseMixedLine(forms, line.data(), line.data() + line.size(), expected, nullptr);
        PlacedLine placed(line, i % 64, i % 2 == 0 ? ' ' : '\xE4');
        got.assign("kept");
        decoder_detokenizer::AppendChineseMixedLine(forms, placed.begin(), placed.end(), got, kernel.scans);
        ASSERT_EQ(got, "kept" + expected) << kernel.name << " space " << space << " line: [" << line << "]";
      }
    }
  }
}

// A line function of the passes, pass(begin, end, out, scans), gives with
// each kernel what it gives with its own loop (scans nullptr) on each of
// lines, each placed at an offset against a window and between filler
// bytes; name says which pass.
template <typename Pass>
void ExpectKernelsMatchTheLoop(const std::string& name, const std::vector<std::string>& lines, const Pass& pass) {
  for (const NamedScans& kernel : KernelsToTest()) {
    std::string expected;
    std::string got;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      std::string line = lines[i];  // the pass rewrites its input
      expected.clear();
      pass(&line[0], &line[0] + line.size(), expected, nullptr);
      PlacedLine placed(lines[i], i % 64, i % 2 == 0 ? ' ' : 'a');
      got.assign("kept");
      pass(placed.begin(), placed.end(), got, kernel.scans);
      ASSERT_EQ(got, "kept" + expected) << name << " " << kernel.name << " line: [" << lines[i] << "]";
    }
  }
}

// Both English styles, each line placed at every offset against a window.
TEST(Kernels, EnglishPassesMatchTheirReference) {
  using Pass = void (*)(char*, char*, std::string&, const ScanKernels*, bool, bool, decoder_detokenizer::RangeRecord*);
  const struct {
    const char* name;
    Pass pass;
  } passes[] = {{"classic", &decoder_detokenizer::AppendEnglishLine},
                {"original", &decoder_detokenizer::AppendEnglishOriginalLine}};
  const std::vector<std::string> lines = AllLines("en.tok");
  for (const auto& style : passes) {
    ExpectKernelsMatchTheLoop(style.name, lines, [&](char* begin, char* end, std::string& out, const ScanKernels* scans) {
      style.pass(begin, end, out, scans, false, false, nullptr);
    });
    if (HasFatalFailure()) return;
  }
}

// The language engine in every language with rules of its own and under
// the generic rules, on each language's set and the -a form of it (whose
// " @-@ " hyphens the engine undoes first), with the hostile and random
// lines, Latin letters with marks among them.
TEST(Kernels, LanguagePassesMatchTheirReference) {
  std::vector<std::string> extra = EdgeLines();
  const std::vector<std::string> random = RandomLines(5000);
  extra.insert(extra.end(), random.begin(), random.end());
  // A word that ends in Japanese text before a dot and a name: Japanese
  // reads that dot as the name's.
  for (const char* line : {"abc日 . gz 文", "Linux 版 x日 . bashrc を"}) extra.push_back(line);
  for (const char* code : {"fr", "de", "it", "es", "pt", "cs", "pl", "ru", "fi", "nl", "ja", "ko", "xx"}) {
    const decoder_detokenizer::LanguageRules* found = decoder_detokenizer::FindLanguage(code);
    const decoder_detokenizer::LanguageRules& rules = found != nullptr ? *found : decoder_detokenizer::GenericRules();
    const std::string set = std::string(code) == "ko" || std::string(code) == "xx" ? "de" : code;
    std::vector<std::string> lines = detoken_testing::CorpusLines("lang/" + set + ".tok");
    ASSERT_FALSE(lines.empty()) << set;
    if (set != "ja") {
      const std::vector<std::string> hyphens = detoken_testing::CorpusLines("lang/" + set + ".a.tok");
      lines.insert(lines.end(), hyphens.begin(), hyphens.end());
    }
    lines.insert(lines.end(), extra.begin(), extra.end());
    ExpectKernelsMatchTheLoop(code, lines, [&](char* begin, char* end, std::string& out, const ScanKernels* scans) {
      decoder_detokenizer::AppendLanguageLine(rules, begin, end, out, scans);
    });
    if (HasFatalFailure()) return;
  }
}

// A block through the line pass gives what its lines give one by one:
// the search for line ends, which also tells the passes that undo escapes
// whether a line may hold one, changes nothing. Lines with escapes, with
// " @-@ " only, without either, with a CR, and a last line without a line
// feed.
TEST(Kernels, BlocksGiveWhatTheirLinesGive) {
  const PunctuationMap map = detoken_testing::FullWidthMap();
  const decoder_detokenizer::LanguageRules& german = *decoder_detokenizer::FindLanguage("de");
  const struct {
    const char* name;
    LinePass pass;
    const char* corpus;
  } passes[] = {{"zh", LinePass::Chinese(map.punct_map_), "zh.tok"},
                {"zh mixed", LinePass::ChineseMixed(map.punct_map_, false), "lang/zh-fortunes.tok"},
                // As the doors make them: escapes undone first.
                {"zh escapes", LinePass::Chinese(map.punct_map_, true), "zh.tok"},
                {"zh mixed escapes", LinePass::ChineseMixed(map.punct_map_, true, true), "lang/zh-fortunes.tok"},
                {"en", LinePass::English(), "en.tok"},
                {"en original", LinePass::EnglishOriginal(), "lang/en-fortunes.a.tok"},
                {"de", LinePass::Language(german), "lang/de.a.tok"}};
  std::vector<std::string> extra = {"a &quot; b &quot; c", "x @-@ y", "plain words , here .", "cr line\r", "",
                                    "&amp;", "@", "a & b", "中文 @-@ 字", "他 说 , &quot; 好 &quot; .",
                                    "&lt;seg&gt;", "<seg &amp;>", "中 &#124; 文 &apos; s",
                                    "ls ( 1 ) 和 R &amp; D", "中文 &amp; 字", "&quot; 好 &quot; abc 1"};
  const std::vector<std::string> random = RandomLines(2000);
  extra.insert(extra.end(), random.begin(), random.end());
  for (const auto& style : passes) {
    std::vector<std::string> lines = detoken_testing::CorpusLines(style.corpus);
    ASSERT_FALSE(lines.empty()) << style.corpus;
    lines.insert(lines.end(), extra.begin(), extra.end());
    std::string block;
    std::string expected;
    for (const std::string& line : lines) {
      if (line.find('\n') != std::string::npos) continue;  // a line of the block has none
      block += line + "\n";
      std::string copy = line;
      style.pass.AppendLine(&copy[0], &copy[0] + copy.size(), expected);
      expected += '\n';
    }
    block += "last , line";
    std::string last = "last , line";
    style.pass.AppendLine(&last[0], &last[0] + last.size(), expected);
    expected += '\n';
    std::string got;
    style.pass.AppendLines(&block[0], &block[0] + block.size(), got);
    ASSERT_EQ(got, expected) << style.name;
  }
}

TEST(Kernels, EscapesMatchTheReference) {
  std::vector<std::string> lines = AllLines("en.tok");
  lines.push_back(std::string(300, '&') + "amp;" + std::string(300, '@'));
  lines.push_back("&amp;#124; &#124; &bar; &bra;&ket; &lt;&gt; @-@ @-@@-@ &amp;amp;amp;");
  for (const NamedScans& kernel : KernelsToTest()) {
    for (auto replace : {&decoder_detokenizer::ReplaceEscapes, &decoder_detokenizer::UnescapeTokenized}) {
      for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string expected = lines[i];
        expected.resize(static_cast<std::size_t>(
            replace(&expected[0], &expected[0] + expected.size(), nullptr, nullptr) - &expected[0]));
        PlacedLine placed(lines[i], i % 64, i % 2 == 0 ? '&' : '@');
        char* end = replace(placed.begin(), placed.end(), kernel.scans, nullptr);
        ASSERT_EQ(std::string(placed.begin(), end), expected) << kernel.name << " line: [" << lines[i] << "]";
        // Keeping the bytes' origins changes nothing of the text.
        std::string kept = lines[i];
        std::vector<std::uint32_t> origins(kept.size());
        for (std::size_t k = 0; k < origins.size(); ++k) origins[k] = static_cast<std::uint32_t>(k);
        kept.resize(static_cast<std::size_t>(
            replace(&kept[0], &kept[0] + kept.size(), kernel.scans, origins.data()) - &kept[0]));
        ASSERT_EQ(kept, expected) << kernel.name << " line: [" << lines[i] << "]";
        ASSERT_TRUE(std::is_sorted(origins.begin(), origins.begin() + static_cast<std::ptrdiff_t>(kept.size())));
      }
    }
  }
}

// The subword forms' entries of each table against the byte-by-byte
// references (steps/subword.h), on lines of each form's seen sets and the
// edge lines, placed anywhere in memory between bytes that would be marks
// if a kernel read past the line: '@' before a continuation mark, and the
// first bytes of ▁ and ￭.
TEST(Kernels, SubwordFormsMatchTheirReferences) {
  using Step = char* (*)(char*, char*);
  const struct {
    const char* name;
    char* (*ScanKernels::*kernel)(char*, char*);
    Step reference;
    const char* corpus;
  } forms[] = {
      {"bpe", &ScanKernels::undo_bpe, decoder_detokenizer::UndoBpeScalar, "subword/de.bpe"},
      {"spm", &ScanKernels::decode_pieces, decoder_detokenizer::DecodePiecesScalar, "subword/ru.spm"},
      {"joiner", &ScanKernels::undo_joiners, decoder_detokenizer::UndoJoinersScalar, "subword/fr.joiner"},
  };
  for (const auto& form : forms) {
    std::vector<std::string> lines = detoken_testing::CorpusLines(form.corpus);
    lines.resize(1000);
    const std::vector<std::string> edges = EdgeLines();
    lines.insert(lines.end(), edges.begin(), edges.end());
    for (const NamedScans& kernel : KernelsToTest()) {
      for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find('\n') != std::string::npos) continue;  // a line has none
        std::string expected = lines[i];
        expected.resize(static_cast<std::size_t>(form.reference(&expected[0], &expected[0] + expected.size()) -
                                                 &expected[0]));
        PlacedLine placed(lines[i], i % 64, "@ \xE2\xEF"[i % 4]);
        char* const end = (kernel.scans->*form.kernel)(placed.begin(), placed.end());
        ASSERT_EQ(std::string(placed.begin(), end), expected) << form.name << " " << kernel.name << " [" << lines[i] << "]";
      }
    }
  }
}

TEST(Kernels, FindTheFirstOfTwoOrThreeBytes) {
  std::mt19937 random(16);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> rare(0, 40);
  for (const NamedScans& kernel : KernelsToTest()) {
    for (int round = 0; round < 300; ++round) {
      std::string text(static_cast<std::size_t>(round % 101), ' ');
      for (char& c : text) c = rare(random) == 0 ? "&@\r\n"[byte(random) % 4] : static_cast<char>(byte(random) & 0x7D);
      for (std::size_t from = 0; from <= text.size(); ++from) {
        for (const auto& [a, b] : {std::pair<char, char>{'&', '@'}, {'\r', '\n'}, {'\n', '\n'}}) {
          const char* begin = text.data();
          const char* end = begin + text.size();
          const char* expected = begin + from;
          while (expected != end && *expected != a && *expected != b) ++expected;
          ASSERT_EQ(kernel.scans->find_either(begin, begin + from, end, a, b) - begin, expected - begin)
              << kernel.name << " length " << text.size() << " from " << from;
        }
        const char* begin = text.data();
        const char* end = begin + text.size();
        const char* expected = begin + from;
        while (expected != end && *expected != '\n' && *expected != '&' && *expected != '@') ++expected;
        ASSERT_EQ(kernel.scans->find_line_escape(begin, begin + from, end) - begin, expected - begin)
            << kernel.name << " line or escape, length " << text.size() << " from " << from;
      }
    }
  }
}

// Each finder of the mixed Chinese style stops at every byte of its class,
// among bytes of every value, from every start, near every window's edge.
TEST(Kernels, FindTheBytesMixedChineseStopsAt) {
  using Find = const char* (*)(const ScanKernels&, const char*, const char*, const char*);
  using Stops = bool (*)(const char* begin, const char* q, const char* end);
  struct Finder {
    const char* name;
    Find find;
    Stops stops;
  };
  const Finder finders[] = {
      {"find_mixed",
       [](const ScanKernels& scans, const char* begin, const char* p, const char* end) {
         return scans.find_mixed(begin, p, end);
       },
       [](const char*, const char* q, const char*) {
         const auto b = static_cast<unsigned char>(*q);
         return (b >= '0' && b <= '9') || ((b | 0x20) >= 'a' && (b | 0x20) <= 'z') || (b >= 0xC3 && b <= 0xD4) ||
                b == 0xE1 || b == 0xE2 || b == '"' || b == '\'' || b == '&' || b == '@' || b == '\n';
       }},
      // Where the segment scan stops, with room and forms for every mark.
      {"zh_segment",
       [](const ScanKernels& scans, const char* begin, const char* p, const char* end) {
         static const std::string form = "\xEF\xBC\x8C";
         ZhMarks marks;
         marks.index = decoder_detokenizer::kMarkTable.data();
         for (auto& forms : marks.form) forms[0] = forms[1] = &form;
         std::string out(static_cast<std::size_t>(end - begin) * 3 + 2 * decoder_detokenizer::kScanSlack, '\0');
         return scans.zh_segment(begin, p, end, &out[0], out.data() + out.size(), marks).p;
       },
       [](const char* begin, const char* q, const char* end) {
         const auto b = static_cast<unsigned char>(*q);
         const bool lone = (q == begin || q[-1] == ' ') && (q + 1 == end || q[1] == ' ');
         const bool interpunct = b == 0xE2 && end - q >= 3 && static_cast<unsigned char>(q[1]) == 0x80 &&
                                 static_cast<unsigned char>(q[2]) == 0xA7;
         return (b < 0x80 && b != ' ' && !(lone && b != 0 && std::strchr(",.?!;", b) != nullptr)) ||
                b == 0xC0 || b == 0xC1 || (b >= 0xC3 && b <= 0xD4) || b == 0xE0 || b == 0xE1 || interpunct ||
                b == 0xF0 || b == 0xF8;
       }},
  };
  std::vector<std::string> texts;
  // Each byte value alone in a window of Han-like bytes, at each place; and
  // each ASCII byte as a token of its own there, and at the line's ends.
  for (int value = 0; value < 256; ++value) {
    for (std::size_t at = 0; at < 70; at += 3) {
      std::string text(70, static_cast<char>(0xE4));
      text[at] = static_cast<char>(value);
      texts.push_back(text);
      if (value < 0x80) {
        text.replace(at, 1, std::string(" ") + static_cast<char>(value) + " ");
        texts.push_back(text);
        texts.push_back(text.substr(at + 1));
        texts.push_back(text.substr(0, at + 2));
      }
    }
  }
  // A mark with a space on one side only, at each place: not a token of its
  // own, so a stop, even where the other side lies in the next window.
  for (std::size_t at = 0; at + 2 < 70; ++at) {
    for (const char* pair : {" ,", ". ", " ;", "? "}) {
      std::string text(70, static_cast<char>(0xE4));
      text.replace(at, 2, pair);
      texts.push_back(text);
    }
  }
  std::mt19937 random(17);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> rare(0, 30);
  for (int round = 0; round < 300; ++round) {
    std::string text(static_cast<std::size_t>(round % 101), ' ');
    for (char& c : text) {
      c = static_cast<char>(rare(random) == 0 ? byte(random) : round % 3 == 0 ? " ,.;x"[byte(random) % 5] : 0x80 | (byte(random) & 0x3F));
    }
    texts.push_back(text);
  }
  for (const NamedScans& kernel : KernelsToTest()) {
    for (const Finder& finder : finders) {
      for (const std::string& text : texts) {
        const char* begin = text.data();
        const char* end = begin + text.size();
        for (std::size_t from = 0; from <= text.size(); from += text.size() > 70 ? 1 : 7) {
          const char* expected = begin + from;
          while (expected != end && !finder.stops(begin, expected, end)) ++expected;
          ASSERT_EQ(finder.find(*kernel.scans, begin, begin + from, end) - begin, expected - begin)
              << kernel.name << " " << finder.name << " from " << from << " of [" << text << "]";
        }
      }
    }
  }
}

// The scans keep no state of their own, so every kernel must write the same
// bytes and stop at the same place from any start a pass may hand them.
TEST(Kernels, ScansAgreeFromEveryStart) {
  std::vector<std::string> lines = EdgeLines();
  const std::vector<std::string> random = RandomLines(400);
  lines.insert(lines.end(), random.begin(), random.end());
  const PunctuationMap map = detoken_testing::FullWidthMap();
  const LinePass pass = LinePass::Chinese(map.punct_map_);
  const std::vector<NamedScans> kernels = KernelsToTest();
  for (const std::string& line : lines) {
    const char* begin = line.data();
    const char* end = begin + line.size();
    for (const char* p = begin; p <= end; ++p) {
      std::string first_zh;
      std::string first_segment;
      std::string first_en;
      std::string first_run;
      std::string first_language_run;
      for (const NamedScans& kernel : kernels) {
        std::string zh(line.size() * 4 + 2 * decoder_detokenizer::kScanSlack, '\0');
        ZhMarks marks;
        marks.index = decoder_detokenizer::kMarkTable.data();
        for (int k = 0; k < ZhMarks::kCount; ++k) {
          marks.form[k][0] = &pass.First(k);
          marks.form[k][1] = &pass.Second(k);
        }
        const ScanResult z = kernel.scans->zh_copy(begin, p, end, &zh[0], zh.data() + zh.size(), marks);
        const std::string zh_result = std::to_string(z.p - begin) + ":" + std::string(zh.data(), z.w);
        if (first_zh.empty()) first_zh = zh_result;
        ASSERT_EQ(zh_result, first_zh) << kernel.name << " Chinese from " << (p - begin) << " of [" << line << "]";
        const ScanResult g = kernel.scans->zh_segment(begin, p, end, &zh[0], zh.data() + zh.size(), marks);
        const std::string segment_result = std::to_string(g.p - begin) + ":" + std::string(zh.data(), g.w);
        if (first_segment.empty()) first_segment = segment_result;
        ASSERT_EQ(segment_result, first_segment)
            << kernel.name << " Chinese segment from " << (p - begin) << " of [" << line << "]";
        // A plain run starts at a token's first letter or digit, the
        // English scan after a byte of a token.
        if (p == begin || p[-1] == ' ') {
          if (p == end) continue;
          const auto lead = static_cast<unsigned char>(*p);
          const bool ascii_word = IsAsciiLetter(*p) || IsAsciiDigit(*p);
          if (!ascii_word && !(lead >= 0xC3 && lead <= 0xDF)) continue;
          std::string copied(line.size() + decoder_detokenizer::kScanSlack, '\0');
          const auto result = [&](const PlainRun& run) {
            return std::to_string(run.end - begin) + ":" + std::to_string(run.last - begin) + ":" +
                   std::string(copied.data(), run.w);
          };
          const std::string language_result = result(kernel.scans->language_plain_run(begin, p, end, &copied[0]));
          if (first_language_run.empty()) first_language_run = language_result;
          ASSERT_EQ(language_result, first_language_run)
              << kernel.name << " language run from " << (p - begin) << " of [" << line << "]";
          if (!ascii_word) continue;
          const std::string run_result = result(kernel.scans->en_plain_run(begin, p, end, &copied[0]));
          if (first_run.empty()) first_run = run_result;
          ASSERT_EQ(run_result, first_run) << kernel.name << " plain run from " << (p - begin) << " of [" << line << "]";
          continue;
        }
        std::string en(line.size() + decoder_detokenizer::kScanSlack, '\0');
        const ScanResult e = kernel.scans->en_copy(begin, p, end, &en[0]);
        const std::string en_result = std::to_string(e.p - begin) + ":" + std::string(en.data(), e.w);
        if (first_en.empty()) first_en = en_result;
        ASSERT_EQ(en_result, first_en) << kernel.name << " English from " << (p - begin) << " of [" << line << "]";
      }
    }
  }
}

TEST(Kernels, CopyTokenMatchesItsReference) {
  const std::vector<std::string> texts = {"", "a", "a b", std::string(70, 'x'), std::string(70, 'x') + " y",
                                          "中文 , x", std::string(15, 'z') + " ", std::string(16, 'z') + " ",
                                          std::string(17, 'z') + " ", std::string(33, '\xff')};
  for (const std::string& text : texts) {
    for (std::size_t from = 0; from <= text.size(); ++from) {
      for (std::size_t room = 0; room <= 40; ++room) {
        std::string got(room, '-');
        std::string expected(room, '-');
        const char* p = text.data() + from;
        const char* q = p;
        char* w = &got[0];
        char* v = &expected[0];
        // Room to the end of the token is what callers guarantee.
        const char* token_end = p;
        while (token_end != text.data() + text.size() && *token_end != ' ') ++token_end;
        if (static_cast<std::size_t>(token_end - p) > room) continue;
        decoder_detokenizer::CopyToken(p, text.data() + text.size(), w, got.data() + got.size());
        decoder_detokenizer::CopyTokenScalar(q, text.data() + text.size(), v, expected.data() + expected.size());
        ASSERT_EQ(p, q) << "[" << text << "] from " << from << " room " << room;
        ASSERT_EQ(w - got.data(), v - expected.data());
        ASSERT_EQ(got.substr(0, static_cast<std::size_t>(w - got.data())),
                  expected.substr(0, static_cast<std::size_t>(v - expected.data())));
      }
    }
  }
}

// The kernel an environment names reaches the programs too: detoken_test
// writes the same file under each.
TEST(Kernels, EveryKernelGivesTheSameFileThroughTheDriver) {
  detoken_testing::TempDir dir;
  const std::string dictionary = dir.Write("punct.dict", detoken_testing::FullWidthDictionary());
  const std::string config = dir.Write("detoken.conf", detoken_testing::ConfigText(dictionary, dir.File("job.log")));
  std::string input;
  const std::vector<std::string> lines = detoken_testing::CorpusLines("zh.tok");
  for (std::size_t i = 0; i < lines.size() && i < 2000; ++i) input += lines[i] + "\n";
  for (const std::string& line : EdgeLines()) {
    if (line.find_first_of("\r\n") == std::string::npos) input += line + "\n";
  }
  const std::string test = dir.Write("test.tok", input);
  std::string first;
  for (const char* kernel : {"scalar", "sse2", "avx2"}) {
    const std::string output = dir.File(std::string("out.") + kernel);
    const auto run = detoken_testing::RunProgram({DETOKEN_TEST_BINARY, config, test, output},
                                                 {std::string("DETOKEN_KERNEL=") + kernel});
    ASSERT_EQ(run.exit_status, 0) << kernel << ": " << run.err.substr(0, 500);
    const std::string written = detoken_testing::ReadFile(output);
    EXPECT_FALSE(written.empty());
    if (first.empty()) first = written;
    EXPECT_TRUE(written == first) << kernel << " differs from scalar";  // too long to print
  }
}

}  // namespace
