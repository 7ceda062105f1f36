// Where each token went: the line pass with ranges, its steps and the
// passes that report their units, on cases whose ranges are known and on
// every line of the corpora that each pass is run on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "passes/line_pass.h"
#include "registry/registry.h"
#include "support/range_checks.h"
#include "support/test_support.h"

namespace {

using decoder_detokenizer::CapitalRule;
using decoder_detokenizer::LinePass;
using decoder_detokenizer::PassOptions;
using decoder_detokenizer::TextRange;
using detoken_testing::RangeFault;

const decoder_detokenizer::PunctuationMap& Dictionary() {
  static const decoder_detokenizer::PunctuationMap map = detoken_testing::FullWidthMap();
  return map;
}

// The registry's pass for language and style, with options; the generic
// rules ("") are those of a code that has none of its own.
LinePass PassOf(std::string_view language, std::string_view style, const PassOptions& options = {}) {
  const decoder_detokenizer::PassChoice choice = decoder_detokenizer::ChoosePass(language.empty() ? "xx" : language, style);
  return decoder_detokenizer::MakePass(*choice.entry, &Dictionary().punct_map_, options);
}

PassOptions WithForm(const char* form) {
  PassOptions options;
  options.subword = decoder_detokenizer::ChooseSubwordForm(form).form;
  return options;
}

struct Ranged {
  std::string text;
  std::vector<TextRange> ranges;
};

Ranged WithRanges(const LinePass& pass, std::string line) {
  Ranged result;
  decoder_detokenizer::RangeRecord record;
  pass.AppendLineWithRanges(line.data(), line.data() + line.size(), result.text, result.ranges, record);
  return result;
}

// Lines that no corpus holds: blank and markup lines, line breaks inside,
// tokens that write nothing, escapes of escapes, marks alone, bytes that
// are not UTF-8.
const std::vector<std::string>& EdgeLines() {
  static const std::vector<std::string> lines = {
      "", " ", "   ", "<seg id=1>", "  <p> a </p>  ", "<>", "a\r", "a\r\nb c\r", "\r\n", " a  b ",
      "@@", "a @@ b", "@@ a", "a@@", "a@@ @@ b", "&amp;amp; &amp; &lt;b&gt; & &#124; &bar;", "&quot; x &quot;",
      "\" ' ( ) , . ? ! ; - / $ %", "a @-@ b @-@", "do n't , I 'm , gon na -LRB- x -RRB- `` y ''",
      "\xff\xfe a \xe4\xb8 b", "\xe2\x96\x81 \xe2\x96\x81" "a <0xE4> <0xB8> <0xAD> <0x41> <unk> <s> </s>",
      "\xef\xbf\xad a \xef\xbf\xad b\xef\xbf\xad \xef\xbd\x9f x y \xef\xbd\xa0 \xef\xbf\xad",
      "istanbul ' da .", "ijsland 's morgens", "\t a \t", "( hello ) world", "x\n",
      // An escape that pieces spell across them.
      "&@@ quot@@ ; a &am@@ p; b", "\xe2\x96\x81& quot ; \xe2\x96\x81" "x & q u o t ;",
      "\xe2\x96\x81-t \xe2\x96\x81 <0x26> a po s ; <0x26> a po s ; \xe2\x96\x81\xc2\xbb",  // fr.spm
  };
  return lines;
}

// Ranges that a reader can check by eye: each token's bytes of the text.
TEST(Ranges, GiveEachTokenTheBytesItBecame) {
  PassOptions penn;
  penn.penn = true;
  PassOptions turkish_capitals;
  turkish_capitals.capitalize = true;
  turkish_capitals.capitals = CapitalRule::kTurkic;
  PassOptions pieces_turkish_capitals = turkish_capitals;
  pieces_turkish_capitals.subword = WithForm("spm").subword;
  const struct {
    LinePass pass;
    std::string line;
    Ranged expected;
  } cases[] = {
      // English: spaces move, escapes become their characters, a
      // line's outer spaces go.
      {PassOf("en", "classic"), "He said , &quot; hi &quot; .",
       {"He said, \"hi\".", {{0, 2}, {3, 7}, {7, 8}, {9, 10}, {10, 12}, {12, 13}, {13, 14}}}},
      {PassOf("en", "classic"), "  R &amp; D @-@ 2 &amp;amp; x  ",
       {"R & D-2 & x", {{0, 1}, {2, 3}, {4, 5}, {5, 6}, {6, 7}, {8, 9}, {10, 11}}}},
      // A line break inside a token is removed with it.
      {PassOf("en", "classic"), "a\rb , c\r", {"ab, c", {{0, 2}, {2, 3}, {4, 5}}}},
      // Blank and markup lines: each token where it stands.
      {PassOf("en", "classic"), "   ", {"   ", {}}},
      {PassOf("en", "classic"), "<seg id=\"1\">", {"<seg id=\"1\">", {{0, 4}, {5, 12}}}},
      // The Penn Treebank convention undone: a contraction's parts adjacent,
      // a bracket word its bracket.
      {PassOf("en", "classic", penn), "I do n't know -LRB- x -RRB- ``",
       {"I don't know (x) \"", {{0, 1}, {2, 4}, {4, 7}, {8, 12}, {13, 14}, {14, 15}, {15, 16}, {17, 18}}}},
      // A capital a byte longer: its token grows, the ranges after move.
      {PassOf("en", "classic", turkish_capitals), "istanbul &apos;da .",
       {"\xC4\xB0stanbul'da.", {{0, 9}, {9, 12}, {12, 13}}}},
      // Byte pieces of a line feed make lines of one line: each capital
      // moves the ranges after it.
      {PassOf("en", "classic", pieces_turkish_capitals), "i <0x0A> i <0x0A> i",
       {"\xC4\xB0\n\xC4\xB0\n\xC4\xB0", {{0, 2}, {2, 3}, {3, 5}, {5, 6}, {6, 8}}}},
      // Continuation marks: the pieces of a word adjacent; a lone mark
      // writes nothing and stands where the piece before it ended.
      {PassOf("en", "classic", WithForm("bpe")), "Inter@@ esse @@ , ok@@",
       {"Interesse, ok", {{0, 5}, {5, 9}, {9, 9}, {9, 10}, {11, 13}}}},
      // SentencePiece: a piece's range holds its text, not the space its ▁
      // became; byte pieces that spell one character are the first's.
      {PassOf("en", "classic", WithForm("spm")), "\xE2\x96\x81He llo \xE2\x96\x81 <0xE4> <0xB8> <0xAD> <unk>",
       {"Hello \xE4\xB8\xAD \xE2\x81\x87 ", {{0, 2}, {2, 5}, {5, 5}, {6, 9}, {9, 9}, {9, 9}, {10, 13}}}},
      // Joiner annotation: the joiner goes, the tokens it joined adjacent.
      {PassOf("en", "classic", WithForm("joiner")), "apt \xEF\xBF\xAD-\xEF\xBF\xAD src \xEF\xBF\xAD.",
       {"apt-src.", {{0, 3}, {3, 4}, {4, 7}, {7, 8}}}},
      // SentencePiece pieces of tokenized text, then the pass.
      {PassOf("en", "classic", WithForm("spm-tok")), "\xE2\x96\x81" "a \xE2\x96\x81, \xE2\x96\x81&amp;",
       {"a, &", {{0, 1}, {1, 2}, {3, 4}}}},
  };
  for (const auto& c : cases) {
    const Ranged got = WithRanges(c.pass, c.line);
    EXPECT_EQ(got.text, c.expected.text) << c.line;
    EXPECT_EQ(detoken_testing::RangesText(got.ranges), detoken_testing::RangesText(c.expected.ranges)) << c.line;
  }
}

// The steps keep each byte's origin as they rewrite a line: a step that
// lost one would give its byte to no token, or to the wrong one.
TEST(Ranges, HoldOnTheLinesNoCorpusHolds) {
  std::vector<std::pair<std::string, PassOptions>> runs;
  for (const detoken_testing::PassWithRanges& with : detoken_testing::PassesWithRanges()) {
    const std::string name = std::string(with.language) + " " + std::string(with.style);
    PassOptions penn;
    penn.penn = true;
    PassOptions capitals;
    capitals.capitalize = true;
    runs.emplace_back(name, PassOptions());
    runs.emplace_back(name + " --penn", penn);
    runs.emplace_back(name + " -u", capitals);
    for (const char* form : {"bpe", "spm-tok"}) runs.emplace_back(name + " " + form, WithForm(form));
  }
  for (const char* form : {"spm", "joiner"}) runs.emplace_back(std::string("en classic ") + form, WithForm(form));
  for (const auto& [name, options] : runs) {
    const std::size_t space = name.find(' ');
    const std::size_t style_end = name.find(' ', space + 1);
    const LinePass pass = PassOf(name.substr(0, space), name.substr(space + 1, style_end - space - 1), options);
    detoken_testing::RangeCheck check;
    if (options.capitalize) check.capitals = &options.capitals;
    check.form = options.subword;
    for (const std::string& line : EdgeLines()) {
      const std::string fault = RangeFault(pass, line, check);
      EXPECT_EQ(fault, "") << name;
    }
  }
}

// Every line of each set of every pass that gives ranges, as it is, with
// --penn and with -u (the capitals of English and of Turkish); the subword
// sets under their form.
TEST(RangesCorpus, EveryPassWithRangesHoldsOnItsSets) {
  for (const detoken_testing::PassWithRanges& with : detoken_testing::PassesWithRanges()) {
    for (const std::string_view set : with.sets) {
      PassOptions options;
      if (set.size() > 4 && set.substr(set.size() - 4) == ".bpe") options = WithForm("bpe");
      if (set.size() > 4 && set.substr(set.size() - 4) == ".spm") options = WithForm("spm-tok");
      const std::vector<std::string> lines = detoken_testing::CorpusLines(std::string(set));
      ASSERT_FALSE(lines.empty()) << set;
      for (const int variant : {0, 1, 2, 3}) {
        PassOptions run = options;
        run.penn = variant == 1;
        run.capitalize = variant >= 2;
        run.capitals = variant == 3 ? CapitalRule::kTurkic : CapitalRule::kCommon;
        const LinePass pass = PassOf(with.language, with.style, run);
        detoken_testing::RangeCheck check;
        if (run.capitalize) check.capitals = &run.capitals;
        check.form = run.subword;
        std::size_t faults = 0;
        for (const std::string& line : lines) {
          const std::string fault = RangeFault(pass, line, check);
          if (fault.empty()) continue;
          if (++faults <= 3) ADD_FAILURE() << with.language << " " << with.style << " " << set << " variant " << variant << ": " << fault;
        }
        EXPECT_EQ(faults, 0u) << with.language << " " << with.style << " " << set << " variant " << variant;
      }
    }
  }
}

// The forms that run no pass, each on every subword set in its form, and
// with -u.
TEST(RangesCorpus, TheFormsThatRunNoPassHoldOnEverySet) {
  for (const char* form : {"spm", "joiner"}) {
    for (const char* set : {"en-fortunes", "de", "fr", "ru", "ja", "zh-fortunes"}) {
      const std::vector<std::string> lines =
          detoken_testing::CorpusLines(std::string("subword/") + set + (std::string(form) == "spm" ? ".spm" : ".joiner"));
      ASSERT_FALSE(lines.empty()) << set;
      for (const bool capitals : {false, true}) {
        PassOptions options = WithForm(form);
        options.capitalize = capitals;
        const LinePass pass = PassOf("en", "", options);
        detoken_testing::RangeCheck check;
        if (capitals) check.capitals = &options.capitals;
        std::size_t faults = 0;
        for (const std::string& line : lines) {
          const std::string fault = RangeFault(pass, line, check);
          if (fault.empty()) continue;
          if (++faults <= 3) ADD_FAILURE() << form << " " << set << ": " << fault;
        }
        EXPECT_EQ(faults, 0u) << form << " " << set << (capitals ? " -u" : "");
      }
    }
  }
}

}  // namespace
