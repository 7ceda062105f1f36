// Where each token went, on arbitrary bytes as one line: every pass of the
// registry that gives ranges (the list of tests/support/range_checks.cpp;
// the others are skipped until they join it), and the rules most languages
// share when they do, each as it is, with --penn, with -u and under each
// subword form that runs it (with the space between Han and Latin runs for
// the pass that takes it), and the forms that run no pass, are held to
// the checks that every pass is held to (RangeFault): the text is the
// pass's without ranges, one range a token, in order, within the text and
// apart, nothing but spaces outside them, a token of letters or digits its
// own bytes, an escape its character.
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "passes/line_pass.h"
#include "registry/dictionary.h"
#include "registry/registry.h"
#include "support/range_checks.h"

namespace {

using decoder_detokenizer::LinePass;
using decoder_detokenizer::PassOptions;

struct Checked {
  std::string name;
  LinePass pass;
  detoken_testing::RangeCheck check;
};

const decoder_detokenizer::CapitalRule kCommon = decoder_detokenizer::CapitalRule::kCommon;

// Every pass that gives ranges, in each way it runs, made once.
std::vector<Checked> MakePasses() {
  static decoder_detokenizer::PunctuationForms dictionary;
  if (!decoder_detokenizer::LoadPunctuationQuietly(DETOKEN_SOURCE_DIR "/conf/punct.dict", dictionary).error.empty()) {
    std::cerr << "cannot load " DETOKEN_SOURCE_DIR "/conf/punct.dict\n";
    std::abort();
  }
  std::vector<const decoder_detokenizer::PassEntry*> entries;
  for (const decoder_detokenizer::PassEntry& entry : decoder_detokenizer::PassEntries()) entries.push_back(&entry);
  entries.push_back(decoder_detokenizer::ChoosePass("xx", "").entry);  // the rules most languages share
  std::vector<Checked> passes;
  const auto add = [&](const decoder_detokenizer::PassEntry& entry, const std::string& name, PassOptions options) {
    detoken_testing::RangeCheck check;
    if (options.capitalize) check.capitals = &kCommon;
    check.form = options.subword;
    passes.push_back({name, decoder_detokenizer::MakePass(entry, &dictionary, options), check});
  };
  for (const decoder_detokenizer::PassEntry* entry : entries) {
    if (!detoken_testing::GivesRanges(*entry)) continue;
    const std::string name = std::string(entry->language.empty() ? "(any other)" : entry->language) + " " +
                             std::string(entry->style);
    add(*entry, name, {});
    PassOptions penn;
    penn.penn = true;
    add(*entry, name + " --penn", penn);
    PassOptions capitals;
    capitals.capitalize = true;
    add(*entry, name + " -u", capitals);
    if (entry->takes_cjk_latin_space) {
      PassOptions spaced;
      spaced.cjk_latin_space = true;
      add(*entry, name + " --cjk-latin-space", spaced);
    }
    for (const decoder_detokenizer::SubwordForm& form : decoder_detokenizer::SubwordForms()) {
      if (!form.pass_after) continue;
      PassOptions options;
      options.subword = &form;
      add(*entry, name + " --subword " + std::string(form.name), options);
    }
  }
  for (const decoder_detokenizer::SubwordForm& form : decoder_detokenizer::SubwordForms()) {
    if (form.pass_after) continue;
    PassOptions options;
    options.subword = &form;
    add(*entries.front(), "--subword " + std::string(form.name), options);
    options.capitalize = true;
    add(*entries.front(), "--subword " + std::string(form.name) + " -u", options);
  }
  return passes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<Checked> passes = MakePasses();
  const std::string line(reinterpret_cast<const char*>(data), size);
  for (const Checked& checked : passes) {
    const std::string fault = detoken_testing::RangeFault(checked.pass, line, checked.check);
    if (!fault.empty()) {
      std::cerr << "property violated: " << checked.name << ": " << fault << "\n";
      std::abort();
    }
  }
  return 0;
}
