// The language passes: the codes, the tables' examples, a case table per
// rule family, hostile lines, and the figures on the real prose of each
// language in the corpora.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "passes/languages/languages.h"
#include "steps/token_ranges.h"
#include "support/test_support.h"

namespace {

using decoder_detokenizer::AppendLanguageLine;
using decoder_detokenizer::FindLanguage;
using decoder_detokenizer::GenericRules;
using decoder_detokenizer::IsLanguageCode;
using decoder_detokenizer::LanguageInfo;
using decoder_detokenizer::LanguageRules;
using decoder_detokenizer::LanguagesWithRules;
using decoder_detokenizer::RangeRecord;
using decoder_detokenizer::TextRange;
using detoken_testing::CorpusLines;
using Cases = std::vector<std::pair<std::string, std::string>>;

std::string Detokenize(const LanguageRules& rules, std::string line) {
  std::string out = "kept ";
  AppendLanguageLine(rules, line.data(), line.data() + line.size(), out);
  EXPECT_EQ(out.compare(0, 5, "kept "), 0) << "the pass must append";
  return out.substr(5);
}

const LanguageRules& Rules(const char* code) {
  const LanguageRules* rules = FindLanguage(code);
  if (rules == nullptr) ADD_FAILURE() << "no rules for " << code;
  return rules != nullptr ? *rules : GenericRules();
}

void ExpectAll(const char* code, const Cases& cases) {
  const LanguageRules& rules = code != nullptr ? Rules(code) : GenericRules();
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(Detokenize(rules, input), expected) << (code != nullptr ? code : "generic") << ": " << input;
  }
}

TEST(LanguageCodes, TakeTwoOrThreeLowercaseLetters) {
  for (const char* code : {"fr", "de", "xx", "fil", "haw", "yue"}) EXPECT_TRUE(IsLanguageCode(code)) << code;
  for (const char* code : {"", "f", "FR", "fr-CA", "fr_FR", "abcd", "f1", "é", " fr"}) {
    EXPECT_FALSE(IsLanguageCode(code)) << code;
  }
}

TEST(LanguageCodes, NameTheLanguagesWithRulesOfTheirOwn) {
  for (const char* code : {"fr", "de", "it", "es", "pt", "cs", "pl", "ru", "fi", "nl", "ja", "ko", "sv", "da",
                           "sk", "sl", "hr", "hu", "ro", "bg", "uk", "tr", "ca", "ga"}) {
    const LanguageRules* rules = FindLanguage(code);
    EXPECT_NE(rules, nullptr) << code;
  }
  // English and Chinese are other passes; other codes take the generic rules.
  for (const char* code : {"en", "zh", "xx", "haw", ""}) EXPECT_EQ(FindLanguage(code), nullptr) << code;
  const std::vector<LanguageInfo>& infos = LanguagesWithRules();
  ASSERT_GE(infos.size(), 12u);
  for (const LanguageInfo& info : infos) {
    EXPECT_TRUE(IsLanguageCode(info.code)) << info.code;
    EXPECT_EQ(FindLanguage(info.code) != nullptr, true) << info.code;
    EXPECT_FALSE(info.name.empty()) << info.code;
    EXPECT_FALSE(info.help.empty()) << info.code;
    EXPECT_EQ(std::count_if(infos.begin(), infos.end(), [&](const LanguageInfo& i) { return i.code == info.code; }), 1)
        << info.code;
  }
}

TEST(LanguageCodes, EachExampleGivesItsOutput) {
  for (const LanguageInfo& info : LanguagesWithRules()) {
    EXPECT_EQ(Detokenize(*FindLanguage(info.code), std::string(info.example_in)), info.example_out) << info.code;
  }
}

