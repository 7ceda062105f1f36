// The Chinese style for text mixed with Latin words (LinePass::ChineseMixed):
// its rules, one table per family, with and without the space between Han
// and Latin runs, and its figures on the real corpora.
#include <gtest/gtest.h>

#include <cstddef>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "detoken/detokenizer.h"
#include "passes/line_pass.h"
#include "support/test_support.h"

namespace {

using decoder_detokenizer::LinePass;
using detoken_testing::CorpusLines;
using detoken_testing::FullWidthMap;
using Cases = std::vector<std::pair<std::string, std::string>>;

std::string Restore(const LinePass& pass, std::string line) {
  std::string output = "stale";
  output.clear();
  pass.AppendLine(&line[0], &line[0] + line.size(), output);
  return output;
}

const LinePass& Mixed() {
  static const LinePass pass = LinePass::ChineseMixed(FullWidthMap().punct_map_, false);
  return pass;
}

const LinePass& Spaced() {
  static const LinePass pass = LinePass::ChineseMixed(FullWidthMap().punct_map_, true);
  return pass;
}

const LinePass& Classic() {
  static const LinePass pass = LinePass::Chinese(FullWidthMap().punct_map_);
  return pass;
}

void ExpectAll(const LinePass& pass, const Cases& cases) {
  for (const auto& [input, expected] : cases) EXPECT_EQ(Restore(pass, input), expected) << input;
}

TEST(ChineseMixed, WritesChineseAsTheChinesePassDoes) {
  for (const std::string line : {"他 说 , \" 好 . \"", "( 这 是 ) 一 ; 二 ! 三 ? 四 .", "\" a \" b \" c", "' x ' y",
                                 "  中 文  ", "<seg id=1>", "   ", "", "中\t文 字", "\xff\xfe , \xc3"}) {
    EXPECT_EQ(Restore(Mixed(), line), Restore(Classic(), line)) << line;
    EXPECT_EQ(Restore(Spaced(), line), Restore(Classic(), line)) << line;
  }
}

TEST(ChineseMixed, KeepsTheSpacesBetweenLatinWords) {
  const Cases cases = {
      {"输入 su -l 命令", "输入su -l命令"},
      {"X Window System 中", "X Window System中"},
      {"netstat -an 和 ls -l", "netstat -an和ls -l"},
      {"Windows 10 和 1.1.6 节", "Windows 10和1.1.6节"},
      {"Esc + c 和 a - b", "Esc + c和a - b"},
      // Closing ASCII marks join the word before; signs alone do not space.
      {"Justin : 你们", "Justin:你们"},
      {"100% 自由 , 问 ..", "100%自由，问.."},
      {"* * *", "***"},
  };
  ExpectAll(Mixed(), cases);
}

TEST(ChineseMixed, SpacesHanAndLatinRunsWhenAsked) {
  const Cases cases = {
      {"在 Debian 这种 规模 的 项目 中 .", "在 Debian 这种规模的项目中。"},
      {"Debian 是 一个 项目", "Debian 是一个项目"},
      {"学 了 C 语言 , 用 K80 和 float", "学了 C 语言，用 K80 和 float"},
      {"Justin : 你们 知道", "Justin: 你们知道"},
      {"100% 自由 的 软件", "100% 自由的软件"},
      {"简写 为 ^D . 或者", "简写为 ^D。或者"},
      // Wide marks take no space: full-width punctuation, quotes, brackets.
      {"例如 , i 为 虚数 , 如 \" vim \" 或 ( 例如 gdm3 )", "例如，i 为虚数，如“vim”或（例如 gdm3）"},
      {"按住 Shift- 键 和 F1 — F6", "按住 Shift-键和 F1—F6"},
      // Chinese punctuation written in ASCII ends no Latin run.
      {"束手无策 ... 只有", "束手无策...只有"},
  };
  ExpectAll(Spaced(), cases);
}

TEST(ChineseMixed, KeepsManualReferencesAndLatinBracketsInAscii) {
  const Cases cases = {
      {"ed ( 1 ) 是 一个 原始 行 编辑器 .", "ed(1)是一个原始行编辑器。"},
      {"配置 sudo ( 8 ) 和 systemd.unit ( 5 ) , ps ( ) 也 是", "配置sudo(8)和systemd.unit(5)，ps()也是"},
      // A section is a digit from 1 and up to four lowercase letters or digits, as
      // the language engine reads it: not 10 or 0, which count something.
      {"见 ls ( 1ssl ) 和 Carp ( 3perl ) , 第 ed ( 10 ) 与 n ( 0 )", "见ls(1ssl)和Carp(3perl)，第ed (10)与n (0)"},
      {"排列 矩阵 P ( Permutation ) .", "排列矩阵P (Permutation)。"},
      {"通用 web ( http ) 代理", "通用web (http)代理"},
      // Chinese inside, or Chinese before: the dictionary's brackets.
      {"公共资源 ( 诸如 缺陷 跟踪 系统 )", "公共资源（诸如缺陷跟踪系统）"},
      {"用户 ( u ) 和 进程间 通信 ( IPC )", "用户（u）和进程间通信（IPC）"},
      {"Debian 自由软件 指导方针 ( DFSG )", "Debian自由软件指导方针（DFSG）"},
      {"NAT ( 网络 地址 转换 ) 的 设置", "NAT（网络地址转换）的设置"},
      // Nested and unmatched brackets.
      {"P ( a ( 1 ) b ) c", "P (a(1) b) c"},
      {"a ) b ( c", "a）b（c"},
  };
  ExpectAll(Mixed(), cases);
  ExpectAll(Spaced(), {{"ed ( 1 ) 是 一个 原始 行 编辑器 .", "ed(1) 是一个原始行编辑器。"},
                       {"排列 矩阵 P ( Permutation ) 的", "排列矩阵 P (Permutation) 的"}});
}

TEST(ChineseMixed, KeepsSectionNumbersCommasAndApostrophesOfLatinRunsInAscii) {
  const Cases cases = {
      {"2.7.3 . 调整 候选 版本", "2.7.3.调整候选版本"},
      {"表 1.12 . MC 中 对 回", "表1.12. MC中对回"},
      {"版本 是 2.6.5 .", "版本是2.6.5。"},  // at the end, a sentence ends
      {"控制台 1 . 然后", "控制台1。然后"},     // one number is no section number
      {"其中 a , b , c 分别 为", "其中a, b, c分别为"},
      {"mtime , ctime , 和 atime", "mtime, ctime，和atime"},
      {"女生 A 和 女生 B , 她们", "女生A和女生B，她们"},
      {"法拉第 定理 ( Faraday ' s Law ) 在", "法拉第定理（Faraday's Law）在"},
      {"it ' s and don ' t", "it's and don't"},
      {"他 说 ' 好 ' 吧", "他说‘好’吧"},
  };
  ExpectAll(Mixed(), cases);
  ExpectAll(Spaced(), {{"2.7.3 . 调整 候选 版本", "2.7.3. 调整候选版本"}});
}

TEST(ChineseMixed, JoinsAddressesPathsAndPrefixedNames) {
  const Cases cases = {
      {"见 http : / / www.debian.org / doc / 网站", "见http://www.debian.org/doc/网站"},
      {"写信 给 user @ example.org 吧", "写信给user@example.org吧"},
      {"编辑 / etc / fstab 文件", "编辑/etc/fstab文件"},
      {"在 $ HOME 和 ~ / .bashrc 里", "在$HOME和~/.bashrc里"},
      {"选项 --prefix = / usr 和 foo_bar", "选项--prefix=/usr和foo_bar"},
      {"和 / 或", "和/或"},
  };
  ExpectAll(Mixed(), cases);
  ExpectAll(Spaced(), {{"编辑 / etc / fstab 文件", "编辑 /etc/fstab 文件"},
                       {"见 http : / / www.debian.org / doc / 网站", "见 http://www.debian.org/doc/ 网站"},
                       {"和 / 或", "和/或"}});
}

TEST(ChineseMixed, WritesQuotedMarksAsThemselves) {
  const Cases cases = {
      {"以 \" . \" 开头 , 按 \" ? \" 即可", "以“.”开头，按“?”即可"},
      {"后缀 \" . so \" 和 \" , \"", "后缀“.so”和“,”"},
      {"\" 好 . \" 他 说", "“好。”他说"},
  };
  ExpectAll(Mixed(), cases);
}

TEST(ChineseMixed, ClosesALastQuoteAfterASentenceEnd) {
  const Cases cases = {
      {"这 是 全 中国 人民 的 能力 . \"", "这是全中国人民的能力。”"},
      {"烦 不 烦 ? \"", "烦不烦？”"},
      {"烦 也 得 算 ! '", "烦也得算！’"},
      {"他 说 。 \"", "他说。”"},
      // Elsewhere quotes pair as in the Chinese pass.
      {"他 说 : \"", "他说:“"},
      {"\" 好 . \"", "“好。”"},
      {"好 . \" 他", "好。“他"},
  };
  ExpectAll(Mixed(), cases);
}

TEST(ChineseMixed, SpacesTheInterpunctOfTitles) {
  const Cases cases = {
      {"《 詩經 ‧ 國風 ‧ 周南 ‧ 關雎 》", "《詩經‧ 國風‧ 周南‧ 關雎》"},
      {"《 史記 ‧ 項羽 本紀 》 ‧ 。", "《史記‧ 項羽本紀》‧。"},
      {"马克思 · 韦伯", "马克思·韦伯"},  // the middle dot of names stays closed
  };
  ExpectAll(Mixed(), cases);
}

TEST(ChineseMixed, HandlesHostileLines) {
  // Many marks, brackets and quotes: dictionary forms grow the output
  // beyond the input; deep brackets past what is tracked take the
  // dictionary's form.
  std::string opens;
  std::string expected;
  for (int i = 0; i < 100; ++i) {
    opens += "a ( ";
    expected += "a（";
  }
  EXPECT_EQ(Restore(Mixed(), opens), expected);
  std::string marks;
  for (int i = 0; i < 1000; ++i) marks += ", . \" ' ( ) ";
  const std::string out = Restore(Mixed(), marks);
  EXPECT_EQ(out, Restore(Classic(), marks));
  EXPECT_EQ(Restore(Mixed(), "( ( ( ) ) ) x"), "（（（）））x");
  EXPECT_EQ(Restore(Mixed(), std::string("a\0b , c", 7)), std::string("a\0b, c", 6));
}

// Lines of a corpus restored exactly by each style, split by whether the
// tokens hold Latin letters or digits.
struct ZhFigures {
  int latin_lines = 0;
  int latin_same = 0;
  int other_same = 0;
  int other_lost = 0;  // other lines the Chinese pass restores and this style does not
};

ZhFigures Measure(const LinePass& pass, const std::string& tok_name, const std::string& ref_name) {
  const std::vector<std::string> tok = CorpusLines(tok_name);
  const std::vector<std::string> ref = CorpusLines(ref_name);
  EXPECT_EQ(tok.size(), ref.size());
  const std::regex latin("[A-Za-z0-9]");
  ZhFigures figures;
  for (std::size_t i = 0; i < tok.size() && i < ref.size(); ++i) {
    const bool same = Restore(pass, tok[i]) == ref[i];
    if (std::regex_search(tok[i], latin)) {
      ++figures.latin_lines;
      figures.latin_same += same;
    } else {
      figures.other_same += same;
      figures.other_lost += !same && Restore(Classic(), tok[i]) == ref[i];
    }
  }
  return figures;
}

TEST(ChineseMixedCorpus, RestoresChineseMixedWithLatinWords) {
  // Classical and modern works with technical prose from Debian (5835
  // lines): the Chinese pass restores 5054 (86.62%), 58 of the 584 lines
  // with Latin letters or digits. Most of the lines still missed space
  // Han and Latin words unevenly or set spaces around quotation marks.
  const ZhFigures spaced = Measure(Spaced(), "lang/zh-fortunes.tok", "lang/zh-fortunes.raw");
  EXPECT_EQ(spaced.latin_lines, 584);
  EXPECT_GE(spaced.latin_same + spaced.other_same, 5485);  // 94%
  EXPECT_GE(spaced.latin_same, 292);                       // 50%
  EXPECT_GE(spaced.other_same, 4996);                      // the Chinese pass
  EXPECT_EQ(spaced.other_lost, 0);
  EXPECT_EQ(spaced.latin_same, 366);  // as measured; more is welcome, update them
  EXPECT_EQ(spaced.other_same, 5212);
  // Without the space: the Latin words of the technical prose run into
  // the Han characters around them, as the Chinese pass writes them.
  const ZhFigures closed = Measure(Mixed(), "lang/zh-fortunes.tok", "lang/zh-fortunes.raw");
  EXPECT_EQ(closed.latin_same, 71);
  EXPECT_EQ(closed.other_same, 5212);
  EXPECT_EQ(closed.other_lost, 0);
}

TEST(ChineseMixedCorpus, RestoresNewsTextAsTheChinesePassDoes) {
  // News without Latin words (5930 lines; the Chinese pass restores
  // 5864): a line's last quote after a sentence end now closes, which
  // restores 18 lines and loses the 9 whose quote the reference moved to
  // the next line's start.
  const ZhFigures figures = Measure(Mixed(), "zh.tok", "zh.ref");
  EXPECT_EQ(figures.latin_same + figures.other_same, 5873);
}

}  // namespace
