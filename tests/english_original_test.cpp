// The English style of the common tokenizers (DetokenizerEnOriginal): its
// rules, one table per family, and its figures on the real corpus.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "detokenizer.h"
#include "test_support.h"

namespace {

using decoder_detokenizer::Detokenizer;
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

}  // namespace