TEST(Languages, PassBlankAndMarkupLinesAndUndoEscapesOnce) {
  for (const char* code : {"fr", "ja"}) {
    ExpectAll(code, {
                        {"", ""},
                        {"   ", "   "},
                        {"<seg id=1>", "<seg id=1>"},
                        {"\r\n", ""},
                        {"  a , b  \r", "a, b"},
                        {"AT &amp; T", "AT&T"},
                        {"&amp;quot; x", "&quot; x"},
                        {"a &lt; b &gt; c &#91; d &#93; e &#124; f", "a < b > c [d] e | f"},
                        {"well @-@ known", "well-known"},
                        {std::string("x\0y , z", 7), std::string("x\0y, z", 6)},
                        {"\xff\xfe , \xc3", "\xff\xfe, \xc3"},
                        // Overlong forms, which read as the ASCII marks: closing marks, as
                        // to the English original style, whichever the mark.
                        {"a \xc0\xac b \xc0\xbb c \xc0\xba", "a\xc0\xac b\xc0\xbb c\xc0\xba"},
                    });
  }
}

TEST(Languages, GenericRulesJoinPunctuationBracketsAndNames) {
  ExpectAll(nullptr, {
                         {"Hello , world !", "Hello, world!"},
                         {"( see above ) [ 1 ]", "(see above) [1]"},
                         {"see mount ( 8 ) and ld.so ( 8 ) , printf ( 3p )", "see mount(8) and ld.so(8), printf(3p)"},
                         {"call main ( ) now", "call main() now"},
                         {"the group ( 2 ) and SUID ( 4 ) , n ( 0 )", "the group(2) and SUID (4), n (0)"},
                         {"and / or , GNU / Linux", "and/or, GNU/Linux"},
                         {"d&apos; en ‐ tête , non ‑ cassant", "d'en‐tête, non‑cassant"},
                         {"mail user @ host.org , AF _ LOCAL", "mail user@host.org, AF_LOCAL"},
                         {"Aptitude : : UI : : Package", "Aptitude::UI::Package"},
                         {"in C + + or g + + , a + b", "in C++ or g++, a + b"},
                         {"tip # 6 on # debian , # Not", "tip #6 on #debian, # Not"},
                         {"press ^ D or ^ [", "press ^D or ^["},
                         {"at 12 : 30 , ratio 11 : 1", "at 12:30, ratio 11:1"},
                         {"R &amp; D", "R&D"},
                         {"50 % , the % sign", "50%, the % sign"},
                         {"a ( . deb ) file , &quot; . profile &quot;", "a (.deb) file, \".profile\""},
                     });
}

TEST(Languages, GenericPlusSignsInKeysNumbersAndModes) {
  ExpectAll(nullptr, {
                         {"press Ctrl + Alt + F1 or Shift + Q", "press Ctrl+Alt+F1 or Shift+Q"},
                         {"( Control + u ) , Ctrl + Shift + Z", "(Control+u), Ctrl+Shift+Z"},
                         // Keys pressed one after the other, and sums, keep their spaces.
                         {"Esc + c and 2 + 2 , a + b", "Esc + c and 2 + 2, a + b"},
                         {"infinito = 3.4028e + 38 , 3.37E + 27", "infinito = 3.4028e+38, 3.37E+27"},
                         {"chmod u + x and ug + rw , g + s", "chmod u+x and ug+rw, g+s"},
                         {"u + v and x + rw", "u + v and x + rw"},
                     });
}

TEST(Languages, PercentSignsStartConversions) {
  ExpectAll(nullptr, {
                         {"the format &quot; % s &quot; and % 10s , % -5.2f", "the format \"%s\" and %10s, %-5.2f"},
                         {"with % p % V % v and % ld", "with %p %V %v and %ld"},
                         {"write % % for a sign", "write %% for a sign"},
                         // After a number it is a percent sign; before a word, one alone.
                         {"50 % s of it", "50% s of it"},
                         {"the % sign , the % option", "the % sign, the % option"},
                     });
  ExpectAll("fr", {{"à 50 % , « % s »", "à 50 %, « %s »"}});
}

