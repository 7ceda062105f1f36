// The subword forms: every line of each seen set in each form against its
// reference, a table of edge cases per form (the continuation-mark rows as
// sed -r 's/(@@ )|(@@ ?$)//g' writes them, the SentencePiece rows as
// spm_decode does), each kernel against the byte-by-byte references on
// those rows placed anywhere in a long line and on random lines, the table
// of forms, and, when Debian's sentencepiece programs are on the PATH, text
// not seen before segmented with two of the models and decoded by them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "passes/line_pass.h"
#include "registry/registry.h"
#include "scan/kernels.h"
#include "steps/penn_treebank.h"
#include "steps/subword.h"
#include "support/test_support.h"

namespace {

using namespace std::string_literals;
using decoder_detokenizer::Kernel;

using Step = char* (*)(char* begin, char* end);
// A form's entry in each kernel's table.
using KernelStep = char* (*decoder_detokenizer::ScanKernels::*)(char* begin, char* end);

// A form's step run on a copy of exactly the line's size: a read past its
// end is seen by the sanitizers.
template <typename Run>
std::string OnCopy(const std::string& line, const Run& run) {
  const std::unique_ptr<char[]> copy(new char[line.size()]);
  if (!line.empty()) std::memcpy(copy.get(), line.data(), line.size());
  char* const end = run(copy.get(), copy.get() + line.size());
  return std::string(copy.get(), end);
}

std::string RunReference(Step reference, const std::string& line) {
  return OnCopy(line, [&](char* b, char* e) { return reference(b, e); });
}

// For Kernel::kScalar, the portable twins (the scalar kernel of the
// process is the reference).
std::string RunKernel(KernelStep step, Kernel kernel, const std::string& line) {
  return OnCopy(line, [&](char* b, char* e) { return (decoder_detokenizer::KernelScans(kernel).*step)(b, e); });
}

const char* KernelLabel(Kernel kernel) {
  return kernel == Kernel::kScalar ? "portable" : decoder_detokenizer::KernelName(kernel);
}

std::vector<Kernel> KernelsHere() {
  std::vector<Kernel> kernels;
  for (const Kernel kernel : {Kernel::kScalar, Kernel::kSse2, Kernel::kAvx2}) {
    if (decoder_detokenizer::KernelRuns(kernel)) kernels.push_back(kernel);
  }
  return kernels;
}

struct Form {
  const char* name;
  KernelStep step;
  Step reference;
};

using decoder_detokenizer::ScanKernels;
const Form kBpe = {"bpe", &ScanKernels::undo_bpe, decoder_detokenizer::UndoBpeScalar};
const Form kSpm = {"spm", &ScanKernels::decode_pieces, decoder_detokenizer::DecodePiecesScalar};
const Form kJoiner = {"joiner", &ScanKernels::undo_joiners, decoder_detokenizer::UndoJoinersScalar};

// Expects every kernel and the reference of form to give expected for line.
void ExpectForm(const Form& form, const std::string& line, const std::string& expected, const std::string& where) {
  EXPECT_EQ(RunReference(form.reference, line), expected) << form.name << " reference, " << where;
  for (const Kernel kernel : KernelsHere()) {
    EXPECT_EQ(RunKernel(form.step, kernel, line), expected) << form.name << " " << KernelLabel(kernel) << ", " << where;
  }
}

bool IsValidUtf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t n;
    std::uint32_t c;
    if (b < 0x80) {
      ++i;
      continue;
    }
    if (b >= 0xC2 && b <= 0xDF) {
      n = 2, c = b & 0x1Fu;
    } else if (b >= 0xE0 && b <= 0xEF) {
      n = 3, c = b & 0x0Fu;
    } else if (b >= 0xF0 && b <= 0xF4) {
      n = 4, c = b & 0x07u;
    } else {
      return false;
    }
    if (i + n > text.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      c = c << 6 | (next & 0x3Fu);
    }
    if ((n == 3 && c < 0x800) || (n == 4 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xD800 && c <= 0xDFFF)) {
      return false;
    }
    i += n;
  }
  return true;
}

struct Row {
  std::string in;
  std::string out;
};

// --- every line of each seen set

struct Set {
  const char* name;
  const char* language;
};

const Set kSets[] = {{"en-fortunes", "en"}, {"de", "de"}, {"fr", "fr"},
                     {"ru", "ru"},          {"ja", "ja"}, {"zh-fortunes", "zh"}};

std::string Pass(const decoder_detokenizer::LinePass& pass, std::string line) {
  std::string out;
  pass.AppendLine(line.data(), line.data() + line.size(), out);
  return out;
}

