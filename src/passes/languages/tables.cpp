// The table of each language with rules of its own, and the generic rules
// for every other language.
#include <cstddef>
#include <string_view>
#include <vector>

#include "passes/languages/rules.h"
#include "passes/languages/languages.h"

namespace decoder_detokenizer {

namespace {

using R = QuoteRole;

// Takes the array by reference, so its length comes from the type and a count follows its list
// when entries are added. A pointer does not match the parameter and fails to compile.
template <typename T, std::size_t N>
constexpr std::size_t Count(const T (&)[N]) {
  return N;
}

// French: « » with a space inside, a space before ; : ! ?, elided words.
constexpr QuoteForm kFrenchQuotes[] = {{0x00AB, R::kOpensSpaced}, {0x00BB, R::kClosesSpaced}};
// Each entry is the word without its apostrophe, in lowercase: "qu" stands for qu' in qu'il,
// "jusqu" for jusqu' in jusqu'au.
constexpr std::string_view kFrenchElisions[] = {"l", "d", "j", "m", "n", "s", "t", "c", "qu", "jusqu",
                                                "lorsqu", "puisqu", "quoiqu", "presqu"};

// German: „ … “ and » … «.
constexpr QuoteForm kGermanQuotes[] = {{0x201E, R::kOpens},
                                       {0x201C, R::kCloses},
                                       {0x00BB, R::kOpens},
                                       {0x00AB, R::kCloses},
                                       {0x201A, R::kOpens},
                                       {0x2018, R::kCloses}};

// Czech, Polish and the like: „ … “ (or ”).
constexpr QuoteForm kLowHighQuotes[] = {{0x201E, R::kOpens}, {0x201C, R::kCloses}};

// Finnish and Swedish: ” … ” and » … », one form on both sides.
constexpr QuoteForm kNordicQuotes[] = {{0x201D, R::kPairs}, {0x00BB, R::kPairs}};

// German: endings after an apostrophe (freu'n) and the short articles that
// one opens ('ne, 'nen).
constexpr std::string_view kGermanSuffixes[] = {"n"};
constexpr std::string_view kGermanProclitics[] = {"ne", "nen", "ner", "nem"};
// The words after a hyphen that ends a compound early: "Packages"- und.
constexpr std::string_view kGermanSuspendingWords[] = {"und", "oder", "bis", "bzw.", "sowie"};
constexpr std::string_view kDutchSuspendingWords[] = {"en", "of", "tot"};

// Finnish case endings that a colon joins to an abbreviation or a number.
constexpr std::string_view kFinnishColonEndings[] = {
    "n", "a", "ä", "ta", "tä", "na", "nä", "t", "in", "iin", "aan", "ään", "een", "hen", "den", "ssa", "ssä",
    "sta", "stä", "lla", "llä", "lta", "ltä", "lle", "ksi", "ja", "jä", "ineen", "tta", "ttä", "st", "ss", "ll"};
// Swedish endings after a colon: EU:s, CD:n, USA:s.
constexpr std::string_view kSwedishColonEndings[] = {"s", "n", "en", "et", "ar", "er", "na", "ns", "ens", "ets"};

// Catalan and Irish elided words.
constexpr std::string_view kCatalanElisions[] = {"l", "d", "s", "n", "m", "t"};
constexpr std::string_view kIrishElisions[] = {"d", "b", "m"};

// This list takes the place of the generic one, so "l" and "d" are repeated here.
constexpr std::string_view kItalianElisions[] = {"l", "un", "dell", "all", "dall", "nell", "sull", "quell",
                                                 "quest", "c", "d"};
// What a table has unless it sets a list of its own: enough for names such as d'Arc and O'Connor
// in a text of another language.
constexpr std::string_view kGenericElisions[] = {"d", "l", "o"};
// Dutch: zo'n, "such a", is one word.
constexpr std::string_view kDutchElisions[] = {"d", "l", "o", "zo"};
// Italian words that have lost their first syllable: 'na for una.
constexpr std::string_view kItalianProclitics[] = {"na"};
// Names of other languages written in Cyrillic keep their apostrophe:
// Жанна д'Арк, О'Коннор.
constexpr std::string_view kCyrillicElisions[] = {"d", "l", "o", "д", "Д", "о", "О"};

// The pointers refer to constant arrays that live as long as the program, so the result can be
// copied freely. With quotes left null and quote_count zero, QuoteSlot goes straight to the
// generic forms.
LanguageRules Generic() {
  LanguageRules r;
  r.info = {"", "", "", "", ""};
  r.elisions = kGenericElisions;
  r.elision_count = Count(kGenericElisions);
  return r;
}

// The order of the add calls is the order in which LanguagesWithRules offers the languages. Codes
// must differ, since FindLanguage stops at the first match.
std::vector<LanguageRules> MakeTables() {
  std::vector<LanguageRules> tables;
  // The reference that add returns points into the vector, and the next push_back may move the
  // elements. Each block therefore finishes setting its r before add is called again, and its
  // braces keep r from being used later.
  const auto add = [&](LanguageInfo info) -> LanguageRules& {
    // Starting from the generic rules means that a field left alone keeps its generic value, while
    // a list assigned afterwards replaces the generic list and does not extend it.
    LanguageRules r = Generic();
    r.info = info;
    tables.push_back(r);
    return tables.back();
  };
  {
    LanguageRules& r = add({"fr", "French",
                            "a space before ; : ! ? and inside « », elisions joined (l’homme, qu'il), "
                            "manual references joined",
                            "l ’ option « -v » : voir mount ( 8 ) .", "l’option « -v » : voir mount(8)."});
    // These forms are looked up before the generic ones: « is found in slot 0 as kOpensSpaced, so
    // its generic role kOpens is not reached. A mark missing here, such as “, falls through to the
    // generic forms, in slot 8 + 1 = 9.
    r.quotes = kFrenchQuotes;
    r.quote_count = Count(kFrenchQuotes);
    r.elisions = kFrenchElisions;
    r.elision_count = Count(kFrenchElisions);
    r.spaced_high_marks = true;
  }
  {
    LanguageRules& r = add({"de", "German", "„ … “ and » … « quotes, apostrophes inside words (geht's)",
                            "„ Geht &apos; s ? “ , fragte er .", "„Geht's?“, fragte er."});
    r.quotes = kGermanQuotes;
    // A count must not exceed kMaxQuoteForms. The six forms here take slots 0 to 5 and the generic
    // forms start at slot 8; a ninth form would share slot 8 with the generic double quote.
    r.quote_count = Count(kGermanQuotes);
    r.suffixes = kGermanSuffixes;
    r.suffix_count = Count(kGermanSuffixes);
    r.proclitics = kGermanProclitics;
    r.proclitic_count = Count(kGermanProclitics);
    r.suspending_words = kGermanSuspendingWords;
    r.suspending_word_count = Count(kGermanSuspendingWords);
  }
  {
    LanguageRules& r = add({"it", "Italian", "elisions joined (l'opzione), accents written as apostrophes (e')",
                            "l&apos; opzione e &apos; utile .", "l'opzione e' utile."});
    r.elisions = kItalianElisions;
    r.elision_count = Count(kItalianElisions);
    // The elisions above all end in a consonant and this rule concerns words that end in a vowel,
    // so no word of the list answers to both.
    r.accent_apostrophe = true;
    r.proclitics = kItalianProclitics;
    r.proclitic_count = Count(kItalianProclitics);
  }
  // Needs no field of its own: ¿ and ¡ are opening marks for every language, and the generic forms
  // already have « opening and » closing. The entry makes FindLanguage and the list of languages
  // know the code.
  add({"es", "Spanish", "¿ ¡ join what follows, « » without inner spaces",
       "¿ Qué es « su » ?", "¿Qué es «su»?"});
  add({"pt", "Portuguese", "quotes and punctuation joined, manual references joined",
       "Veja &quot; man ( 1 ) &quot; .", "Veja \"man(1)\"."});
  {
    LanguageRules& r = add({"cs", "Czech", "„ … “ quotes, dates with spaces (2. 3. 1900)",
                            "„ Ano “ , řekl 2 . 3 . 1900 .", "„Ano“, řekl 2. 3. 1900."});
    r.quotes = kLowHighQuotes;
    r.quote_count = Count(kLowHighQuotes);
  }
  {
    LanguageRules& r = add({"pl", "Polish", "„ … ” and „ … “ quotes, endings of foreign words (sms'y)",
                            "„ Tak ” , sms &apos; y .", "„Tak”, sms'y."});
    // Only “ changes its role here, from opening to closing. The generic ” closes already, so both
    // „ … ” and „ … “ work.
    r.quotes = kLowHighQuotes;
    r.quote_count = Count(kLowHighQuotes);
    r.apostrophe_inflects = true;
  }
  {
    LanguageRules& r = add({"ru", "Russian", "« » without inner spaces, Latin words kept apart",
                            "« Debian » — это ОС .", "«Debian» — это ОС."});
    // The Cyrillic letters are listed in both cases, the Latin ones in lowercase only.
    r.elisions = kCyrillicElisions;
    r.elision_count = Count(kCyrillicElisions);
  }
  {
    LanguageRules& r = add({"fi", "Finnish", "case endings after a colon (EU:n), ” … ” quotes",
                            "EU : n ” kanta ” .", "EU:n ”kanta”."});
    // ” and » turn from closing marks into kPairs, so the same mark can stand on both sides of a
    // quotation; « keeps its generic role and opens.
    r.quotes = kNordicQuotes;
    r.quote_count = Count(kNordicQuotes);
    r.colon_endings = kFinnishColonEndings;
    r.colon_ending_count = Count(kFinnishColonEndings);
  }
  {
    LanguageRules& r = add({"nl", "Dutch", "apostrophes inside words (auto's, zo'n), the articles 's and 't, “ … ” quotes",
                            "de auto &apos; s van “ Jan ” , &apos; s morgens .", "de auto's van “Jan”, 's morgens."});
    r.elisions = kDutchElisions;
    r.elision_count = Count(kDutchElisions);
    // The sample shows both uses: 's joins auto, but after the comma it stands apart, before
    // morgens.
    r.apostrophe_articles = true;
    r.suspending_words = kDutchSuspendingWords;
    r.suspending_word_count = Count(kDutchSuspendingWords);
  }
  {
    LanguageRules& r = add({"ja", "Japanese", "characters, their marks and numbers beside them joined; "
                            "Latin words keep their spaces",
                            "Debian は 6 年 前 、 Linux で 。", "Debian は 6 年前、 Linux で。"});
    // No other table sets this, and Classify asks for it before it makes a token kCjkMark, so that
    // kind occurs in Japanese alone.
    r.joins_japanese = true;
  }
  add({"ko", "Korean", "words keep their spaces; punctuation joined", "안녕 하세요 , 세계 !",
       "안녕 하세요, 세계!"});
  {
    LanguageRules& r = add({"sv", "Swedish", "case endings after a colon (EU:s), ” … ” quotes",
                            "EU : s ” beslut ” .", "EU:s ”beslut”."});
    r.quotes = kNordicQuotes;
    r.quote_count = Count(kNordicQuotes);
    r.colon_endings = kSwedishColonEndings;
    r.colon_ending_count = Count(kSwedishColonEndings);
  }
  {
    LanguageRules& r = add({"da", "Danish", "» … « and „ … “ quotes", "» Ja « , sagde han .", "»Ja«, sagde han."});
    // Shares the German quotation marks only; the German suffixes, proclitics and suspending words
    // are not taken over.
    r.quotes = kGermanQuotes;
    r.quote_count = Count(kGermanQuotes);
  }
  // These five differ only in their info. Hungarian and Romanian close with ”, which the generic
  // forms supply.
  for (const LanguageInfo& info : {
           LanguageInfo{"sk", "Slovak", "„ … “ quotes", "„ Áno “ , povedal .", "„Áno“, povedal."},
           LanguageInfo{"sl", "Slovenian", "„ … “ quotes", "„ Da “ , je rekel .", "„Da“, je rekel."},
           LanguageInfo{"hr", "Croatian", "„ … “ quotes", "„ Da “ , rekao je .", "„Da“, rekao je."},
           LanguageInfo{"hu", "Hungarian", "„ … ” quotes", "„ Igen ” , mondta .", "„Igen”, mondta."},
           LanguageInfo{"ro", "Romanian", "„ … ” quotes", "„ Da ” , a spus .", "„Da”, a spus."},
       }) {
    LanguageRules& r = add(info);
    r.quotes = kLowHighQuotes;
    r.quote_count = Count(kLowHighQuotes);
  }
  {
    LanguageRules& r = add({"bg", "Bulgarian", "„ … “ quotes, Latin words kept apart", "„ Да “ , каза той .",
                            "„Да“, каза той."});
    r.quotes = kLowHighQuotes;
    r.quote_count = Count(kLowHighQuotes);
    r.elisions = kCyrillicElisions;
    r.elision_count = Count(kCyrillicElisions);
  }
  {
    LanguageRules& r = add({"uk", "Ukrainian", "the apostrophe inside words (м'ясо), « » without inner spaces",
                            "« м &apos; ясо » , п &apos; ять .", "«м'ясо», п'ять."});
    // No quotes are set, so « » keep their generic roles, without inner spaces.
    r.elisions = kCyrillicElisions;
    r.elision_count = Count(kCyrillicElisions);
    r.apostrophe_inflects = true;
  }
  {
    LanguageRules& r = add({"tr", "Turkish", "suffixes after an apostrophe (Ankara'da)",
                            "Ankara &apos; da , İstanbul &apos; un .", "Ankara'da, İstanbul'un."});
    r.apostrophe_inflects = true;
  }
  {
    LanguageRules& r = add({"ca", "Catalan", "elisions joined (l'home, d'aquí), « » without inner spaces",
                            "l &apos; home d &apos; aquí « sí » .", "l'home d'aquí «sí»."});
    r.elisions = kCatalanElisions;
    r.elision_count = Count(kCatalanElisions);
  }
  {
    LanguageRules& r = add({"ga", "Irish", "elisions joined (d'fhéadfadh, b'fhéidir)",
                            "b &apos; fhéidir go d &apos; fhan sé .", "b'fhéidir go d'fhan sé."});
    // Replaces the generic list: "d" stays, while "l" and "o" are no longer in it.
    r.elisions = kIrishElisions;
    r.elision_count = Count(kIrishElisions);
  }
  return tables;
}

// Built once, on the first call, even when several threads make it together. The vector is const
// from then on, so pointers to its elements stay valid.
const std::vector<LanguageRules>& Tables() {
  static const std::vector<LanguageRules> tables = MakeTables();
  return tables;
}

}  // namespace

// Compares bytes and so does not depend on the locale: "fr" passes; "FR", "f" and "pt-BR" do not.
bool IsLanguageCode(std::string_view code) {
  if (code.size() < 2 || code.size() > 3) return false;
  for (const char c : code) {
    if (c < 'a' || c > 'z') return false;
  }
  return true;
}

const LanguageRules* FindLanguage(std::string_view code) {
  for (const LanguageRules& rules : Tables()) {
    // The loop variable must be a reference: this address is returned, and that of a copy would
    // dangle.
    if (rules.info.code == code) return &rules;
  }
  return nullptr;
}

// Kept apart from Tables(), so the generic rules are neither found by code nor listed among the
// languages.
const LanguageRules& GenericRules() {
  static const LanguageRules rules = Generic();
  return rules;
}

// Copies each info once, in table order. The copied views still point at string literals, so they
// remain valid.
const std::vector<LanguageInfo>& LanguagesWithRules() {
  static const std::vector<LanguageInfo> infos = [] {
    std::vector<LanguageInfo> list;
    for (const LanguageRules& rules : Tables()) list.push_back(rules.info);
    return list;
  }();
  return infos;
}

}  // namespace decoder_detokenizer