// The terms of a search language (aptitude's): ?name, ?depends(pattern).
TEST(Languages, SearchTermsAfterAQuestionMark) {
  ExpectAll(nullptr, {
                         {"de zoekterm ? depends ( patroon ) zal", "de zoekterm ?depends(patroon) zal"},
                         {"“ ? not ( ? broken ) ” , ( ? installed , ? user-tag ( x ) )",
                          "“?not(?broken)”, (?installed, ?user-tag(x))"},
                         // A question before a lowercase word stays one.
                         {"co to znaczy ? nic , a ( x ) ?", "co to znaczy? nic, a (x)?"},
                         {"Why ? see ( 1 ) now", "Why? see(1) now"},
                     });
}

TEST(Languages, CompoundsAndEndingsAroundBrackets) {
  ExpectAll(nullptr, {
                         // A compound goes on after the bracket that a reference ends.
                         {"der mount ( 8 ) -Befehl , ssh ( 1 ) -Verbindung", "der mount(8)-Befehl, ssh(1)-Verbindung"},
                         {"der [ x ] -Eintrag , ( Linux ) -kompatible", "der [x]-Eintrag, (Linux)-kompatible"},
                         // An option after the brackets is no part of it.
                         {"( sieh ) -f und ( b ) -exec", "(sieh) -f und (b) -exec"},
                         // A word cut at its hyphen goes on after the bracket.
                         {"die Hof- ( Stadt- ) kunst , ( re- ) konfigurieren", "die Hof- (Stadt-)kunst, (re-)konfigurieren"},
                         {"ein SANE- ( Scanner Easy- ) Backend", "ein SANE- (Scanner Easy-) Backend"},
                         // Endings that may be read or not.
                         {"die Datei ( en ) , file ( s ) und Benutzer ( innen )", "die Datei(en), file(s) und Benutzer(innen)"},
                         {"los FICHERO ( s ) , BESTAND ( EN ) , JavaScript ( tm )", "los FICHERO(s), BESTAND(EN), JavaScript(tm)"},
                         // Letters of their own in brackets keep their space.
                         {"lectura ( r ) , escritura ( w ) , file ( S ) , ( s )", "lectura (r), escritura (w), file (S), (s)"},
                     });
}

TEST(Languages, GenericQuotesPairWithinTheLine) {
  ExpectAll(nullptr, {
                         {"he said &quot; yes &quot; .", "he said \"yes\"."},
                         {"the sign &quot; : &quot; and &apos; % &apos;", "the sign \":\" and '%'"},
                         {"less important . &quot;", "less important.\""},
                         {"“ quoted ” and « this »", "“quoted” and «this»"},
                         {"‘ single ’ , it ’ s", "‘single’, it’s"},
                         {"the &apos; GNU &apos; way", "the 'GNU' way"},
                         {"it &apos; s and we &apos; ll", "it's and we'll"},
                         {"in &apos; 96 , O &apos; Connor , d &apos; Arc", "in '96, O'Connor, d'Arc"},
                         // Before a lowercase word, o is a word of its own (Spanish, Portuguese "or").
                         {"&apos; am i &apos; o &apos; mom likes &apos; .", "'am i' o 'mom likes'."},
                         // After a colon or at the start, an apostrophe before a word opens
                         // a quote, even one that a later line closes.
                         {"respondeu : &apos; Clássico é clássico .", "respondeu: 'Clássico é clássico."},
                         {"&apos; Tak , rzekł", "'Tak, rzekł"},
                         {"the &quot; controle &quot; -sectie", "the \"controle\"-sectie"},
                         // Before punctuation a quote opens when its partner follows in the line.
                         {"&quot; Yes . &quot; &quot; ? ? ? &quot;", "\"Yes.\" \"???\""},
                         {"&quot; ? ! &quot; , he said", "\"?!\", he said"},
                         // The opening form written twice for a pair: «word«.
                         {"los « sockets « Internet y « tmpfs « .", "los «sockets« Internet y «tmpfs«."},
                         {"« a » y « b » , “ c “ d", "«a» y «b», “c“ d"},
                     });
}

