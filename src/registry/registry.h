// The registry of passes: every language and style the doors offer, with
// its default style, whether it takes a punctuation dictionary, and the
// words that --help, the manual and the Python docstrings show for it. The
// doors ask it for a pass and show its messages in their own way; none of
// them names a pass. Internal to the library; not installed.
#ifndef DETOKEN_REGISTRY_H_
#define DETOKEN_REGISTRY_H_

#include <string>
#include <string_view>
#include <vector>

#include "steps/first_letter.h"
#include "steps/subword.h"
#include "passes/line_pass.h"

namespace decoder_detokenizer {

struct LanguageRules;

// One subword form as the doors offer it: the units a neural translation
// model writes, undone on each line before (or instead of) the language's
// pass.
struct SubwordForm {
  std::string_view name;  // what the doors take: "bpe"
  std::string_view help;  // one line for --help and the manual, ASCII
  SubwordStep step;
  bool pass_after;  // the language's pass runs on the step's result; else the result is the line's
};

// Every form, in the order they are offered.
const std::vector<SubwordForm>& SubwordForms();

// What ChooseSubwordForm found: the form, or why there is none.
struct SubwordChoice {
  const SubwordForm* form = nullptr;
  std::string error;  // "unknown subword form 'x' (bpe, spm, spm-tok or joiner)"
};

// The form named name; any other name, the empty one too, is an error
// that echoes it (EchoedValue).
SubwordChoice ChooseSubwordForm(std::string_view name);

// The options that only some passes take; a door refuses one that the
// chosen entry does not take.
struct PassOptions {
  bool cjk_latin_space = false;  // one space between Han and Latin runs
  // A subword form undone on each line first; with a form that runs no
  // pass, the language's pass and the options above are not used.
  const SubwordForm* subword = nullptr;
  // The input is in the Penn Treebank convention, undone after the subword
  // step and before the pass (not under a form that runs no pass).
  bool penn = false;
  // Each line's first letter made a capital after the pass (or the form
  // that runs none), as capitals says (PassChoice::capitals).
  bool capitalize = false;
  CapitalRule capitals = CapitalRule::kCommon;
};

// Whether the language's pass runs under options: not under a subword
// form that runs none after its step.
inline bool RunsThePass(const PassOptions& options) {
  return options.subword == nullptr || options.subword->pass_after;
}

// One style of one language.
struct PassEntry {
  std::string_view language;  // the code the doors take: "zh", "en", "fr"
  std::string_view name;      // the language in English: "Chinese"
  std::string_view style;     // "classic", "original"
  bool is_default;            // the style given when none is asked for
  bool takes_dictionary;      // needs a punctuation dictionary
  bool takes_cjk_latin_space;  // PassOptions::cjk_latin_space means something to it
  std::string_view help;      // one sentence on what the style does
  std::string_view example_in;
  std::string_view example_out;
  const LanguageRules* rules;  // the table of a language on the shared engine, else null
  // Makes the pass; dictionary is loaded when takes_dictionary, else null.
  LinePass (*make)(const PassEntry& entry, const PunctuationForms* dictionary, const PassOptions& options);
};

// Every language with rules of its own, in the order they are offered,
// each language's styles together (is_default marks the one given when
// none is asked for).
const std::vector<PassEntry>& PassEntries();

// What ChoosePass found: the entry, or a message saying why there is none.
struct PassChoice {
  const PassEntry* entry = nullptr;
  // The language has no rules of its own: entry is the generic rules, which
  // serve any well-formed language code.
  bool generic = false;
  std::string language;  // the code the tag reduced to: "pt" for "pt-BR"
  CapitalRule capitals = CapitalRule::kCommon;  // how the language writes a capital (-u)
  std::string error;  // "unknown style 'x' for en (classic or original)" and the like
};

// The language of a tag, as BCP 47 writes one (a language code, then
// perhaps an extended language, a script, a region, variants, extensions
// and a private part: "pt-BR", "zh-Hant-TW"), or a POSIX locale
// ("de_DE.UTF-8", "ca_ES@valencia"), in any case: its language code in
// lower case ("pt", "zh", "de"); "" for text that is no such tag. No
// region or script changes the rules of a language today, so every door
// takes the language alone.
std::string LanguageOfTag(std::string_view tag);

// The entry for language and style; an empty style is the language's
// default. language is a tag, reduced to its language (LanguageOfTag); a
// language code without rules of its own gets the generic rules.
PassChoice ChoosePass(std::string_view language, std::string_view style);

// A value as every door's messages echo it: its first 32 characters, then
// "...", so that a runaway argument does not flood the terminal.
std::string EchoedValue(std::string_view text);

// The note a door shows for a choice of the generic rules (language a tag).
std::string GenericNote(std::string_view language);

// The note a door shows when the first text of a run looks written in
// another language than the one chosen, or "": for Chinese, text with no
// CJK character and several ASCII punctuation tokens (the language
// suggested is that of its script: Latin en, Cyrillic ru, Greek el, ...),
// or CJK text with kana or Hangul in the share of Japanese or Korean (ja,
// ko); for a language written otherwise, text mostly in CJK characters (zh,
// or ja with kana, ko with Hangul). language is a tag (LanguageOfTag).
// Reads at most the first 64 KiB of text.
std::string LanguageHint(std::string_view language, std::string_view text);

// Whether the pass of entry with options needs a loaded dictionary.
inline bool NeedsDictionary(const PassEntry& entry, const PassOptions& options) {
  return entry.takes_dictionary && RunsThePass(options);
}

// The pass of entry; dictionary is read only when NeedsDictionary and must
// then be loaded, options only as far as the entry takes them. With a
// subword form, its step runs on each line first: then the Penn Treebank
// step when asked for and the pass, or for a form that runs none, nothing
// else; the capitals come last.
inline LinePass MakePass(const PassEntry& entry, const PunctuationForms* dictionary,
                         const PassOptions& options = {}) {
  const auto steps = [&] {
    if (!RunsThePass(options)) return LinePass::StepOnly(options.subword->step);
    PassOptions taken;
    if (entry.takes_cjk_latin_space) taken.cjk_latin_space = options.cjk_latin_space;
    LinePass pass = entry.make(entry, entry.takes_dictionary ? dictionary : nullptr, taken);
    if (options.subword != nullptr) pass = pass.WithStepFirst(options.subword->step);
    return options.penn ? pass.WithPennTreebank() : pass;
  };
  return options.capitalize ? steps().WithCapitals(options.capitals) : steps();
}

}  // namespace decoder_detokenizer

#endif  // DETOKEN_REGISTRY_H_
