// The table of rules that the language engine reads: what each language
// writes differently from the generic rules. Internal to the languages
// unit.
#ifndef DETOKEN_LANGUAGES_LANGUAGE_RULES_H_
#define DETOKEN_LANGUAGES_LANGUAGE_RULES_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "passes/languages/languages.h"

namespace decoder_detokenizer {

// Which side of a quotation mark joins its neighbour.
enum class QuoteRole : unsigned char {
  kOpens,         // what follows joins it: „ in German, “ in English
  kCloses,        // it joins what precedes: “ in German, ” in English
  kPairs,         // one form both opens and closes, in turn: " and Finnish ”
  kOpensSpaced,   // opens with a space inside: French «
  kClosesSpaced,  // closes with a space inside: French »
};

struct QuoteForm {
  std::uint32_t mark;  // the code point
  QuoteRole role;
};

// The most quotation forms one language table names; the generic forms
// serve for the rest.
constexpr std::size_t kMaxQuoteForms = 8;

struct LanguageRules {
  LanguageInfo info;
  // Quotation marks that this language uses differently from the generic
  // forms (“ ” ‘ ’ „ ‚ « » " '), looked up first.
  const QuoteForm* quotes = nullptr;
  std::size_t quote_count = 0;
  // Words that an apostrophe token joins to the next word, lowercase:
  // "l" of French "l ' homme", "d" of "d ' Arc".
  const std::string_view* elisions = nullptr;
  std::size_t elision_count = 0;
  // Endings that an apostrophe joins to the word before, as German
  // "freu'n"; the generic ones (s t ll re ve d m) serve every language.
  const std::string_view* suffixes = nullptr;
  std::size_t suffix_count = 0;
  // Words that an apostrophe before them joins, the space before it kept:
  // German "'ne" for "eine".
  const std::string_view* proclitics = nullptr;
  std::size_t proclitic_count = 0;
  // Case endings that a colon joins to the word before it: Finnish EU:n.
  const std::string_view* colon_endings = nullptr;
  std::size_t colon_ending_count = 0;
  // The words before which a hyphen stands for the end of a compound left
  // out, German "Packages"- und "Sources"-Dateien: after a quote or a
  // bracket, that hyphen joins it.
  const std::string_view* suspending_words = nullptr;
  std::size_t suspending_word_count = 0;
  // An apostrophe between a word and a lowercase letter is inside a word:
  // the ending of a foreign word or a name (Polish "sms'y", Turkish
  // "Ankara'da"), or a letter of the word (Ukrainian "м'ясо").
  bool apostrophe_inflects = false;
  // A space before ; : ! ? and % as French writes it.
  bool spaced_high_marks = false;
  // An apostrophe after a vowel ends the word, as the Italian accent written
  // "e'" for "è": it joins the word before.
  bool accent_apostrophe = false;
  // 's and 't before a word are the Dutch articles ('s morgens, 't is),
  // written apart from the word before.
  bool apostrophe_articles = false;
  // Japanese: characters, their marks and numbers next to them joined;
  // Latin words keep their spaces.
  bool joins_japanese = false;
};

}  // namespace decoder_detokenizer

#endif  // DETOKEN_LANGUAGES_LANGUAGE_RULES_H_