TEST(Languages, GenericRulesSpaceFacesEllipsesAndKorean) {
  ExpectAll(nullptr, {
                         {"nice ; ) and : - ) or : P", "nice ;) and :-) or :P"},
                         {"Note : ( see )", "Note: (see)"},
                         {"wait ... and … then", "wait... and… then"},
                         {"a , b , …", "a, b, …"},
                         {"... and then", "...and then"},
                         {"one ... ... two", "one... ...two"},
                         // Four dots or more are an ellipsis too, as to the English original style.
                         {"one .... ... two", "one.... ...two"},
                         {"\uD55C\uAD6D \uC0AC\uB78C , \uC88B\uB2E4 !", "\uD55C\uAD6D \uC0AC\uB78C, \uC88B\uB2E4!"},
                         {"\u65E5 \u672C", "\u65E5\u672C"},
                     });
  ExpectAll("ko", {{"\uC548\uB155 \uD558\uC138\uC694 , ( 1 ) \uC138\uACC4 !", "\uC548\uB155 \uD558\uC138\uC694, (1) \uC138\uACC4!"}});
}

TEST(Languages, FrenchSpacesHighMarksAndGuillemetsAndJoinsElisions) {
  ExpectAll("fr", {
                      {"l ’ émulateur d ’ un système", "l’émulateur d’un système"},
                      {"l&apos; option , qu&apos; il , jusqu&apos; à", "l'option, qu'il, jusqu'à"},
                      {"lisible-pour-l&apos; humain", "lisible-pour-l'humain"},
                      {"suivantes : a ; b ! c ?", "suivantes : a ; b ! c ?"},
                      {"le mot « shell » , puis ( « exit » ) .", "le mot « shell », puis (« exit »)."},
                      {"le « % » suit", "le « % » suit"},
                      {"à 12 : 30 , 0,5 %", "à 12:30, 0,5 %"},
                      {"Aptitude : : UI", "Aptitude::UI"},
                      {"voir mount ( 8 ) .", "voir mount(8)."},
                  });
}

TEST(Languages, GermanQuotesAndApostrophes) {
  ExpectAll("de", {
                      {"„ Ja “ , sagte er", "„Ja“, sagte er"},
                      {"» Nein « , sagte sie", "»Nein«, sagte sie"},
                      {"lief &apos; s , freu &apos; n", "lief's, freu'n"},
                      {"hab &apos; ich gedacht", "hab' ich gedacht"},
                      {"so &apos; ne Sache", "so 'ne Sache"},
                      {"„ Debian “ -Pakete", "„Debian“-Pakete"},
                      // A hyphen that ends a compound early, before und or oder.
                      {"die &quot; Packages &quot; - und &quot; Sources &quot; -Dateien",
                       "die \"Packages\"- und \"Sources\"-Dateien"},
                      {"( Stadt ) - oder Hofkunst", "(Stadt)- oder Hofkunst"},
                      // A dash between sentences keeps its spaces.
                      {"&quot; Ja &quot; - sagte er , ( so ) - der", "\"Ja\" - sagte er, (so) - der"},
                  });
  ExpectAll("nl", {{"de “ man ” - en “ info ” -pagina &apos; s", "de “man”- en “info”-pagina's"}});
  ExpectAll(nullptr, {{"the &quot; a &quot; - und", "the \"a\" - und"}});
}

TEST(Languages, ItalianAccentsAndElisions) {
  ExpectAll("it", {
                      {"Ma e &apos; quello l&apos; ufficio", "Ma e' quello l'ufficio"},
                      {"perche &apos; , piu &apos; .", "perche', piu'."},
                      {"dell&apos; universo , all&apos; inizio , un&apos; altra", "dell'universo, all'inizio, un'altra"},
                      {"degli anni &apos; 60", "degli anni '60"},
                      // Two accents in a row are no quoted word; a quoted word is.
                      {"E &apos; piu &apos; facile , e &apos; cosi &apos; .", "E' piu' facile, e' cosi'."},
                      {"c&apos; e &apos; piu &apos; vino", "c'e' piu' vino"},
                      {"rivelare e &apos; un &apos; BREAK &apos; -- tutto", "rivelare e' un 'BREAK' -- tutto"},
                      // po' is cut short, not elided: the next word keeps its space.
                      {"un po &apos; di voi , un po &apos; ancora", "un po' di voi, un po' ancora"},
                      // 'na for una stands before its word, even after a vowel.
                      {"come &apos; na Gran Bretagna", "come 'na Gran Bretagna"},
                  });
}

