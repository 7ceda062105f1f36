// The English style of the common tokenizers (DetokenizerEnOriginal): its
// rules, one table per family, and its figures on the real corpus.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "detoken/detokenizer.h"
#include "passes/english_original.h"
#include "steps/token_ranges.h"
#include "support/test_support.h"

namespace {

using decoder_detokenizer::Detokenizer;
using decoder_detokenizer::TextRange;
using detoken_testing::CorpusLines;
using Cases = std::vector<std::pair<std::string, std::string>>;

std::string Original(const std::string& input) {
  std::string output = "stale";
  EXPECT_EQ(Detokenizer().DetokenizerEnOriginal(input, output), 1);
  return output;
}

void ExpectAll(const Cases& cases) {
  for (const auto& [input, expected] : cases) EXPECT_EQ(Original(input), expected) << input;
}

TEST(EnglishOriginal, UndoesEachEscapeOnce) {
  ExpectAll({
      {"AT&amp;T", "AT&T"},
      {"&amp;quot; is how you write &quot;", "&quot; is how you write\""},  // one level, as escaped
      {"&amp;amp;", "&amp;"},
      {"a &lt; b &gt; c", "a < b > c"},
      {"x &#124; y", "x | y"},
      {"x &bar; y", "x | y"},
      {"&#91; 1 &#93; and &bra; 2 &ket;", "[1] and [2]"},
      {"well @-@ known", "well-known"},
      {"a @-@ @-@ b", "a-@-@ b"},  // the space the second needs was taken by the first
      {"x &AMP; y &#38; z &", "x &AMP; y &#38; z &"},
  });
}

TEST(EnglishOriginal, KeepsSpacedDashesAndJoinsHyphensAndSlashes) {
  ExpectAll({
      {"government -- especially", "government -- especially"},
      {"10 - 20", "10 - 20"},
      {"a --- b", "a --- b"},
      {"state @-@ of @-@ the @-@ art", "state-of-the-art"},
      {"people \u2014 devastating", "people\u2014devastating"},
      {"and / or , HIV / AIDS", "and/or, HIV/AIDS"},
      {"Brussels \xEF\xBF\xBD based", "Brussels\xEF\xBF\xBD" "based"},  // a character lost in a word
  });
}

TEST(EnglishOriginal, AttachesCurrencyUnitsAndPunctuation) {
  ExpectAll({
      {"$ 5 , \u20AC 76 , \u00A3 3 and \u00A5 100", "$5, \u20AC76, \u00A33 and \u00A5100"},
      {"from US $ 12 billion", "from US$12 billion"},
      {"50 % of 30 \u00B0 , 0.5 \u2030", "50% of 30\u00B0, 0.5\u2030"},
      {"5 km away", "5 km away"},
      {"What ?! Yes : no ; maybe .", "What?! Yes: no; maybe."},
      {"wait ... and \u2026 then", "wait... and\u2026 then"},
      {"( see above ) [ 1 ] { x }", "(see above) [1] {x}"},
      {"R &amp; D , AT &amp; T", "R&D, AT&T"},
      {"Angeloni &amp; L.Schuknecht", "Angeloni & L.Schuknecht"},
  });
}

TEST(EnglishOriginal, PairsQuotationMarksWithinTheLine) {
  ExpectAll({
      {"He said , &quot; I &apos;m here . &quot;", "He said, \"I'm here.\""},
      {"an ambitious &quot; nation-building &quot; project", "an ambitious \"nation-building\" project"},
      // '' is two apostrophe tokens; `` stays on its word.
      {"``defined benefits &apos; &apos; systems", "``defined benefits'' systems"},
      {"far from ``clean . &apos; &apos;", "far from ``clean.''"},
      {"`` crisis '' here", "``crisis'' here"},
      // A quote with nothing but closing punctuation after it closes: it
      // was opened on an earlier line.
      {"less important . &quot;", "less important.\""},
      {"&quot; , he said", "\", he said"},
      {"&apos; Yes , &apos; she said", "'Yes,' she said"},
      {"known as \u2018 Recamp &apos; )", "known as \u2018Recamp')"},
      {"This `country &apos; has", "This `country' has"},
      {"The \u2018 new \u2019 IMF , \u201C so \u201D", "The \u2018new\u2019 IMF, \u201Cso\u201D"},
      {"he said &quot;", "he said\""},
  });
}

TEST(EnglishOriginal, JoinsContractionsPossessivesAndElisions) {
  ExpectAll({
      {"it &apos;s , they &apos;re , we &apos;ll , I &apos;d", "it's, they're, we'll, I'd"},
      {"do n&apos;t , CA N&apos;T", "don't, CAN'T"},
      {"Pakistan &apos;s army , the 90 &apos;s", "Pakistan's army, the 90's"},
      {"the boys &apos; toys", "the boys' toys"},
      {"raison d &apos;être , l &apos;homme , coup d &apos;état", "raison d'être, l'homme, coup d'état"},
      {"&apos;s at the start", "'s at the start"},
  });
}

TEST(EnglishOriginal, RejoinsChineseAndJapaneseCharacters) {
  ExpectAll({
      {"\u65E5 \u672C", "\u65E5\u672C"},
      {"in \u6771 \u4EAC today", "in \u6771\u4EAC today"},
      {"\u4E2D \u6587 \u3002 ok", "\u4E2D\u6587\u3002 ok"},
      {"\u3072 \u3089 \u304C \u306A", "\u3072\u3089\u304C\u306A"},
      {"\uD55C\uAD6D \uC0AC\uB78C", "\uD55C\uAD6D \uC0AC\uB78C"},  // Korean puts spaces between words
  });
}

TEST(EnglishOriginal, PassesBlankAndMarkupLinesAndCleansLineBreaks) {
  ExpectAll({
      {"", ""},
      {"   ", "   "},
      {"<seg id=1>", "<seg id=1>"},
      {"\r\n", ""},
      {"  a , b  \r", "a, b"},
      {"a\tb , c", "a\tb, c"},
      {"\xff\xfe , \xc3", "\xff\xfe, \xc3"},
      {std::string("x\0y , z", 7), std::string("x\0y, z", 6)},
  });
  std::string same = "it &apos;s";
  Detokenizer().DetokenizerEnOriginal(same, same);
  EXPECT_EQ(same, "it's");
}

TEST(EnglishOriginal, KeepsApostrophesThatStandForLeftOutLetters) {
  ExpectAll({
      // Letters left out at the start of a word, or a year's century.
      {"give &apos; em a date , not &apos; em both", "give 'em a date, not 'em both"},
      {"&quot; &apos; Tis true , &apos; tis pity &quot;", "\"'Tis true, 'tis pity\""},
      {"&apos; Twas late , &apos; cause it &apos;s late , shot &apos; round the world",
       "'Twas late, 'cause it's late, shot 'round the world"},
      {"the &apos; 88 convention , Bryce Nesbitt &apos; 84 , the &apos; 90s", "the '88 convention, Bryce Nesbitt '84, the '90s"},
      // Letters left out at the end: a dropped g, ol', th'.
      {"lookin &apos; for it , talkin &apos; and talkin &apos; .", "lookin' for it, talkin' and talkin'."},
      {"in th &apos; mornin &apos; , ol &apos; Sis", "in th' mornin', ol' Sis"},
      // Not so for whole words that end alike, nor inside a quotation.
      {"in &apos; Life &apos; magazine", "in 'Life' magazine"},
      {"certain &apos; facts &apos; , the Kremlin &apos; reset &apos;", "certain 'facts', the Kremlin 'reset'"},
      {"the \u2018 Orange &apos; cause by", "the \u2018Orange' cause by"},
      {"&apos; we were goin &apos; home", "'we were goin' home"},
  });
}

TEST(EnglishOriginal, TellsFeetAndInchesFromQuotationMarks) {
  ExpectAll({
      {"a 6 &apos; car into a 5 &apos; space", "a 6' car into a 5' space"},
      {"he is 7 &apos; 6 &quot; tall", "he is 7' 6\" tall"},
      // A quotation after a number stays one.
      {"Linux has 7 &apos; runlevels &apos; :", "Linux has 7 'runlevels':"},
      {"defected in 1976 &quot; Defense Electronics &quot; , Vol 20", "defected in 1976 \"Defense Electronics\", Vol 20"},
      {"in 1999 &apos; The Times &apos; said", "in 1999 'The Times' said"},
  });
}

TEST(EnglishOriginal, OpensAQuotationAfterAWordInSThatTakesNoPossessive) {
  ExpectAll({
      {"known as &apos; standards &apos; ?", "known as 'standards'?"},
      {"his salary as &apos; unearned income . &apos;", "his salary as 'unearned income.'"},
      {"Exxon &apos;s &apos; Universe of Energy &apos; tends", "Exxon's 'Universe of Energy' tends"},
      {"he says &apos; no &apos; , this &apos; one &apos;", "he says 'no', this 'one'"},
      // Plurals still take the possessive.
      {"the boys &apos; toys , Roberts &apos; claim", "the boys' toys, Roberts' claim"},
  });
}

TEST(EnglishOriginal, PairsStarsAroundEmphasisAndLeavesOtherStarsApart) {
  ExpectAll({
      {"Science * has * taught us", "Science *has* taught us"},
      {"the * why ? * of it", "the *why?* of it"},
      {"the * first * sin . * This alone is morality . *", "the *first* sin. *This alone is morality.*"},
      {"it took * years * to clarify )", "it took *years* to clarify)"},
      // Bullets, a star as a word, stars with no emphasis between them.
      {"* The toaster manufacturer , for failure", "* The toaster manufacturer, for failure"},
      {": * Eight snippets that say &quot; WARNING &quot; * A plastic packet",
       ": * Eight snippets that say \"WARNING\" * A plastic packet"},
      {"typed &quot; rm -i * &quot; to", "typed \"rm -i *\" to"},
      {"2 * 3 = 6", "2 * 3 = 6"},
  });
}

TEST(EnglishOriginal, UnderlinesTitlesAndKeepsBlanksWhole) {
  ExpectAll({
      {"-- William Gibson , _ Count Zero _", "-- William Gibson, _Count Zero_"},
      {"the piece _ Cheap Imitation _ -- and then", "the piece _Cheap Imitation_ -- and then"},
      {"I saw _ Lassie _ . It took", "I saw _Lassie_. It took"},
      {"Pynchon , _ Gravity &apos;s Rainbow _", "Pynchon, _Gravity's Rainbow_"},
      // Underscores in place of spaces link a title's words.
      {"-- _ Bored _ of _ the _ Rings _ , a parody", "-- _Bored_of_the_Rings_, a parody"},
      {"Russell , _ Sceptical _ Essays _ , 1928", "Russell, _Sceptical_Essays_, 1928"},
      // A blank cut into single underscores; one underscore inside a name.
      {"Fill in the _ _ _ .", "Fill in the ___."},
      {"_ _ _ _ is the word", "____ is the word"},
      {"set file _ name here", "set file_name here"},
      {"a lone _ .", "a lone _."},
  });
}

TEST(EnglishOriginal, JoinsAddressesNumbersAndReferences) {
  ExpectAll({
      // E-mail addresses: a word before "@", a domain after it.
      {"-- Ed Carp , erc @ unisec.usi.com", "-- Ed Carp, erc@unisec.usi.com"},
      {"( doug @ isishq.FIDONET.ORG )", "(doug@isishq.FIDONET.ORG)"},
      {"meet @ noon , @ home", "meet @ noon, @ home"},
      // "#" before a number.
      {"Albedo # 0 , HISTORY ( # 7 ) : and # 12", "Albedo #0, HISTORY (#7): and #12"},
      {"# define it", "# define it"},
      // A colon between numbers: times and verses.
      {"Proverbs 15 : 1 , at 3 : 15 p.m. , Ezek . 4 : 12-15", "Proverbs 15:1, at 3:15 p.m., Ezek. 4:12-15"},
      {"3 : 1 to screw it in", "3: 1 to screw it in"},  // the number of the line's item
      {"Note : 10 items , in 1990 : a year", "Note: 10 items, in 1990: a year"},
      // Exponents and "about".
      {"10 ^ 12 furlongs , ( ~ 300K ) , press ^ C", "10^12 furlongs, (~300K), press ^ C"},
  });
}

TEST(EnglishOriginal, JoinsShortBracketsToTheirWord) {
  ExpectAll({
      {"the author ( s ) and publisher ( es ) of", "the author(s) and publisher(es) of"},
      {"Section 2.1 ( a ) and 17 ( 8 ) : 49-50 , 3 ( iv )", "Section 2.1(a) and 17(8): 49-50, 3(iv)"},
      {"Lord of the Rings LITE ( tm )", "Lord of the Rings LITE(tm)"},
      // Words, years, letters and abbreviations in brackets keep their space.
      {"the person ( a ) , 86 ( 1922 ) , that ( 1 ) and ( 2 )", "the person (a), 86 (1922), that (1) and (2)"},
      {"Copyright ( C ) 2000 , the Bank ( ECB ) , 255 ( wit )", "Copyright (C) 2000, the Bank (ECB), 255 (wit)"},
  });
}

TEST(EnglishOriginal, BracketsAngleAddressesAndPlaceholders) {
  ExpectAll({
      {"&lt; https : / / www.gnu.org / licenses / &gt; .", "<https://www.gnu.org/licenses/>."},
      {"Copyright ( C ) &lt; year &gt; &lt; name of author &gt;", "Copyright (C) <year> <name of author>"},
      {"&lt; signature of Ty Coon &gt; , 1 April 1989", "<signature of Ty Coon>, 1 April 1989"},
      // Comparisons keep their spaces.
      {"a &lt; b &gt; c , and x &lt; 5", "a < b > c, and x < 5"},
      {"if count &lt; limit then", "if count < limit then"},
      {"&gt; quoted mail", "> quoted mail"},
  });
}

TEST(EnglishOriginal, JoinsTheMarksOfAWebAddress) {
  ExpectAll({
      {"http : / / www.cantrip.org / nobugs.html", "http://www.cantrip.org/nobugs.html"},
      {"see http : / / x.org / a ? b = c &amp; d = e for more", "see http://x.org/a?b=c&d=e for more"},
      {"at ftp : / / ftp.sunet.se / pub ? Yes", "at ftp://ftp.sunet.se/pub? Yes"},
  });
}

TEST(EnglishOriginal, SpacesEllipsesAsTheyAreMostOftenWritten) {
  ExpectAll({
      // After a word, against it and spaced from what follows.
      {"the end ... and ... then .", "the end... and... then."},
      {"a good ... &quot;", "a good...\""},
      // Leading into a quotation or a bracket; at a line's start, apart.
      {"&quot; ... proper attention &quot;", "\"...proper attention\""},
      {"&#91; ... and a nonsequitur &#93;", "[...and a nonsequitur]"},
      {"leader . &quot; ... stupid creatures", "leader. \"...stupid creatures"},
      {"... when fits", "... when fits"},
      // Dots the tokenizer found apart were apart.
      {"a crime . . . .", "a crime. . . ."},
      {"of man . ... God", "of man. ... God"},
      {"only .... It is", "only.... It is"},
  });
}

TEST(EnglishOriginal, RestoresBracketedCapitalsAndQuotationsBegunEarlier) {
  ExpectAll({
      {"&#91; L &#93; et us , &#91; T &#93; he end , &#91; sic &#93; here", "[L]et us, [T]he end, [sic] here"},
      {"&#91; A &#93; , &#91; b &#93; Then", "[A], [b] Then"},
      // '. " "': a quotation that began on an earlier line ends, the next opens.
      {"live . &quot; &quot; Oh , no , &quot; says he .", "live.\" \"Oh, no,\" says he."},
  });
}

TEST(EnglishOriginal, GivesEachTokenTheBytesItBecame) {
  const struct {
    std::string input;
    std::string text;
    std::vector<TextRange> ranges;
  } cases[] = {
      // Joins: the spaces the pass dropped or kept are no token's.
      {"a , b", "a, b", {{0, 1}, {1, 2}, {3, 4}}},
      {"  a  ,  b  ", "a, b", {{0, 1}, {1, 2}, {3, 4}}},
      {"$ 5 , US $ 12", "$5, US$12", {{0, 1}, {1, 2}, {2, 3}, {4, 6}, {6, 7}, {7, 9}}},
      {"\xE4\xB8\xAD \xE5\x9B\xBD , Tokyo", "\xE4\xB8\xAD\xE5\x9B\xBD, Tokyo", {{0, 3}, {3, 6}, {6, 7}, {8, 13}}},
      {"https : / / example.com", "https://example.com", {{0, 5}, {5, 6}, {6, 7}, {7, 8}, {8, 19}}},
      // Escapes: each one is the character it stands for.
      {"R &amp; D , AT &amp; T", "R&D, AT&T", {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {5, 7}, {7, 8}, {8, 9}}},
      {"well @-@ known", "well-known", {{0, 4}, {4, 5}, {5, 10}}},
      {"&amp;amp; is", "&amp; is", {{0, 5}, {6, 8}}},
      // Quotes, paired or closing one begun earlier.
      {"He said , &quot; I &apos;m here . &quot;", "He said, \"I'm here.\"",
       {{0, 2}, {3, 7}, {7, 8}, {9, 10}, {10, 11}, {11, 13}, {14, 18}, {18, 19}, {19, 20}}},
      {"&quot; , he said", "\", he said", {{0, 1}, {1, 2}, {3, 5}, {6, 10}}},
      // Marks that take the next tokens in: each token keeps its own byte.
      {"far from ``clean . &apos; &apos;", "far from ``clean.''", {{0, 3}, {4, 8}, {9, 16}, {16, 17}, {17, 18}, {18, 19}}},
      {"a _ _ _ b", "a ___ b", {{0, 1}, {2, 3}, {3, 4}, {4, 5}, {6, 7}}},
      // Line breaks are their token's; blank and markup lines stay as they are.
      {"a\r ,\n b", "a, b", {{0, 1}, {1, 2}, {3, 4}}},
      {"<b>  x &amp; </b>", "<b>  x &amp; </b>", {{0, 3}, {5, 6}, {7, 12}, {13, 17}}},
      {"   ", "   ", {}},
  };
  decoder_detokenizer::RangeRecord record;
  for (const auto& c : cases) {
    std::string line = c.input;
    std::string out = "kept";
    record.Start(&line[0], &line[0] + line.size(), out.size());
    // Given kernels too: with a record the pass leaves them, whose runs
    // would hide the tokens.
    decoder_detokenizer::AppendEnglishOriginalLine(&line[0], &line[0] + line.size(), out,
                                                   decoder_detokenizer::ActiveScans(), false, false, &record);
    std::vector<TextRange> ranges;
    record.Finish(out, ranges);
    EXPECT_EQ(out, "kept" + c.text) << c.input;
    EXPECT_EQ(ranges, c.ranges) << c.input;
  }
}

TEST(EnglishOriginalCorpus, RestoresMoreOriginalLinesThanEitherRuleSetLoses) {
  // Tokenized news commentary against its original, and what the Perl
  // detokenizer writes for it. Of the 100 lines that differ, most hold
  // no-break spaces or a space before punctuation that the tokenized text
  // no longer shows.
  const std::vector<std::string> tok = CorpusLines("en.tok");
  const std::vector<std::string> raw = CorpusLines("en.raw");
  const std::vector<std::string> perl = CorpusLines("en.moses");
  ASSERT_EQ(tok.size(), 5000u);
  ASSERT_EQ(raw.size(), 5000u);
  ASSERT_EQ(perl.size(), 5000u);
  Detokenizer d;
  int same = 0;
  std::vector<std::size_t> lost_to_perl;
  std::vector<std::size_t> lost_to_classic;
  std::string classic;
  for (std::size_t i = 0; i < tok.size(); ++i) {
    const std::string output = Original(tok[i]);
    same += output == raw[i];
    d.DetokenizerEn(tok[i], classic);
    if (output != raw[i] && perl[i] == raw[i]) lost_to_perl.push_back(i);
    if (output != raw[i] && classic == raw[i]) lost_to_classic.push_back(i);
  }
  EXPECT_GE(same, 4860);
  EXPECT_EQ(same, 4900);  // as measured; more is welcome, update it
  EXPECT_TRUE(lost_to_perl.empty()) << lost_to_perl.size() << " lines, the first " << lost_to_perl[0];
  EXPECT_TRUE(lost_to_classic.empty()) << lost_to_classic.size() << " lines, the first " << lost_to_classic[0];
}

// The share of lines of a set restored exactly, and the lines that the
// Perl detokenizer or the classic style restore but this style does not.
struct SetFigures {
  int same = 0;
  std::vector<std::size_t> lost_to_perl;
  std::vector<std::size_t> lost_to_classic;
};

SetFigures Measure(const std::string& set) {
  const std::vector<std::string> tok = CorpusLines(set + ".tok");
  const std::vector<std::string> raw = CorpusLines(set + ".raw");
  const std::vector<std::string> perl = CorpusLines(set + ".moses");
  EXPECT_EQ(tok.size(), raw.size());
  EXPECT_EQ(tok.size(), perl.size());
  Detokenizer d;
  SetFigures figures;
  std::string classic;
  for (std::size_t i = 0; i < tok.size() && i < raw.size() && i < perl.size(); ++i) {
    const std::string output = Original(tok[i]);
    figures.same += output == raw[i];
    d.DetokenizerEn(tok[i], classic);
    if (output != raw[i] && perl[i] == raw[i]) figures.lost_to_perl.push_back(i);
    if (output != raw[i] && classic == raw[i]) figures.lost_to_classic.push_back(i);
  }
  return figures;
}

TEST(EnglishOriginalCorpus, RestoresQuotationsAndLicenceTexts) {
  // Quotations (3995 lines): of the lines that differ, most space an
  // ellipsis or a question mark in a way the tokens no longer show, or nest
  // double quotes that pairing cannot tell apart.
  const SetFigures fortunes = Measure("lang/en-fortunes");
  EXPECT_GE(fortunes.same, 3895);  // 97.5%
  EXPECT_EQ(fortunes.same, 3925);  // as measured; more is welcome, update it
  EXPECT_TRUE(fortunes.lost_to_perl.empty()) << fortunes.lost_to_perl.size() << " lines, the first "
                                             << fortunes.lost_to_perl[0];
  EXPECT_TRUE(fortunes.lost_to_classic.empty()) << fortunes.lost_to_classic.size() << " lines, the first "
                                                << fortunes.lost_to_classic[0];
  // Licence texts (416 lines): the one line left writes "with...Texts".
  const SetFigures licenses = Measure("lang/en-licenses");
  EXPECT_GE(licenses.same, 412);  // 99.0%
  EXPECT_EQ(licenses.same, 415);
  EXPECT_TRUE(licenses.lost_to_perl.empty()) << licenses.lost_to_perl.size() << " lines, the first "
                                             << licenses.lost_to_perl[0];
  EXPECT_TRUE(licenses.lost_to_classic.empty()) << licenses.lost_to_classic.size() << " lines, the first "
                                                << licenses.lost_to_classic[0];
}

}  // namespace
