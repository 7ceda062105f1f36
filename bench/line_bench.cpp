// Micro-benchmarks of the line operations over real tokenized text.
//
//   line_bench [--benchmark_filter=...]      (corpora from DETOKEN_CORPORA)
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "detokenizer.h"

namespace {

using decoder_detokenizer::Detokenizer;
using decoder_detokenizer::PunctuationMap;

std::vector<std::string> ReadLines(const std::string& name) {
  const char* dir = std::getenv("DETOKEN_CORPORA");
  std::ifstream in(std::string(dir != nullptr ? dir : DETOKEN_CORPORA) + "/" + name);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  if (lines.empty()) std::abort();
  return lines;
}

std::size_t TotalBytes(const std::vector<std::string>& lines) {
  std::size_t bytes = 0;
  for (const std::string& line : lines) bytes += line.size() + 1;
  return bytes;
}

const std::vector<std::string>& ZhLines() {
  static const std::vector<std::string> lines = ReadLines("zh.tok");
  return lines;
}

const std::vector<std::string>& EnLines() {
  static const std::vector<std::string> lines = ReadLines("en.tok");
  return lines;
}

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
      benchmark::DoNotOptimize(output.data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * TotalBytes(lines)));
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
      pieces.clear();
      d.Split(line, ' ', pieces);
      benchmark::DoNotOptimize(pieces.data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * TotalBytes(lines)));
}
BENCHMARK(BM_Split);

}  // namespace

BENCHMARK_MAIN();