TEST(Languages, SpanishAndPortugueseMarks) {
  ExpectAll("es", {
                      {"¿ Qué pasa ? ¡ Nada !", "¿Qué pasa? ¡Nada!"},
                      {"¡ ¡ ¡ Viva !", "¡¡¡Viva!"},
                      {"escriba « su -l » , o “ exit ”", "escriba «su -l», o “exit”"},
                  });
  ExpectAll("pt", {
                      {"são 0 &apos; s e 1 &apos; s", "são 0's e 1's"},
                      {"Veja &quot; man ( 1 ) &quot; .", "Veja \"man(1)\"."},
                  });
}

TEST(Languages, CzechPolishAndRussian) {
  ExpectAll("cs", {
                      {"„ Ano “ , řekl .", "„Ano“, řekl."},
                      {"dne 2 . 3 . 1900 .", "dne 2. 3. 1900."},
                  });
  ExpectAll("pl", {
                      {"„ Tak ” , powiedział .", "„Tak”, powiedział."},
                      {"z html &apos; owego formularza , sms &apos; y", "z html'owego formularza, sms'y"},
                      {"wydluzyla ; ) i : P", "wydluzyla ;) i :P"},
                      {"zapytał : - Tak", "zapytał: - Tak"},
                  });
  ExpectAll("ru", {
                      {"« Debian » — это ОС .", "«Debian» — это ОС."},
                      {"Жанна д &apos; Арк , 11 : 1", "Жанна д'Арк, 11:1"},
                      {"... подлинная красота", "...подлинная красота"},
                  });
}

TEST(Languages, FinnishAndSwedishCaseEndingsAfterAColon) {
  ExpectAll("fi", {
                      {"EU : n ja GIMP : ssä , URL : ään", "EU:n ja GIMP:ssä, URL:ään"},
                      {"Välitys : kun , muoto : se", "Välitys: kun, muoto: se"},
                      {"” kanta ” .", "”kanta”."},
                  });
  ExpectAll("sv", {{"EU : s beslut : att", "EU:s beslut: att"}});
}

TEST(Languages, ApostrophesInsideWordsOfUkrainianAndTurkish) {
  ExpectAll("uk", {{"м &apos; ясо і п &apos; ять , &apos; Так &apos;", "м'ясо і п'ять, 'Так'"}});
  ExpectAll("tr", {{"Ankara &apos; da ve İstanbul &apos; un , &apos; Evet &apos;", "Ankara'da ve İstanbul'un, 'Evet'"}});
  // Polish and Turkish endings, not the generic rules: there a quote opens.
  ExpectAll(nullptr, {{"Ankara &apos; da &apos; x", "Ankara 'da' x"}});
}

TEST(Languages, DutchApostrophesAndCompounds) {
  ExpectAll("nl", {
                      {"programma &apos; s en auto &apos; s", "programma's en auto's"},
                      {"de &apos; man &apos; -pagina", "de 'man'-pagina"},
                      {"met &apos; S &apos; uitgevoerd", "met 'S' uitgevoerd"},
                      {"zie dpkg ( 8 ) .", "zie dpkg(8)."},
                      {"zo &apos; n voorbeeld", "zo'n voorbeeld"},
                      {"commando ´ s en GUI ´ s , ´ red ´ .", "commando´s en GUI´s, ´red´."},
                  });
}

