// Micro-benchmarks of the line operations over real tokenized text.
//
//   line_bench [--benchmark_filter=...]      (corpora from DETOKEN_CORPORA)
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "detoken/detokenizer.h"
#include "passes/line_pass.h"
#include "passes/chinese.h"
#include "passes/english.h"
#include "scan/kernels.h"

namespace {

using decoder_detokenizer::Detokenizer;
using decoder_detokenizer::PunctuationMap;

// Reads a corpus into one string per line, without the line feeds, which getline drops. The
// directory comes from the environment variable DETOKEN_CORPORA, or from the macro of the same
// name when the variable is unset. A missing file and an empty one both leave no lines and abort
// the run, so no benchmark reports figures over nothing.
std::vector<std::string> ReadLines(const std::string& name) {
  const char* dir = std::getenv("DETOKEN_CORPORA");
  std::ifstream in(std::string(dir != nullptr ? dir : DETOKEN_CORPORA) + "/" + name);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  if (lines.empty()) std::abort();
  return lines;
}

// Adds one byte a line for the line feed that ReadLines dropped: the lines "ab" and "" count 3 + 1
// = 4 bytes. The sum equals the size of the text Corpus builds from the same lines, which keeps
// the rates of the line and pass benchmarks comparable.
std::size_t TotalBytes(const std::vector<std::string>& lines) {
  std::size_t bytes = 0;
  for (const std::string& line : lines) bytes += line.size() + 1;
  return bytes;
}

// The static local is filled on the first call and lives until the program ends. The library may
// enter a benchmark function several times while it settles the iteration count, and those entries
// share one read of the file.
const std::vector<std::string>& ZhLines() {
  static const std::vector<std::string> lines = ReadLines("zh.tok");
  return lines;
}

const std::vector<std::string>& EnLines() {
  static const std::vector<std::string> lines = ReadLines("en.tok");
  return lines;
}

// Each ASCII mark maps to a pair of forms. The two are equal except for the quotes, where the
// first is the opening form and the second the closing one.
PunctuationMap FullWidth() {
  PunctuationMap map;
  map.punct_map_ = {{",", {"，", "，"}}, {".", {"。", "。"}}, {"?", {"？", "？"}},
                    {"!", {"！", "！"}}, {";", {"；", "；"}}, {"(", {"（", "（"}},
                    {")", {"）", "）"}}, {"\"", {"“", "”"}}, {"'", {"‘", "’"}}};
  return map;
}

void BM_ChineseLine(benchmark::State& state) {
  const auto& lines = ZhLines();
  const PunctuationMap map = FullWidth();
  Detokenizer d;
  std::string output;
  for (auto _ : state) {
    for (const std::string& line : lines) {
      d.DetokenizerZh(map, line, output);
      // Keeps the compiler from treating the result as unused and dropping the work being timed.
      benchmark::DoNotOptimize(output.data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * TotalBytes(lines)));
  // Items are lines here, so the report gives lines per second beside bytes per second.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lines.size()));
}
BENCHMARK(BM_ChineseLine);

void BM_EnglishLine(benchmark::State& state) {
  const auto& lines = EnLines();
  Detokenizer d;
  std::string output;
  for (auto _ : state) {
    for (const std::string& line : lines) {
      d.DetokenizerEn(line, output);
      benchmark::DoNotOptimize(output.data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * TotalBytes(lines)));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lines.size()));
}
BENCHMARK(BM_EnglishLine);

void BM_ReplaceSpecChars(benchmark::State& state) {
  const auto& lines = EnLines();
  Detokenizer d;
  std::string text;
  for (auto _ : state) {
    for (const std::string& line : lines) {
      // ReplaceSpecChars rewrites its argument, so each line is copied first to leave the shared
      // corpus intact. The copy is inside the clock and part of the figure.
      text = line;
      d.ReplaceSpecChars(text);
      benchmark::DoNotOptimize(text.data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * TotalBytes(lines)));
}
BENCHMARK(BM_ReplaceSpecChars);

void BM_Split(benchmark::State& state) {
  const auto& lines = ZhLines();
  Detokenizer d;
  std::vector<std::string> pieces;
  for (auto _ : state) {
    for (const std::string& line : lines) {
      // Drops the pieces of the line before but keeps the vector's storage, so its growth is paid
      // in the first rounds only.
      pieces.clear();
      d.Split(line, ' ', pieces);
      benchmark::DoNotOptimize(pieces.data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * TotalBytes(lines)));
}
BENCHMARK(BM_Split);

// The machine's copy rate, the yardstick of the passes: 64 MiB buffers,
// well beyond the caches.
void BM_Memcpy(benchmark::State& state) {
  // Both buffers are filled on construction, so their pages are already touched when the clock
  // starts.
  const std::vector<char> from(64 << 20, 'x');
  std::vector<char> to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    // Makes the compiler assume that the copied bytes are read, so it cannot skip the stores.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * from.size()));
}
BENCHMARK(BM_Memcpy);

// The passes over a whole corpus as the command hands it over (lines of a
// block, the line feeds found by memchr), with each kernel: the figures the
// kernels are judged by. English rewrites its input, so each round starts
// from a fresh copy, outside the clock.
using decoder_detokenizer::Kernel;

// Ends every line with a feed, the last one included; the loop in RunPass depends on that.
std::string Corpus(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The benchmark's argument is the Kernel number. The callable gets one line as [begin, feed),
// without its feed, and adds the result to the output; the loop here writes the feed itself.
template <typename Append>
void RunPass(benchmark::State& state, const std::string& corpus, Append append) {
  const auto kernel = static_cast<Kernel>(state.range(0));
  // Checked before the kernel's scans are fetched or used. The run is then reported as skipped,
  // not as a figure.
  if (!decoder_detokenizer::KernelRuns(kernel)) {
    state.SkipWithError("kernel not run by this machine");
    return;
  }
  // The scalar kernel is passed as a null table, the others as a pointer to their own.
  const decoder_detokenizer::ScanKernels* scans =
      kernel == Kernel::kScalar ? nullptr : &decoder_detokenizer::KernelScans(kernel);
  state.SetLabel(decoder_detokenizer::KernelName(kernel));
  std::string input;
  std::string output;
  output.reserve(2 * corpus.size());
  for (auto _ : state) {
    state.PauseTiming();
    input = corpus;
    // clear keeps the capacity reserved above, so the output does not reallocate while timed
    // unless it outgrows twice the corpus.
    output.clear();
    state.ResumeTiming();
    char* begin = &input[0];
    char* const end = begin + input.size();
    // At each turn begin is at the start of a line or at end. For "a b\nc\n" the feeds are at 3
    // and 5, so the lines are [0,3) and [4,5), and begin stops at 6, the end. Text without a final
    // feed would make memchr return null.
    while (begin != end) {
      char* feed = static_cast<char*>(std::memchr(begin, '\n', static_cast<std::size_t>(end - begin)));
      append(begin, feed, output, scans);
      output += '\n';
      begin = feed + 1;
    }
    benchmark::DoNotOptimize(output.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus.size()));
}

void BM_ChinesePass(benchmark::State& state) {
  // Joined once and shared by the runs of all three kernels.
  static const std::string corpus = Corpus(ZhLines());
  const auto pass = decoder_detokenizer::LinePass::Chinese(FullWidth().punct_map_);
  RunPass(state, corpus, [&](char* begin, char* end, std::string& out, const auto* scans) {
    decoder_detokenizer::AppendChineseLine(pass, begin, end, out, scans);
  });
}
// Both ends are included: one run each for kernels 0, 1 and 2.
BENCHMARK(BM_ChinesePass)->DenseRange(0, 2);

void BM_EnglishPass(benchmark::State& state) {
  static const std::string corpus = Corpus(EnLines());
  RunPass(state, corpus, [](char* begin, char* end, std::string& out, const auto* scans) {
    decoder_detokenizer::AppendEnglishLine(begin, end, out, scans);
  });
}
BENCHMARK(BM_EnglishPass)->DenseRange(0, 2);

// Each language's two styles over the same text, through the line pass as
// the command runs it on a block: the second English style against the
// classic pass, the mixed Chinese style (without and with the space
// between Han and Latin runs) against the Chinese pass. The English passes
// rewrite their input, so each round starts from a fresh copy, outside the
// clock.
enum class Style { kEnglishClassic, kEnglishOriginal, kChinese, kChineseMixed, kChineseMixedSpaced };

// The switch has no default, so a compiler can warn when a new Style lacks a case; a value outside
// the enum reaches the abort.
decoder_detokenizer::LinePass MakeStyle(Style style) {
  using decoder_detokenizer::LinePass;
  switch (style) {
    case Style::kEnglishClassic: return LinePass::English();
    case Style::kEnglishOriginal: return LinePass::EnglishOriginal();
    case Style::kChinese: return LinePass::Chinese(FullWidth().punct_map_);
    case Style::kChineseMixed: return LinePass::ChineseMixed(FullWidth().punct_map_, false);
    case Style::kChineseMixedSpaced: return LinePass::ChineseMixed(FullWidth().punct_map_, true);
  }
  std::abort();
}

// Reads its corpus on every entry, before the clock starts, since the file varies by registration.
// Unlike RunPass, it hands the whole block to AppendLines in one call.
void BM_Style(benchmark::State& state, const char* corpus_name, Style style) {
  std::string corpus;
  for (const std::string& line : ReadLines(corpus_name)) corpus += line + "\n";
  const decoder_detokenizer::LinePass pass = MakeStyle(style);
  std::string input;
  std::string output;
  output.reserve(2 * corpus.size());
  for (auto _ : state) {
    state.PauseTiming();
    input = corpus;
    output.clear();
    state.ResumeTiming();
    pass.AppendLines(&input[0], &input[0] + input.size(), output);
    benchmark::DoNotOptimize(output.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus.size()));
}
// The second argument only names the run, as BM_Style/en_news_classic; those after it are passed
// on behind the state. Styles to be compared share a corpus.
BENCHMARK_CAPTURE(BM_Style, en_news_classic, "en.tok", Style::kEnglishClassic);
BENCHMARK_CAPTURE(BM_Style, en_news_original, "en.tok", Style::kEnglishOriginal);
BENCHMARK_CAPTURE(BM_Style, en_quotations_classic, "lang/en-fortunes.tok", Style::kEnglishClassic);
BENCHMARK_CAPTURE(BM_Style, en_quotations_original, "lang/en-fortunes.tok", Style::kEnglishOriginal);
BENCHMARK_CAPTURE(BM_Style, zh_news_classic, "zh.tok", Style::kChinese);
BENCHMARK_CAPTURE(BM_Style, zh_news_mixed, "zh.tok", Style::kChineseMixed);
BENCHMARK_CAPTURE(BM_Style, zh_news_mixed_spaced, "zh.tok", Style::kChineseMixedSpaced);
BENCHMARK_CAPTURE(BM_Style, zh_mixed_text_classic, "lang/zh-fortunes.tok", Style::kChinese);
BENCHMARK_CAPTURE(BM_Style, zh_mixed_text_mixed, "lang/zh-fortunes.tok", Style::kChineseMixed);
BENCHMARK_CAPTURE(BM_Style, zh_mixed_text_mixed_spaced, "lang/zh-fortunes.tok", Style::kChineseMixedSpaced);

// Where each token went, against the same lines without: each line of the
// set through AppendLine, or through AppendLineWithRanges with one record
// and one vector of ranges kept from line to line, as a door keeps them.
void BM_Ranges(benchmark::State& state, const char* corpus_name, Style style) {
  const std::vector<std::string> lines = ReadLines(corpus_name);
  const decoder_detokenizer::LinePass pass = MakeStyle(style);
  // Argument 0 times the plain call, 1 the call that also fills the ranges.
  const bool with_ranges = state.range(0) != 0;
  std::string line;
  std::string output;
  std::vector<decoder_detokenizer::TextRange> ranges;
  decoder_detokenizer::RangeRecord record;
  for (auto _ : state) {
    for (const std::string& given : lines) {
      // The copy is timed in both variants, so the gap between them is still the cost of the
      // ranges.
      line = given;
      output.clear();
      if (with_ranges) {
        // An empty line is valid here: &line[0] then points at the string's terminator, and begin
        // equals end.
        pass.AppendLineWithRanges(&line[0], &line[0] + line.size(), output, ranges, record);
      } else {
        pass.AppendLine(&line[0], &line[0] + line.size(), output);
      }
      benchmark::DoNotOptimize(output.data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * TotalBytes(lines)));
}
BENCHMARK_CAPTURE(BM_Ranges, en_news_classic, "en.tok", Style::kEnglishClassic)->Arg(0)->Arg(1);
BENCHMARK_CAPTURE(BM_Ranges, en_news_original, "en.tok", Style::kEnglishOriginal)->Arg(0)->Arg(1);
BENCHMARK_CAPTURE(BM_Ranges, zh_news_classic, "zh.tok", Style::kChinese)->Arg(0)->Arg(1);
BENCHMARK_CAPTURE(BM_Ranges, zh_mixed_text_mixed, "lang/zh-fortunes.tok", Style::kChineseMixed)->Arg(0)->Arg(1);

}  // namespace

// Supplies main, which parses the --benchmark_ flags and runs what the BENCHMARK macros registered
// during static initialization.
BENCHMARK_MAIN();