// The form over every line of subword/SET.FORM against the lines of
// reference, each kernel and the byte-by-byte reference; returns the
// number of lines that differ, reporting the first few.
int CountDiffering(const Form& form, const std::vector<std::string>& input,
                   const std::vector<std::string>& expected, const std::string& set) {
  EXPECT_EQ(input.size(), expected.size()) << set;
  int differing = 0;
  for (std::size_t i = 0; i < input.size() && i < expected.size(); ++i) {
    std::vector<std::pair<std::string, std::string>> outputs = {
        {"reference", RunReference(form.reference, input[i])}};
    for (const Kernel kernel : KernelsHere()) {
      outputs.emplace_back(KernelLabel(kernel), RunKernel(form.step, kernel, input[i]));
    }
    bool differs = false;
    for (const auto& [kernel, output] : outputs) {
      if (output != expected[i]) {
        differs = true;
        if (differing < 3) {
          ADD_FAILURE() << set << "." << form.name << " line " << i + 1 << " (" << kernel << "): " << output
                        << "\nexpected: " << expected[i];
        }
      }
    }
    differing += differs ? 1 : 0;
  }
  return differing;
}

TEST(SubwordCorpus, ContinuationMarksGiveTheTokensForTheLanguagesPass) {
  using detoken_testing::CorpusLines;
  const decoder_detokenizer::PunctuationMap dictionary = detoken_testing::FullWidthMap();
  for (const Set& set : kSets) {
    const std::vector<std::string> bpe = CorpusLines(std::string("subword/") + set.name + ".bpe");
    const std::vector<std::string> tokens = CorpusLines(std::string("lang/") + set.name + ".tok");
    EXPECT_EQ(CountDiffering(kBpe, bpe, tokens, set.name), 0) << set.name;
    const decoder_detokenizer::PassChoice choice = decoder_detokenizer::ChoosePass(set.language, "");
    ASSERT_NE(choice.entry, nullptr) << set.language;
    const decoder_detokenizer::LinePass pass = decoder_detokenizer::MakePass(*choice.entry, &dictionary.punct_map_);
    int differing = 0;
    for (std::size_t i = 0; i < bpe.size() && i < tokens.size(); ++i) {
      std::string line = bpe[i];
      char* const end = decoder_detokenizer::UndoBpe(line.data(), line.data() + line.size());
      line.resize(static_cast<std::size_t>(end - line.data()));
      differing += Pass(pass, line) != Pass(pass, tokens[i]) ? 1 : 0;
    }
    EXPECT_EQ(differing, 0) << set.name << ": lines whose pass differs from the pass on lang/" << set.name << ".tok";
  }
}

TEST(SubwordCorpus, PiecesDecodeAsTheDecoderWritesThem) {
  for (const Set& set : kSets) {
    const std::string base = std::string("subword/") + set.name;
    EXPECT_EQ(CountDiffering(kSpm, detoken_testing::CorpusLines(base + ".spm"),
                             detoken_testing::CorpusLines(base + ".spm.ref"), set.name),
              0)
        << set.name;
  }
}

TEST(SubwordCorpus, JoinersUndoAsTheTokenizersDetokenizerWrites) {
  for (const Set& set : kSets) {
    const std::string base = std::string("subword/") + set.name;
    EXPECT_EQ(CountDiffering(kJoiner, detoken_testing::CorpusLines(base + ".joiner"),
                             detoken_testing::CorpusLines(base + ".joiner.ref"), set.name),
              0)
        << set.name;
  }
}

// --- edge cases, a table per form

// Each row as sed -r 's/(@@ )|(@@ ?$)//g' writes it: the leftmost match
// first, none overlapping.
const std::vector<Row>& BpeRows() {
  static const std::vector<Row> rows = {
      {"Inter@@ esse", "Interesse"},
      {"T@@ ip@@ p # 1@@ 9 :", "Tipp # 19 :"},
      {"@@@ x", "@x"},          // the "@@ " that starts at the second @
      {"a @@ b", "a b"},        // a mark standing alone
      {"x@@  y", "x y"},        // one of the two spaces stays
      {"x@@  ", "x "},          // at the end too
      {"x@@\ty", "x@@\ty"},     // no mark before a tab
      {"x@@", "x"},             // the line's end
      {"x@@ ", "x"},
      {"@@", ""},               // a lone mark
      {"@@ @@", ""},            // a mark followed by a mark
      {"@@@@ ", "@@"},
      {"a@@ @@ b", "ab"},
      {"@@@", "@"},
      {"a@@@@", "a@@"},
      {"@", "@"},
      {" @@  @@ ", "  "},
      {"a\xE2@@ b\xFF@@", "a\xE2" "b\xFF"},  // bytes that are not UTF-8 around the marks
      {"", ""},
      {"   ", "   "},            // spaces stay for the pass
  };
  return rows;
}