// 's and 't as words of their own, against 's as the ending of the word
// before it.
TEST(Languages, DutchArticlesAgainstEndings) {
  ExpectAll("nl", {
                      {"negen uur &apos; s morgens", "negen uur 's morgens"},
                      {"van &apos; s avonds tot &apos; s nachts", "van 's avonds tot 's nachts"},
                      {"&apos; s Morgens , &apos; s morgens", "'s Morgens, 's morgens"},
                      {"in &apos; s-Hertogenbosch en &apos; s-Gravenhage", "in 's-Hertogenbosch en 's-Gravenhage"},
                      {"kun je hem &apos; t best , in &apos; t midden", "kun je hem 't best, in 't midden"},
                      {"&apos; t Is zo", "'t Is zo"},
                      // After a vowel, a capital or a digit, 's is the ending.
                      {"menu &apos; s is , auto &apos; s als", "menu's is, auto's als"},
                      {"in GIMP &apos; s eigen , de 0 &apos; s", "in GIMP's eigen, de 0's"},
                      // Before a word that is no genitive in -s, too.
                      {"photographer &apos; s pocket", "photographer's pocket"},
                      // English n't keeps its word.
                      {"don &apos; t , isn &apos; t", "don't, isn't"},
                  });
  // Other languages keep the ending: English it's, German geht's.
  ExpectAll(nullptr, {{"uur &apos; s morgens", "uur's morgens"}});
  ExpectAll("de", {{"wie geht &apos; s morgens", "wie geht's morgens"}});
}

TEST(Languages, JapaneseJoinsCharactersAndKeepsLatinWordsApart) {
  ExpectAll("ja", {
                      {"しかし 、 Linux の 全 能力 を 利用 する 。", "しかし、 Linux の全能力を利用する。"},
                      {"「 SSH 上 の 方法 」 を 参照", "「SSH 上の方法」を参照"},
                      {"Debian システム で は 6 つ の", "Debian システムでは 6 つの"},
                      {"apt-get ( 8 ) を 使っ て", "apt-get(8) を使って"},
                      {"ベース 名 で ある 、 &quot; us.map.gz &quot; だけ", "ベース名である、\"us.map.gz\" だけ"},
                      {"名前 ( . deb ) を", "名前 (.deb) を"},
                      // A dot after Japanese text starts a name; a sentence ends in 。.
                      {"これ は . fetchmailrc ファイル で", "これは .fetchmailrc ファイルで"},
                      {"拡張 子 . gz 、 . bz2 の", "拡張子 .gz、 .bz2 の"},
                      {"セクション は . SH で 始まる", "セクションは .SH で始まる"},
                      {"Debian . 次", "Debian. 次"},
                      // A quote closes after a Latin word before Japanese text, though the
                      // count says it opens: the line goes on from one opened before it.
                      {"auto &quot; モード で は 、 tty なら &quot; catch &quot; を 用いる 。",
                       "auto\" モードでは、 tty なら \"catch\" を用いる。"},
                      {"-R &quot; オプション を 用いる", "-R\" オプションを用いる"},
                      {"例えば 、 &apos; mailgrunt &apos; を", "例えば、'mailgrunt' を"},
                  });
}

