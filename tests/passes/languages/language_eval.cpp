// Exact lines per language on the real prose of the corpora: for each set
// of lang/, the lines of LANG.tok and LANG.a.tok that the language pass
// restores to LANG.raw exactly, those of the reference output LANG.moses,
// and the lines exact in the reference output and not in ours.
//
//   language_eval [CORPORA] [--write DIR]
//
// With --write, our output for LANG.tok is written to DIR/LANG.ours.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "passes/languages/languages.h"

namespace {

using decoder_detokenizer::AppendLanguageLine;
using decoder_detokenizer::FindLanguage;
using decoder_detokenizer::LanguageRules;

std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> Detokenize(const LanguageRules& rules, const std::vector<std::string>& tok) {
  std::vector<std::string> out;
  out.reserve(tok.size());
  for (std::string line : tok) {
    std::string text;
    AppendLanguageLine(rules, line.data(), line.data() + line.size(), text);
    out.push_back(std::move(text));
  }
  return out;
}

int Exact(const std::vector<std::string>& a, const std::vector<std::string>& raw) {
  int n = 0;
  for (std::size_t i = 0; i < a.size() && i < raw.size(); ++i) n += a[i] == raw[i];
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  std::string corpora = DETOKEN_CORPORA;
  std::string write_dir;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--write" && i + 1 < argc) write_dir = argv[++i];
    else corpora = arg;
  }
  const char* const languages[] = {"fr", "de", "it", "es", "pt", "cs", "pl", "ru", "fi", "nl", "ja"};
  const double goals[] = {78.0, 92.8, 83.2, 94.5, 93.8, 99.2, 96.0, 94.9, 93.1, 90.3, 86.7};
  std::printf("%-4s %6s %8s %8s %8s %6s %8s %6s\n", "lang", "lines", "ours", "-a ours", "ref", "goal",
              "lost", "met");
  double sum = 0;
  bool all_met = true;
  for (std::size_t k = 0; k < sizeof languages / sizeof languages[0]; ++k) {
    const std::string base = corpora + "/lang/" + languages[k];
    const std::vector<std::string> raw = Lines(base + ".raw");
    const std::vector<std::string> tok = Lines(base + ".tok");
    const std::vector<std::string> atok = Lines(base + ".a.tok");
    const std::vector<std::string> reference = Lines(base + ".moses");
    const LanguageRules& rules = *FindLanguage(languages[k]);
    const std::vector<std::string> ours = Detokenize(rules, tok);
    const std::vector<std::string> ours_a = Detokenize(rules, atok);  // none for ja: no -a set
    int lost = 0;
    for (std::size_t i = 0; i < raw.size(); ++i) lost += reference[i] == raw[i] && ours[i] != raw[i];
    const double lines = static_cast<double>(raw.size());
    const int exact = Exact(ours, raw);
    const int ref_exact = Exact(reference, raw);
    const double share = 100.0 * exact / lines;
    const bool met = share >= goals[k] && exact >= ref_exact && lost <= 0.005 * lines;
    all_met = all_met && met;
    sum += share;
    std::printf("%-4s %6zu %7.2f%% %7.2f%% %7.2f%% %5.1f%% %8d %6s\n", languages[k], raw.size(), share,
                atok.empty() ? 0.0 : 100.0 * Exact(ours_a, raw) / lines, 100.0 * ref_exact / lines, goals[k], lost, met ? "yes" : "NO");
    if (!write_dir.empty()) {
      std::ofstream out(write_dir + "/" + languages[k] + ".ours", std::ios::binary);
      for (const std::string& line : ours) out << line << '\n';
    }
  }
  std::printf("mean %.2f%%\n", sum / (sizeof languages / sizeof languages[0]));
  return all_met ? 0 : 1;
}
