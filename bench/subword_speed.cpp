// The time of each subword form's step against the language's pass on the
// unsegmented tokens of the same text. Not a test: it prints figures.
//
//   subword_speed [CORPORA]
//
// For each set of subword/, the text is repeated 30 times and held in
// memory. Timed, best of seven runs in turns (each on a fresh copy, as the
// steps and passes rewrite their input):
//   pass       the language's pass over lang/SET.tok, as the command runs
//              it on a block (LinePass::AppendLines); by line, the same
//              line by line (LinePass::AppendLine), as a step before the
//              pass has it;
//   bpe        UndoBpe over the whole of SET.bpe at once; bpe+pass the pass with
//              the form (LinePass::AppendLines, as --subword bpe runs it:
//              the block's marks in one scan, then the block path);
//   spm        the step alone over SET.spm by the line pass (the whole of
//              --subword spm);
//   joiner     the same for SET.joiner.
// Each figure is also given as a ratio to the pass's time (MB/s of the
// form's own input). Then each form on hostile lines, one line of 1 MiB
// and one of 16 MiB: linear work takes about 16 times as long.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "registry/dictionary.h"
#include "passes/line_pass.h"
#include "registry/registry.h"
#include "steps/subword.h"

namespace {

using decoder_detokenizer::LinePass;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using Run = std::function<void(char* begin, char* end, std::string& out)>;

double Seconds(const std::string& text, const Run& run) {
  std::string copy = text;
  std::string out;
  out.reserve(text.size() + 64);
  const auto start = std::chrono::steady_clock::now();
  run(copy.data(), copy.data() + copy.size(), out);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  if (out.empty() && !text.empty()) std::abort();
  return elapsed.count();
}

// Each line of [begin, end) through line, a line feed after each.
void ByLine(char* begin, char* end, std::string& out, const std::function<void(char*, char*, std::string&)>& line) {
  while (begin != end) {
    char* feed = static_cast<char*>(std::memchr(begin, '\n', static_cast<std::size_t>(end - begin)));
    if (feed == nullptr) feed = end;
    line(begin, feed, out);
    out += '\n';
    begin = feed == end ? end : feed + 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string corpora = argc > 1 ? argv[1] : DETOKEN_CORPORA;
  decoder_detokenizer::PunctuationForms dictionary;
  if (!decoder_detokenizer::LoadPunctuationQuietly(DETOKEN_SOURCE_DIR "/conf/punct.dict", dictionary).error.empty()) {
    std::fprintf(stderr, "subword_speed: no dictionary\n");
    return 1;
  }
  std::printf("%-12s %5s %9s %7s | %8s %5s | %8s %5s | %8s %5s | %8s %5s\n", "set", "MB", "pass MB/s", "by line",
              "bpe", "ratio", "bpe+pass", "ratio", "spm", "ratio", "joiner", "ratio");
  const struct {
    const char* set;
    const char* language;
  } sets[] = {{"en-fortunes", "en"}, {"de", "de"}, {"fr", "fr"}, {"ru", "ru"}, {"ja", "ja"}, {"zh-fortunes", "zh"}};
  for (const auto& s : sets) {
    const auto repeat = [&](const std::string& name) {
      const std::string sample = ReadAll(corpora + "/" + name);
      if (sample.empty()) {
        std::fprintf(stderr, "subword_speed: %s/%s is missing\n", corpora.c_str(), name.c_str());
        std::exit(1);
      }
      std::string text;
      for (int i = 0; i < 30; ++i) text += sample;
      return text;
    };
    const std::string tok = repeat(std::string("lang/") + s.set + ".tok");
    const std::string bpe = repeat(std::string("subword/") + s.set + ".bpe");
    const std::string spm = repeat(std::string("subword/") + s.set + ".spm");
    const std::string joiner = repeat(std::string("subword/") + s.set + ".joiner");
    const decoder_detokenizer::PassChoice choice = decoder_detokenizer::ChoosePass(s.language, "");
    const LinePass pass = decoder_detokenizer::MakePass(*choice.entry, &dictionary);

    const Run pass_run = [&](char* b, char* e, std::string& out) { pass.AppendLines(b, e, out); };
    const Run pass_by_line = [&](char* b, char* e, std::string& out) {
      ByLine(b, e, out, [&](char* lb, char* le, std::string& o) { pass.AppendLine(lb, le, o); });
    };
    const Run bpe_run = [&](char* b, char* e, std::string& out) {
      // The step alone over the whole text: its result is left in place.
      out.push_back(static_cast<char>(decoder_detokenizer::UndoBpe(b, e) - b));
    };
    const auto with_form = [&](const char* name) {
      decoder_detokenizer::PassOptions options;
      options.subword = decoder_detokenizer::ChooseSubwordForm(name).form;
      return decoder_detokenizer::MakePass(*choice.entry, &dictionary, options);
    };
    const LinePass bpe_pass = with_form("bpe");
    const LinePass spm_pass = with_form("spm");
    const LinePass joiner_pass = with_form("joiner");
    const Run bpe_pass_run = [&](char* b, char* e, std::string& out) { bpe_pass.AppendLines(b, e, out); };
    const Run spm_run = [&](char* b, char* e, std::string& out) { spm_pass.AppendLines(b, e, out); };
    const Run joiner_run = [&](char* b, char* e, std::string& out) { joiner_pass.AppendLines(b, e, out); };

    double t[6] = {1e30, 1e30, 1e30, 1e30, 1e30, 1e30};
    for (int round = 0; round < 7; ++round) {
      t[5] = std::min(t[5], Seconds(tok, pass_by_line));
      t[0] = std::min(t[0], Seconds(tok, pass_run));
      t[1] = std::min(t[1], Seconds(bpe, bpe_run));
      t[2] = std::min(t[2], Seconds(bpe, bpe_pass_run));
      t[3] = std::min(t[3], Seconds(spm, spm_run));
      t[4] = std::min(t[4], Seconds(joiner, joiner_run));
    }
    const auto rate = [](const std::string& text, double seconds) {
      return static_cast<double>(text.size()) / 1e6 / seconds;
    };
    std::printf("%-12s %5.1f %9.0f %7.2f | %8.0f %5.2f | %8.0f %5.2f | %8.0f %5.2f | %8.0f %5.2f\n", s.set,
                static_cast<double>(tok.size()) / 1e6, rate(tok, t[0]), t[5] / t[0], rate(bpe, t[1]), t[1] / t[0],
                rate(bpe, t[2]), t[2] / t[0], rate(spm, t[3]), t[3] / t[0], rate(joiner, t[4]), t[4] / t[0]);
  }
  std::printf("\n%-8s %-34s %10s %10s %6s\n", "form", "line (one unit repeated)", "1 MiB ms", "16 MiB ms", "ratio");
  const struct {
    const char* form;
    const char* unit;
  } hostile[] = {
      {"bpe", "@"},
      {"bpe", "@@@ "},
      {"bpe", "a@@ "},
      {"spm", "\xE2\x96\x81"},
      {"spm", "<0xE8> "},
      {"spm", "<0xF0> <0x9F> <0x98> "},
      {"spm", "<"},
      {"spm", "<0x41> \xE2\x96\x81" "a "},
      {"joiner", "\xEF\xBD\x9F "},
      {"joiner", "\xEF\xBD\x9F" "a \xEF\xBF\xAD "},
      {"joiner", "\xEF\xBF\xAD"},
      {"joiner", "\xEF\xBF\xAD "},
      {"joiner", "\xEF\xBD\x9F\xEF\xBD\xA0 "},
  };
  for (const auto& h : hostile) {
    const decoder_detokenizer::SubwordForm& form = *decoder_detokenizer::ChooseSubwordForm(h.form).form;
    double ms[2];
    for (int k = 0; k < 2; ++k) {
      const std::size_t size = std::size_t{1} << (k == 0 ? 20 : 24);
      std::string line;
      while (line.size() < size) line += h.unit;
      double best = 1e30;
      for (int round = 0; round < 3; ++round) {
        std::string copy = line;
        const auto start = std::chrono::steady_clock::now();
        char* const end = decoder_detokenizer::StepFunction(form.step)(copy.data(), copy.data() + copy.size());
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        if (end < copy.data()) std::abort();
        best = std::min(best, elapsed.count());
      }
      ms[k] = best * 1e3;
    }
    std::string shown;
    for (const char* c = h.unit; *c != '\0'; ++c) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(*c));
      shown += static_cast<unsigned char>(*c) < 0x80 ? std::string(1, *c) : std::string(hex);
    }
    std::printf("%-8s %-34s %10.2f %10.2f %6.1f\n", h.form, ("'" + shown + "'").c_str(), ms[0], ms[1], ms[1] / ms[0]);
  }
  return 0;
}