// Lines of one unit repeated, as a fuzzer or a broken decoder writes them:
// every pass must keep to the bytes it was given and count what it should.
// Where each token went: the engine writes every token as it is, so each
// unit is one token whose bytes are its own; what differs from line to line
// is which spaces it kept, joined or written, and what the steps before it
// moved (escapes, line breaks).
TEST(LanguageRanges, EachTokenGetsTheBytesItBecame) {
  struct Case {
    const char* code;  // nullptr: the generic rules
    std::string line;
    std::string text;
    std::vector<TextRange> ranges;
  };
  const std::vector<Case> cases = {
      // Joins: an elision, an ending after an apostrophe, brackets.
      {"fr", "l' homme", "l'homme", {{0, 2}, {2, 7}}},
      {"nl", "auto ' s", "auto's", {{0, 4}, {4, 5}, {5, 6}}},
      {"nl", "' s morgens", "'s morgens", {{0, 1}, {1, 2}, {3, 10}}},
      {nullptr, "file ( s ) .", "file(s).", {{0, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}}},
      // Quotes: paired ones, the German forms, French guillemets that keep
      // their inner spaces (two bytes each).
      {nullptr, "\" a \" b", "\"a\" b", {{0, 1}, {1, 2}, {2, 3}, {4, 5}}},
      {"de", "\xE2\x80\x9E Hallo \xE2\x80\x9C , sagt er", "\xE2\x80\x9EHallo\xE2\x80\x9C, sagt er",
       {{0, 3}, {3, 8}, {8, 11}, {11, 12}, {13, 17}, {18, 20}}},
      {"fr", "\xC2\xAB Bonjour ! \xC2\xBB", "\xC2\xAB Bonjour ! \xC2\xBB", {{0, 2}, {3, 10}, {11, 12}, {13, 15}}},
      // Japanese text meets without spaces; a Latin word in quotes keeps its
      // own bytes.
      {"ja", "\xE3\x81\x93\xE3\x82\x8C \xE3\x81\xAF \xE3\x80\x81 auto \xE3\x80\x82",
       "\xE3\x81\x93\xE3\x82\x8C\xE3\x81\xAF\xE3\x80\x81 auto\xE3\x80\x82", {{0, 6}, {6, 9}, {9, 12}, {13, 17}, {17, 20}}},
      // Escapes: each character goes to the escape it stands for, the hyphen
      // of @-@ to that token; an escape of an escape is its text.
      {"fr", "R &amp; D", "R&D", {{0, 1}, {1, 2}, {2, 3}}},
      {"fr", "well @-@ known", "well-known", {{0, 4}, {4, 5}, {5, 10}}},
      {nullptr, "&quot; x &quot; .", "\"x\".", {{0, 1}, {1, 2}, {2, 3}, {3, 4}}},
      {nullptr, "&amp;amp; x", "&amp; x", {{0, 5}, {6, 7}}},
      // Line breaks: a CR inside a token is no byte of its range; a token of
      // CRs alone writes nothing and stands where the token before it ended.
      {"de", "a ,\r", "a,", {{0, 1}, {1, 2}}},
      {"de", "a \r\r b", "a b", {{0, 1}, {1, 1}, {2, 3}}},
      // Blank and markup lines pass as they are, each token where it stands.
      {"fr", "   ", "   ", {}},
      {"fr", "<seg id=1>", "<seg id=1>", {{0, 4}, {5, 10}}},
      {"ja", "<a  href=x >", "<a  href=x >", {{0, 2}, {4, 10}, {11, 12}}},
  };
  for (const Case& c : cases) {
    const LanguageRules& rules = c.code != nullptr ? Rules(c.code) : GenericRules();
    std::string line = c.line;
    std::string out = "kept ";
    RangeRecord record;
    record.Start(line.data(), line.data() + line.size(), out.size());
    AppendLanguageLine(rules, line.data(), line.data() + line.size(), out, nullptr, false, false, &record);
    std::vector<TextRange> ranges;
    record.Finish(out, ranges);
    const char* const name = c.code != nullptr ? c.code : "generic";
    EXPECT_EQ(out.substr(5), c.text) << name << ": " << c.line;
    EXPECT_EQ(out.substr(5), Detokenize(rules, c.line)) << name << ": " << c.line;
    EXPECT_EQ(ranges, c.ranges) << name << ": " << c.line;
  }
}

TEST(Languages, HostileLinesKeepTheirMarks) {
  struct Hostile {
    const char* code;
    std::string unit;
    char mark;  // the byte each unit leaves once in the output
  };
  const std::vector<Hostile> hostile = {
      {"de", "&apos; ", '\''}, {"it", "e &apos; ", '\''}, {"pl", "&quot; ", '"'},
      {"es", "&apos; : ", ':'}, {"pt", "mount ( 8 ", '('}, {"pl", "; - ", ';'},
      {"fi", "EU : ", ':'},     {"fr", "« ", '\xAB'},        {"ru", "... ", '.'},
  };
  for (const Hostile& h : hostile) {
    std::string line;
    const std::size_t units = 200000;
    for (std::size_t i = 0; i < units; ++i) line += h.unit;
    const std::string out = Detokenize(Rules(h.code), line);
    EXPECT_LE(out.size(), line.size()) << h.code << " " << h.unit;
    const std::size_t per_unit = h.mark == '.' ? 3 : 1;
    EXPECT_EQ(static_cast<std::size_t>(std::count(out.begin(), out.end(), h.mark)), units * per_unit)
        << h.code << " " << h.unit;
  }
}