// Each row as spm_decode --model=models/de.spm.model --input_format=piece
// writes it, but the last: every piece of a row is in that model's
// vocabulary, or is one that it writes as its own text (no ▁ in it).
const std::vector<Row>& SpmRows() {
  static const std::vector<Row> rows = {
      {"\xE2\x96\x81" "Debian \xE2\x96\x81Welt", "Debian Welt"},
      {"\xE2\x96\x81" "Debian  \xE2\x96\x81Welt", "Debian Welt"},        // a run of spaces is one separator
      {"  \xE2\x96\x81" "Debian \xE2\x96\x81Welt  ", "Debian Welt"},
      {"a\tb", "a\tb"},                                                  // a tab is part of a piece
      {"a \t b", "a\tb"},
      {"\xE2\x96\x81", ""},                                              // ▁ alone
      {"\xE2\x96\x81 \xE2\x96\x81", ""},                                 // a line of only marks
      {"\xE2\x96\x81 \xE2\x96\x81 \xE2\x96\x81" "Debian", "Debian"},     // none before the first output
      {"a \xE2\x96\x81", "a "},                                          // ▁ at the line's end
      {"\xE2\x96\x81" "Debian \xE2\x96\x81 \xE2\x96\x81", "Debian  "},
      {"<0xE8> <0xB4> <0xA1>", "\xE8\xB4\xA1"},                          // bytes join into a character
      {"<0xe8> <0xb4> <0xa1>", "<0xe8><0xb4><0xa1>"},                    // lower case: text
      {"<0xE8> <0xB4>", "\xEF\xBF\xBD\xEF\xBF\xBD"},                     // a character cut short: U+FFFD a byte
      {"<0xE8>", "\xEF\xBF\xBD"},
      {"<0xE8", "<0xE8"},                                                // a byte piece cut short
      {"<0xZZ>", "<0xZZ>"},
      {"<0x1>", "<0x1>"},
      {"<0x41><0x42>", "<0x41><0x42>"},
      {"a<0x41>", "a<0x41>"},
      {"<unk>", " \xE2\x81\x87 "},
      {"a <unk> b", "a \xE2\x81\x87 b"},
      {"<unk> \xE2\x96\x81" "Debian", " \xE2\x81\x87  Debian"},
      {"\xE2\x96\x81 <unk>", " \xE2\x81\x87 "},
      {"<s> \xE2\x96\x81" "Debian </s>", "Debian"},
      {"a <s> b", "ab"},
      {"<s> \xE2\x96\x81 a", "a"},
      {"<0xE8> <s> <0xB4> <0xA1>", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // <s> ends a run of bytes
      {"<0xE8> x <0xB4> <0xA1>", "\xEF\xBF\xBDx\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"<0x20> \xE2\x96\x81" "Debian", "  Debian"},                      // a byte space is output
      {"\xE2\x96\x81 <0x20> a", " a"},
      {"<0xC0> <0x80>", "\xEF\xBF\xBD\xEF\xBF\xBD"},                     // overlong
      {"<0xE0> <0x80> <0x80>", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"<0xED> <0xA0> <0x80>", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {"<0xF4> <0x90> <0x80> <0x80>", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // past U+10FFFF
      {"<0xF5> <0x80>", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"<0xF0> <0x9F> <0x98> <0x80>", "\xF0\x9F\x98\x80"},
      {"<0xF0> <0x9F> <0x98>", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"<0xE8> <0xC3> <0xA9>", "\xEF\xBF\xBD\xC3\xA9"},                  // the next lead byte is looked at again
      {"<0xE8> <0xB4> <0x41>", "\xEF\xBF\xBD\xEF\xBF\xBD" "A"},
      {"<0xE8> <0xB4> <0xA1> <0xB4>", "\xE8\xB4\xA1\xEF\xBF\xBD"},
      {"<0xE8> \xE2\x96\x81 <0xB4>", "\xEF\xBF\xBD \xEF\xBF\xBD"},
      {"<0xE8> \xE2\x96\x81" "Debian", "\xEF\xBF\xBD Debian"},
      {"<0xE2> <0x96> <0x81> \xE2\x96\x81" "a", "\xE2\x96\x81 a"},       // a ▁ of bytes is text
      {"a\xFF" "b", "a\xFF" "b"},                                        // not UTF-8 in a piece: as it is
      {"<0xC3> \xA9", "\xEF\xBF\xBD\xA9"},
      {"\xE2\x96 a", "\xE2\x96" "a"},                                    // a ▁ cut short is text
      {"<0x00> a", "\x00" "a"s},
      {"   ", ""},
      {"", ""},
      // A piece outside the vocabulary (▁Hallo) spm_decode writes as it
      // is, ▁ and all; without a vocabulary every ▁ is a space.
      {"\xE2\x96\x81Hallo \xE2\x96\x81Welt", "Hallo Welt"},
  };
  return rows;
}

// Rows of the rules read from the sets' joiner.ref (a ￭ on a token's side
// joins that side); the sets hold no lone ￭, placeholder, run of spaces or
// ￭ inside a token, which keep to the rules below.
const std::vector<Row>& JoinerRows() {
  static const std::vector<Row> rows = {
      {"Paket apt \xEF\xBF\xAD-\xEF\xBF\xAD src zu", "Paket apt-src zu"},
      {"Tipp #\xEF\xBF\xAD 6 \xEF\xBF\xAD: Es", "Tipp #6: Es"},
      {"haben \xEF\xBF\xAD, Pakete", "haben, Pakete"},
      {"\xE9\xA1\xB9\xE7\x9B\xAE\xE4\xB8\xAD \xEF\xBF\xAD\xEF\xBC\x8C\xEF\xBF\xAD \xE5\xBE\x88",
       "\xE9\xA1\xB9\xE7\x9B\xAE\xE4\xB8\xAD\xEF\xBC\x8C\xE5\xBE\x88"},  // 项目中 ￭，￭ 很
      {"a \xEF\xBF\xAD b", "ab"},                                  // a lone ￭ joins both
      {"\xEF\xBF\xAD", ""},
      {"\xEF\xBF\xAD \xEF\xBF\xAD \xEF\xBF\xAD", ""},              // a line of only marks
      {"a \xEF\xBF\xAD\xEF\xBF\xAD b", "ab"},
      {"a \xEF\xBF\xAD\xEF\xBF\xAD\xEF\xBF\xAD b", "a\xEF\xBF\xAD" "b"},  // the middle one is text
      {"a\xEF\xBF\xAD" "b c", "a\xEF\xBF\xAD" "b c"},             // ￭ inside a token is text
      {"\xEF\xBF\xAD" "a b\xEF\xBF\xAD", "a b"},                   // at the line's ends
      {"a  b", "a b"},                                             // a run of spaces is one separator
      {"  a b  ", "a b"},
      {"a\xEF\xBF\xAD   \xEF\xBF\xAD" "b", "ab"},
      {"a\tb c", "a\tb c"},                                        // a tab is part of a token
      {"\xEF\xBD\x9F" "a \xEF\xBF\xAD b\xEF\xBD\xA0\xEF\xBF\xAD c",
       "\xEF\xBD\x9F" "a \xEF\xBF\xAD b\xEF\xBD\xA0" "c"},
      {"x \xEF\xBF\xAD\xEF\xBD\x9Fp  h\xEF\xBD\xA0", "x\xEF\xBD\x9Fp  h\xEF\xBD\xA0"},  // a placeholder stays whole
      {"\xEF\xBD\x9F" "a \xEF\xBF\xAD" "b", "\xEF\xBD\x9F" "ab"},  // no ｠ after it: ｟ is text
      {"\xEF\xBD\xA0 \xEF\xBF\xAD" "a", "\xEF\xBD\xA0" "a"},
      {"a \xEF\xBF b", "a \xEF\xBF b"},                            // a mark cut short is text
      {"\xFF \xEF\xBF\xAD\xFE", "\xFF\xFE"},                       // bytes that are not UTF-8 around marks
      {"   ", ""},
      {"", ""},
  };
  return rows;
}

TEST(SubwordEdges, ContinuationMarksAsSedRemovesThem) {
  for (const Row& row : BpeRows()) ExpectForm(kBpe, row.in, row.out, "'" + row.in + "'");
}

TEST(SubwordEdges, PiecesAsSpmDecodeWritesThem) {
  for (const Row& row : SpmRows()) ExpectForm(kSpm, row.in, row.out, "'" + row.in + "'");
}

TEST(SubwordEdges, JoinerAnnotation) {
  for (const Row& row : JoinerRows()) ExpectForm(kJoiner, row.in, row.out, "'" + row.in + "'");
}

// --- each kernel against the references

// The forms' kernels look at sixteen bytes at a time and rewrite a line in
// place: each row is placed at every offset of a long line of ordinary
// text, with ordinary text after it.
TEST(SubwordKernels, EdgeRowsPlacedAnywhereInALine) {
  const struct {
    const Form& form;
    const std::vector<Row>& rows;
    std::string filler;
  } forms[] = {
      {kBpe, BpeRows(), "Inter@@ esse ist da@@ s , was Sie ver@@ stehen sollten . "},
      {kSpm, SpmRows(), "\xE2\x96\x81" "Inter esse \xE2\x96\x81ist <0xE8> <0xB4> <0xA1> \xE2\x96\x81" "da s , "},
      {kJoiner, JoinerRows(), "Paket apt \xEF\xBF\xAD-\xEF\xBF\xAD src zu installieren \xEF\xBF\xAD. Es "},
  };
  for (const auto& f : forms) {
    for (const Row& row : f.rows) {
      for (std::size_t offset = 0; offset <= 40; ++offset) {
        const std::string line = f.filler.substr(0, offset) + row.in + f.filler;
        const std::string expected = RunReference(f.form.reference, line);
        EXPECT_LE(expected.size(), line.size()) << f.form.name << " '" << line << "'";
        for (const Kernel kernel : KernelsHere()) {
          EXPECT_EQ(RunKernel(f.form.step, kernel, line), expected)
              << f.form.name << " " << KernelLabel(kernel) << " '" << line << "'";
        }
      }
    }
  }
}

// Random lines of the pieces each form looks at, every kernel against the
// reference; no form makes a line longer, and pieces that are valid UTF-8
// decode to valid UTF-8.
TEST(SubwordKernels, RandomLines) {
  const struct {
    const Form& form;
    std::vector<std::string> pieces;
  } forms[] = {
      {kBpe, {"@", "@@", "@@ ", " ", "  ", "a", "Inter", "\t", "\xFF", "\xE2\x96\x81"}},
      {kSpm,
       {"\xE2\x96\x81", " ", " ", "  ", "<0x41>", "<0xE8>", "<0xB4>", "<0xA1>", "<0xC3>", "<0xA9>", "<0xF0>",
        "<0x9F>", "<s>", "</s>", "<unk>", "<", "<0x", "a", "Inter", "\xE2\x80\x9C", "\t", "<0xZZ>", "\xE2",
        "\xE2\x96", "\xFF"}},
      {kJoiner,
       {"\xEF\xBF\xAD", "\xEF\xBF\xAD", " ", " ", "  ", "\xEF\xBD\x9F", "\xEF\xBD\xA0", "a", "Inter", "\xEF\xBC\x8C",
        "\t", "\xEF", "\xEF\xBF", "\xFF"}},
  };
  std::mt19937 random(31);
  for (const auto& f : forms) {
    for (int n = 0; n < 20000; ++n) {
      std::string line;
      const int count = static_cast<int>(random() % 60);
      for (int i = 0; i < count; ++i) line += f.pieces[random() % f.pieces.size()];
      const std::string expected = RunReference(f.form.reference, line);
      ASSERT_LE(expected.size(), line.size()) << f.form.name << " '" << line << "'";
      if (&f.form == &kSpm && IsValidUtf8(line)) {
        ASSERT_TRUE(IsValidUtf8(expected)) << "'" << line << "' -> '" << expected << "'";
      }
      for (const Kernel kernel : KernelsHere()) {
        ASSERT_EQ(RunKernel(f.form.step, kernel, line), expected)
            << f.form.name << " " << KernelLabel(kernel) << " '" << line << "'";
      }
    }
  }
}

// The continuation marks of a block of lines, found in one scan of it,
// are those of its lines one by one: the edge rows and lines of a set,
// each row also last (no line feed after it), and marks before a line
// feed at every offset of a window.
TEST(SubwordKernels, ABlockOfLinesLosesTheMarksOfEachLine) {
  std::vector<std::string> lines;
  for (const Row& row : BpeRows()) lines.push_back(row.in);
  const std::vector<std::string> set = detoken_testing::CorpusLines("subword/de.bpe");
  lines.insert(lines.end(), set.begin(), set.begin() + 300);
  for (std::size_t n = 0; n < 70; ++n) {
    lines.push_back(std::string(n, 'a') + "@@");
    lines.push_back(std::string(n, 'a') + "@@ ");
    lines.push_back(std::string(n, 'a') + "@@@");
    lines.push_back(std::string(n, ' ') + "@@  ");
  }
  std::vector<std::pair<std::string, std::string>> blocks(1);  // block, expected
  for (const std::string& line : lines) {
    blocks[0].first += line + "\n";
    blocks[0].second += RunReference(decoder_detokenizer::UndoBpeScalar, line) + "\n";
  }
  for (const Row& row : BpeRows()) {
    blocks.push_back({"x@@\n" + row.in, "x\n" + row.out});
    blocks.push_back({row.in + "\n" + row.in + "\n", row.out + "\n" + row.out + "\n"});
  }
  for (const auto& [block, expected] : blocks) {
    EXPECT_EQ(RunReference(decoder_detokenizer::UndoBpeScalar, block), expected) << "reference";
    for (const Kernel kernel : KernelsHere()) {
      EXPECT_EQ(RunKernel(kBpe.step, kernel, block), expected) << KernelLabel(kernel) << " '" << block.substr(0, 80) << "'";
    }
  }
}

// --- the line pass with a form

std::string WithoutCarriageReturns(std::string line) {
  line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
  return line;
}

decoder_detokenizer::LinePass PassWithForm(const char* language, const char* form,
                                           const decoder_detokenizer::PunctuationMap& dictionary) {
  decoder_detokenizer::PassOptions options;
  options.subword = decoder_detokenizer::ChooseSubwordForm(form).form;
  return decoder_detokenizer::MakePass(*decoder_detokenizer::ChoosePass(language, "").entry, &dictionary.punct_map_, options);
}

// Each form on a line: its CRs removed, the form's step, then the
// language's pass (or, for a form that runs none, nothing else); one line
// at a time and a block at a time alike, with and without CRs in it (a CR
// at a line's end and before a mark).
TEST(SubwordLinePass, EachFormRunsItsStepThenThePassByLineAndByBlock) {
  const decoder_detokenizer::PunctuationMap dictionary = detoken_testing::FullWidthMap();
  const struct {
    const char* form;
    const char* set;
    const char* language;
    const char* extension;
    Step reference;
    const std::vector<Row>& rows;
  } runs[] = {
      {"bpe", "de", "de", ".bpe", decoder_detokenizer::UndoBpeScalar, BpeRows()},
      {"bpe", "zh-fortunes", "zh", ".bpe", decoder_detokenizer::UndoBpeScalar, BpeRows()},
      {"spm", "ru", "ru", ".spm", decoder_detokenizer::DecodePiecesScalar, SpmRows()},
      {"spm-tok", "en-fortunes", "en", ".spm", decoder_detokenizer::DecodePiecesScalar, SpmRows()},
      {"joiner", "fr", "fr", ".joiner", decoder_detokenizer::UndoJoinersScalar, JoinerRows()},
  };
  for (const auto& run : runs) {
    const decoder_detokenizer::SubwordForm& form = *decoder_detokenizer::ChooseSubwordForm(run.form).form;
    const decoder_detokenizer::LinePass plain =
        decoder_detokenizer::MakePass(*decoder_detokenizer::ChoosePass(run.language, "").entry, &dictionary.punct_map_);
    const decoder_detokenizer::LinePass pass = PassWithForm(run.language, run.form, dictionary);
    std::vector<std::string> lines = detoken_testing::CorpusLines(std::string("subword/") + run.set + run.extension);
    lines.resize(400);
    for (const Row& row : run.rows) {
      if (row.in.find('\n') == std::string::npos) lines.push_back(row.in);
    }
    for (const bool with_cr : {false, true}) {
      std::string block;
      std::string expected;
      for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string line = lines[i];
        if (with_cr && i % 3 == 0) line += "\r";
        if (with_cr && i % 3 == 1) line.insert(line.size() / 2, "\r");
        const std::string step = RunReference(run.reference, WithoutCarriageReturns(line));
        const std::string want = form.pass_after ? Pass(plain, step) : step;
        EXPECT_EQ(Pass(pass, line), want) << run.form << " " << run.set << " '" << line << "'";
        block += line + "\n";
        expected += want + "\n";
      }
      std::string got;
      EXPECT_EQ(pass.AppendLines(block.data(), block.data() + block.size(), got), lines.size());
      EXPECT_TRUE(got == expected) << run.form << " " << run.set << (with_cr ? " with CRs" : "");
    }
  }
}

// A door's step on the tokens (the command's --penn) runs after the form
// and before the pass, in a block without CR as in one with them; a form
// that runs no pass runs no such step either.
TEST(SubwordLinePass, TheTokensStepRunsAfterTheFormAndBeforeThePass) {
  const decoder_detokenizer::PunctuationMap dictionary = detoken_testing::FullWidthMap();
  const struct {
    const char* form;
    std::string block;
    std::string expected;
  } cases[] = {
      {"bpe", "-L@@ RB- a -RR@@ B-\nI do n@@ &apos;t kn@@ ow\n", "(a)\nI don't know\n"},
      {"bpe", "-L@@ RB- a -RR@@ B-\r\nI do n@@\r &apos;t\n", "(a)\nI don't\n"},
      {"spm-tok", "\xE2\x96\x81-L RB- \xE2\x96\x81" "a \xE2\x96\x81-RRB-\n", "(a)\n"},
      {"spm", "\xE2\x96\x81-LRB- \xE2\x96\x81" "a\n", "-LRB- a\n"},
  };
  for (const auto& c : cases) {
    std::string block = c.block;
    std::string got;
    PassWithForm("en", c.form, dictionary).WithPennTreebank().AppendLines(block.data(), block.data() + block.size(), got);
    EXPECT_EQ(got, c.expected) << c.form << " '" << c.block << "'";
  }
}

// --- the table of forms

TEST(SubwordForms, TheTableNamesEachFormOnce) {
  using decoder_detokenizer::SubwordStep;
  const std::vector<decoder_detokenizer::SubwordForm>& forms = decoder_detokenizer::SubwordForms();
  const struct {
    const char* name;
    bool pass_after;
    SubwordStep step;
  } expected[] = {
      {"bpe", true, SubwordStep::kContinuationMarks},
      {"spm", false, SubwordStep::kPieces},
      {"spm-tok", true, SubwordStep::kPieces},
      {"joiner", false, SubwordStep::kJoiners},
  };
  ASSERT_EQ(forms.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(forms[i].name, expected[i].name);
    EXPECT_EQ(forms[i].pass_after, expected[i].pass_after) << forms[i].name;
    EXPECT_EQ(forms[i].step, expected[i].step) << forms[i].name;
    EXPECT_FALSE(forms[i].help.empty()) << forms[i].name;
    for (const char c : forms[i].help) {
      EXPECT_TRUE(c >= ' ' && c < 0x7F) << forms[i].name << ": the help is one line of ASCII";
    }
    const decoder_detokenizer::SubwordChoice choice = decoder_detokenizer::ChooseSubwordForm(expected[i].name);
    EXPECT_EQ(choice.form, &forms[i]);
    EXPECT_EQ(choice.error, "");
  }
  EXPECT_EQ(decoder_detokenizer::StepFunction(SubwordStep::kContinuationMarks), &decoder_detokenizer::UndoBpe);
  EXPECT_EQ(decoder_detokenizer::StepFunction(SubwordStep::kPieces), &decoder_detokenizer::DecodePieces);
  EXPECT_EQ(decoder_detokenizer::StepFunction(SubwordStep::kJoiners), &decoder_detokenizer::UndoJoiners);
}

TEST(SubwordForms, AnUnknownNameIsNamedInTheError) {
  for (const char* name : {"x", "", "BPE", "spm_tok", "bpe "}) {
    const decoder_detokenizer::SubwordChoice choice = decoder_detokenizer::ChooseSubwordForm(name);
    EXPECT_EQ(choice.form, nullptr) << name;
    EXPECT_EQ(choice.error, "unknown subword form '"s + name + "' (bpe, spm, spm-tok or joiner)");
  }
  // Echoed as every door's messages echo a value: cut after 32 characters.
  EXPECT_EQ(decoder_detokenizer::ChooseSubwordForm(std::string(1000, 'b')).error,
            "unknown subword form '" + std::string(32, 'b') + "...' (bpe, spm, spm-tok or joiner)");
}

// --- text not seen, segmented and decoded by the sentencepiece programs

// The path of program in a directory of $PATH, or "".
std::string OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "";
  for (std::size_t at = 0; at <= dirs.size();) {
    std::size_t colon = dirs.find(':', at);
    if (colon == std::string::npos) colon = dirs.size();
    const std::string candidate = dirs.substr(at, colon - at) + "/" + program;
    if (colon > at && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    at = colon + 1;
  }
  return "";
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t feed = text.find('\n', at);
    if (feed == std::string::npos) feed = text.size();
    lines.push_back(text.substr(at, feed - at));
    at = feed + 1;
  }
  return lines;
}

class SubwordSentencePiece : public ::testing::Test {
 protected:
  void SetUp() override {
    encode_ = OnPath("spm_encode");
    decode_ = OnPath("spm_decode");
    if (encode_.empty() || decode_.empty()) {
      GTEST_SKIP() << "spm_encode and spm_decode are not on the PATH (Debian's sentencepiece package has them)";
    }
  }

  std::string Model(const std::string& set) const {
    return detoken_testing::CorpusPath("subword/models/" + set + ".spm.model");
  }

  // What program writes for the file input with the model and options.
  std::string Run(const std::string& program, const std::string& model, const std::string& option,
                  const std::string& input) const {
    const std::string output = dir_.File("out");
    const detoken_testing::ChildResult result =
        detoken_testing::RunProgram({program, "--model=" + model, option, "--input=" + input, "--output=" + output});
    EXPECT_EQ(result.exit_status, 0) << program << " " << input << ": " << result.err;
    return detoken_testing::ReadFile(output);
  }

  // The pieces of the file text with the model and spm_decode's lines for
  // them; the lines of decoded output run one to one with the lines of
  // pieces, as no piece of these texts is a line break.
  void Segment(const std::string& model, const std::string& text_path, std::vector<std::string>* pieces,
               std::vector<std::string>* decoded) const {
    const std::string piece_file = dir_.Write("pieces", Run(encode_, model, "--output_format=piece", text_path));
    *pieces = Lines(detoken_testing::ReadFile(piece_file));
    *decoded = Lines(Run(decode_, model, "--input_format=piece", piece_file));
  }

  detoken_testing::TempDir dir_;
  std::string encode_;
  std::string decode_;
};

// Two sets not among the six, each with a model made for another language
// (the Russian model spells much of Czech as byte pieces).
TEST_F(SubwordSentencePiece, TextNotSeenDecodesAsSpmDecodeWritesIt) {
  const struct {
    const char* text;
    const char* model;
  } runs[] = {{"lang/it.raw", "de"}, {"lang/cs.raw", "ru"}};
  for (const auto& run : runs) {
    std::vector<std::string> pieces;
    std::vector<std::string> decoded;
    Segment(Model(run.model), detoken_testing::CorpusPath(run.text), &pieces, &decoded);
    ASSERT_GT(pieces.size(), 1000u) << run.text;
    EXPECT_EQ(CountDiffering(kSpm, pieces, decoded, run.text), 0) << run.text;
  }
}

// spm-tok: the pieces of tokenized text, decoded and then given to the
// language's pass, as the tokens themselves are.
TEST_F(SubwordSentencePiece, PiecesOfTokensThenThePassAreThePassOnTheTokens) {
  std::vector<std::string> pieces;
  std::vector<std::string> decoded;
  const std::string tokens_path = detoken_testing::CorpusPath("lang/it.tok");
  Segment(Model("de"), tokens_path, &pieces, &decoded);
  const std::vector<std::string> tokens = detoken_testing::CorpusLines("lang/it.tok");
  ASSERT_EQ(pieces.size(), tokens.size());
  const decoder_detokenizer::SubwordForm& form = *decoder_detokenizer::ChooseSubwordForm("spm-tok").form;
  ASSERT_TRUE(form.pass_after);
  const decoder_detokenizer::LinePass pass =
      decoder_detokenizer::MakePass(*decoder_detokenizer::ChoosePass("it", "").entry, nullptr);
  int differing = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    std::string line = pieces[i];
    line.resize(static_cast<std::size_t>(decoder_detokenizer::StepFunction(form.step)(line.data(), line.data() + line.size()) -
                                          line.data()));
    if (line != decoded[i] || Pass(pass, line) != Pass(pass, tokens[i])) ++differing;
  }
  EXPECT_EQ(differing, 0);
}

// Random lines of the model's own pieces (spm_export_vocab), byte pieces
// of whole and broken characters, control pieces and runs of spaces,
// decoded by spm_decode.
TEST_F(SubwordSentencePiece, RandomPiecesOfAModelDecodeAsSpmDecodeWritesThem) {
  const std::string export_vocab = OnPath("spm_export_vocab");
  if (export_vocab.empty()) GTEST_SKIP() << "spm_export_vocab is not on the PATH";
  const std::string model = Model("de");
  const std::string vocab_path = dir_.File("vocab");
  ASSERT_EQ(detoken_testing::RunProgram({export_vocab, "--model=" + model, "--output=" + vocab_path}).exit_status, 0);
  std::vector<std::string> vocabulary;
  for (const std::string& entry : Lines(detoken_testing::ReadFile(vocab_path))) {
    // <0x0A> is a line feed, which would end the line.
    if (entry.compare(0, 7, "<0x0A>\t") != 0) vocabulary.push_back(entry.substr(0, entry.find('\t')));
  }
  ASSERT_GT(vocabulary.size(), 1000u);
  std::mt19937 random(2581);
  const auto byte_piece = [](unsigned byte) {
    static const char kHex[] = "0123456789ABCDEF";
    return std::string("<0x") + kHex[byte >> 4] + kHex[byte & 15] + ">";
  };
  std::string text;
  for (int n = 0; n < 20000; ++n) {
    std::string line;
    const int count = static_cast<int>(random() % 16);
    for (int i = 0; i < count; ++i) {
      const unsigned kind = random() % 10;
      if (kind < 5) {
        line += vocabulary[random() % vocabulary.size()];
      } else if (kind < 8) {
        // The bytes of a character, some of them cut short or out of place.
        const std::uint32_t c = random() % 3 == 0 ? 0x80 + random() % 0x780 : 0x800 + random() % 0x10F800;
        std::string bytes;
        if (c < 0x800) {
          bytes = {static_cast<char>(0xC0 | c >> 6), static_cast<char>(0x80 | (c & 0x3F))};
        } else if (c < 0x10000) {
          bytes = {static_cast<char>(0xE0 | c >> 12), static_cast<char>(0x80 | (c >> 6 & 0x3F)),
                   static_cast<char>(0x80 | (c & 0x3F))};
        } else {
          bytes = {static_cast<char>(0xF0 | c >> 18), static_cast<char>(0x80 | (c >> 12 & 0x3F)),
                   static_cast<char>(0x80 | (c >> 6 & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
        }
        if (random() % 8 == 0) bytes.pop_back();
        if (random() % 8 == 0) bytes.erase(0, 1);
        for (std::size_t k = 0; k < bytes.size(); ++k) {
          if (k > 0) line += ' ';
          line += byte_piece(static_cast<unsigned char>(bytes[k]));
        }
      } else {
        line += std::vector<std::string>{"<s>", "</s>", "<unk>", "\xE2\x96\x81"}[random() % 4];
      }
      line += std::string(1 + (random() % 5 == 0 ? 1 : 0), ' ');
    }
    text += line + "\n";
  }
  const std::string pieces_path = dir_.Write("random.pieces", text);
  const std::vector<std::string> pieces = Lines(text);
  const std::vector<std::string> decoded = Lines(Run(decode_, model, "--input_format=piece", pieces_path));
  EXPECT_EQ(CountDiffering(kSpm, pieces, decoded, "random pieces"), 0);
}

}  // namespace
