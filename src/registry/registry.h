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

#include "detoken/detokenizer.h"
#include "steps/first_letter.h"
#include "passes/line_pass.h"

namespace decoder_detokenizer {

struct LanguageRules;

// The options that only some passes take; a door refuses one that the
// chosen entry does not take.
struct PassOptions {
  bool cjk_latin_space = false;  // one space between Han and Latin runs
};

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
  LinePass (*make)(const PassEntry& entry, const PunctuationMap* dictionary, const PassOptions& options);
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

// The pass of entry; dictionary is read only by entries that take one and
// must then be loaded, options only as far as the entry takes them.
inline LinePass MakePass(const PassEntry& entry, const PunctuationMap* dictionary,
                         const PassOptions& options = {}) {
  PassOptions taken;
  if (entry.takes_cjk_latin_space) taken.cjk_latin_space = options.cjk_latin_space;
  return entry.make(entry, entry.takes_dictionary ? dictionary : nullptr, taken);
}

}  // namespace decoder_detokenizer

#endif  // DETOKEN_REGISTRY_H_