struct Figures {
  int lines = 0;
  int ours = 0;
  int ours_a = 0;  // on the -a tokenization
  int reference = 0;
  int lost = 0;  // exact in the reference output and not in ours
};

Figures Measure(const char* code) {
  const std::string base = std::string("lang/") + code;
  const std::vector<std::string> raw = CorpusLines(base + ".raw");
  const std::vector<std::string> tok = CorpusLines(base + ".tok");
  const std::vector<std::string> reference = CorpusLines(base + ".moses");
  const bool has_a = std::string(code) != "ja";
  const std::vector<std::string> atok = has_a ? CorpusLines(base + ".a.tok") : tok;
  EXPECT_EQ(tok.size(), raw.size());
  EXPECT_EQ(reference.size(), raw.size());
  EXPECT_EQ(atok.size(), raw.size());
  const LanguageRules& rules = Rules(code);
  Figures f;
  f.lines = static_cast<int>(raw.size());
  for (std::size_t i = 0; i < raw.size() && i < tok.size() && i < reference.size() && i < atok.size(); ++i) {
    const bool ours = Detokenize(rules, tok[i]) == raw[i];
    f.ours += ours;
    f.ours_a += Detokenize(rules, atok[i]) == raw[i];
    f.reference += reference[i] == raw[i];
    f.lost += reference[i] == raw[i] && !ours;
  }
  return f;
}

TEST(LanguagesCorpus, EachLanguageRestoresMoreLinesThanTheReferenceAndLosesFewOfItsOwn) {
  struct Goal {
    const char* code;
    double share;  // of exact lines, in percent
  };
  // Half the distance from the reference output to the bound. Japanese is held at
  // what it measures: half its misses are only a space after 、 before a
  // Latin word, which ja.raw writes 371 times joined and 383 spaced, the
  // same tokens either way (one document joins nearly all, the manual pages
  // mostly not). By the word's first character: capitals 147 joined, 95
  // spaced; digits 49, 22; lowercase 175, 266. Joining before capitals
  // and digits would give 85.1% but lose 80 lines that the reference output
  // has exact (2%, four times the bound); before digits alone, 84.0% and 22
  // lines lost. Numbers beside characters are mostly spaced (つ: 27
  // joined, 72 spaced). A dot after Japanese text starting a name (.gz,
  // .screenrc) gave 17 lines more, a quote read by the side its Latin word
  // stands on 9, a single quote that opens after 、 joined to it 5.
  const Goal goals[] = {{"fr", 78.0}, {"de", 92.8}, {"it", 83.2}, {"es", 94.5}, {"pt", 93.8}, {"cs", 99.2},
                        {"pl", 96.0}, {"ru", 94.9}, {"fi", 93.1}, {"nl", 90.3}, {"ja", 84.4}};
  double sum = 0;
  for (const Goal& goal : goals) {
    const Figures f = Measure(goal.code);
    ASSERT_GT(f.lines, 1000) << goal.code;
    const double share = 100.0 * f.ours / f.lines;
    sum += share;
    EXPECT_GE(share, goal.share) << goal.code << ": " << f.ours << " of " << f.lines;
    EXPECT_GE(f.ours, f.reference) << goal.code;
    EXPECT_LE(f.lost, f.lines / 200) << goal.code << ": lines exact in the reference output and not in ours";
    // The -a tokenization writes hyphens as @-@ and changes nothing else.
    EXPECT_GE(f.ours_a, f.ours - f.lines / 200) << goal.code;
  }
  EXPECT_GE(sum / (sizeof goals / sizeof goals[0]), 94.5);
}

}  // namespace
