// Speed of the language passes against the English original style on the
// same bytes, and their time on hostile lines at two sizes.
//
//   language_speed [CORPORA]
//
// For each set of lang/, its LANG.tok repeated to about 32 MiB is
// detokenized line by line by the language's pass and by the English
// original style (best of seven runs each, in turns); the ratio must stay
// within 1.3.
// Then each hostile line is timed at 1 MiB and at 16 MiB: linear work gives
// a ratio of about 16, and the bar is 20 (or the English original style's
// ratio on the same line, when memory alone takes that one over 20).
// Exits 1 when a bar is passed.
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "passes/languages/languages.h"
#include "passes/english_original.h"

namespace {

using decoder_detokenizer::AppendEnglishOriginalLine;
using decoder_detokenizer::AppendLanguageLine;
using decoder_detokenizer::FindLanguage;
using decoder_detokenizer::LanguageRules;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs line over every line of text (a fresh copy, as the passes rewrite
// their input) once and returns the time, in seconds.
double Seconds(const std::string& text, const std::function<void(char*, char*, std::string&)>& line) {
  double best = 1e30;
  std::string out;
  out.reserve(text.size() + 64);
  {
    std::string copy = text;
    out.clear();
    const auto start = std::chrono::steady_clock::now();
    char* p = copy.data();
    char* const end = p + copy.size();
    while (p != end) {
      char* feed = std::find(p, end, '\n');
      line(p, feed, out);
      out += '\n';
      p = feed == end ? end : feed + 1;
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    best = std::min(best, elapsed.count());
  }
  return best;
}

// Writes over more memory than the caches hold, so that a 1 MiB line does
// not run from cache while a 16 MiB one runs from memory.
void EvictCaches() {
  static std::vector<char> sweep(256 << 20);
  for (std::size_t i = 0; i < sweep.size(); i += 64) sweep[i] = static_cast<char>(sweep[i] + 1);
}

double LineSeconds(const std::function<void(char*, char*, std::string&)>& pass, const std::string& line) {
  double best = 1e30;
  std::string out;
  for (int run = 0; run < 5; ++run) {
    std::string copy = line;
    out.clear();
    out.reserve(line.size() + 16);
    EvictCaches();
    const auto start = std::chrono::steady_clock::now();
    pass(copy.data(), copy.data() + copy.size(), out);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    best = std::min(best, elapsed.count());
  }
  return best;
}

std::string Repeat(const std::string& unit, std::size_t size) {
  std::string line;
  while (line.size() < size) line += unit;
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  // Keep freed blocks in the heap, so that page faults of fresh mappings do
  // not weigh on the large lines alone.
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  const std::string corpora = argc > 1 ? argv[1] : DETOKEN_CORPORA;
  bool ok = true;
  std::printf("%-4s %10s %12s %12s %7s\n", "lang", "MiB", "ours MB/s", "en-orig MB/s", "ratio");
  for (const char* code : {"fr", "de", "it", "es", "pt", "cs", "pl", "ru", "fi", "nl", "ja"}) {
    const std::string sample = ReadAll(corpora + "/lang/" + code + ".tok");
    if (sample.empty()) continue;
    std::string text;
    while (text.size() < (32u << 20)) text += sample;
    const LanguageRules& rules = *FindLanguage(code);
    // The two passes take turns, seven runs each, and the best of each
    // counts: a machine shared with other work slows both alike.
    double ours = 1e30;
    double english = 1e30;
    for (int run = 0; run < 7; ++run) {
      ours = std::min(ours, Seconds(text, [&](char* b, char* e, std::string& out) { AppendLanguageLine(rules, b, e, out); }));
      english = std::min(english, Seconds(text, [](char* b, char* e, std::string& out) { AppendEnglishOriginalLine(b, e, out); }));
    }
    const double mb = static_cast<double>(text.size()) / 1e6;
    const double ratio = ours / english;
    ok = ok && ratio <= 1.3;
    std::printf("%-4s %10.1f %12.0f %12.0f %7.2f%s\n", code, static_cast<double>(text.size()) / (1 << 20), mb / ours,
                mb / english, ratio, ratio <= 1.3 ? "" : "  over 1.3");
  }
  struct Hostile {
    const char* name;
    const char* code;
    std::string unit;
  };
  const std::vector<Hostile> hostile = {
      {"apostrophes", "de", "&apos; "},
      {"apostrophes after vowels", "it", "e &apos; "},
      {"elisions", "fr", "l ’ "},
      {"double quotes", "pl", "&quot; "},
      {"guillemets", "fr", "« "},
      {"one-token quotes", "es", "&apos; : "},
      {"manual references", "pt", "mount ( 8 "},
      {"faces", "pl", "; - "},
      {"ellipses", "ru", "... "},
      {"colons", "fi", "EU : "},
      {"Japanese marks", "ja", "\xE3\x80\x81 "},
      {"one token", "nl", "a"},
  };
  // The English original style on the same line shows what memory alone
  // adds at 16 MiB: a ratio over 20 counts only when it is also over the
  // English style's by a quarter.
  std::printf("\n%-26s %4s %10s %10s %7s %9s\n", "hostile line", "lang", "1 MiB ms", "16 MiB ms", "ratio",
              "en-orig");
  const auto english = [](char* b, char* e, std::string& out) { AppendEnglishOriginalLine(b, e, out); };
  for (const Hostile& h : hostile) {
    const LanguageRules& rules = *FindLanguage(h.code);
    const auto ours = [&](char* b, char* e, std::string& out) { AppendLanguageLine(rules, b, e, out); };
    const std::string small_line = Repeat(h.unit, 1u << 20);
    const std::string large_line = Repeat(h.unit, 16u << 20);
    const double small = LineSeconds(ours, small_line);
    const double large = LineSeconds(ours, large_line);
    const double ratio = large / small;
    const double english_ratio = LineSeconds(english, large_line) / LineSeconds(english, small_line);
    const bool over = ratio > 20 && ratio > 1.25 * english_ratio;
    ok = ok && !over;
    std::printf("%-26s %4s %10.2f %10.2f %7.1f %9.1f%s\n", h.name, h.code, small * 1e3, large * 1e3, ratio,
                english_ratio, over ? "  over 20" : "");
  }
  return ok ? 0 : 1;
}
