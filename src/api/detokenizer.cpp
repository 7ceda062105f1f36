// The public line operations, over the passes' byte-range steps.
#include "detoken/detokenizer.h"

#include <cstdint>
#include <cstring>
#include <ctime>
#include <iostream>
#include <stdexcept>
#include <string>

#include "io/file_io.h"
#include "io/progress_report.h"
#include "registry/dictionary.h"
#include "scan/escapes.h"
#include "scan/line_breaks.h"
#include "passes/chinese.h"
#include "passes/english.h"
#include "passes/english_original.h"
#include "registry/registry.h"
#include "scan/text_scan.h"

namespace decoder_detokenizer {

using basic_method::Fail;
using basic_method::kMaxConfigLine;
using basic_method::LineReader;
using basic_method::LineTooLong;

// Reports as it reads and ends the process on a failure, as the plug-in's
// loader must; the rules of a line are the quiet loaders' (ReadDictionaryLine).
int PunctuationMap::LoadPunctuation(const std::string& path) {
  const basic_method::ScopedFd fd(basic_method::OpenInputFd(path));
  if (!fd.valid()) Fail("ERROR: Can not open file \"" + path + "\".\n");
  std::cerr << "Loading Punct File\n"
            << "  >> From File: " << path << "\n"
            << std::flush;
  const std::clock_t start = std::clock();
  // No line may grow without bound: an endless file (a device, say) ends at
  // its first megabyte.
  LineReader reader(fd.get(), 64 << 10, kMaxConfigLine);
  std::uint64_t n = 0;
  // A read error ends the file like its end, keeping what was read.
  for (DictionaryLine line; (line = ReadDictionaryLine(reader, punct_map_, &punct_set_)) != DictionaryLine::kEnd &&
                            line != DictionaryLine::kReadError;) {
    // Once the first line is handled a progress line stands open.
    const char* const open_line = n > 0 ? "\n" : "";
    if (line == DictionaryLine::kTooLong) Fail(open_line + LineTooLong(path, n + 1));
    if (line == DictionaryLine::kNulForm) {
      std::cerr << open_line << NulFormMessage(path, n + 1) << std::flush;
    }
    if (n % 10000 == 0) WriteProgress(n, start, false);
    ++n;
  }
  WriteProgress(n, start, true);
  return 1;
}

using basic_method::RemoveLineBreaks;

bool Detokenizer::isSpaces(const std::string& line) {
  return IsSpaces(line.data(), line.data() + line.size());
}

bool Detokenizer::isDefinedMark(const std::string& line) {
  return IsMarkup(line.data(), line.data() + line.size());
}

int Detokenizer::DetokenizerZh(const PunctuationMap& punctuation, const std::string& input,
                               std::string& output) {
  // Clearing output would clear an input that is the same string.
  if (&input == &output) return DetokenizerZh(punctuation, std::string(input), output);
  output.clear();
  const ZhMarkForms forms(punctuation.punct_map_);
  if (std::memchr(input.data(), '\r', input.size()) == nullptr &&
      std::memchr(input.data(), '\n', input.size()) == nullptr) {  // no copy to clean
    AppendChineseLine(forms, input.data(), input.data() + input.size(), output);
  } else {
    std::string line = input;
    char* begin = &line[0];
    AppendChineseLine(forms, begin, RemoveLineBreaks(begin, begin + line.size()), output);
  }
  return 1;
}

int Detokenizer::DetokenZhStart(const PunctuationMap& punctuation, std::string& text) {
  if (isSpaces(text)) return 1;  // no tokens: left as it is
  std::string result;
  AppendZh(ZhMarkForms(punctuation.punct_map_), text.data(), text.data() + text.size(), result);
  text.swap(result);
  return 1;
}

bool Detokenizer::isLeftDelimiter(const std::string& token) {
  return RunClasses(token) & kLeft;
}

bool Detokenizer::isRightDelimiter(const std::string& token) {
  return RunClasses(token) & kRight;
}

bool Detokenizer::isQuotMarks(const std::string& token) {
  return RunClasses(token) & kQuote;
}

bool Detokenizer::isHyphen(const std::string& token) {
  return RunClasses(token) & kHyphen;
}

bool Detokenizer::isAbbreviation(const std::string& token) {
  return IsAbbreviation(token);
}

bool Detokenizer::isAlphaAndNumber(char c) {
  return IsAsciiLetter(c) || IsAsciiDigit(c);
}

int Detokenizer::ReplaceSpecChars(std::string& text) {
  if (text.empty()) return 1;
  char* begin = &text[0];
  text.resize(static_cast<std::size_t>(ReplaceEscapes(begin, begin + text.size()) - begin));
  return 1;
}

int Detokenizer::DetokenizerEn(const std::string& input, std::string& output) {
  std::string line = input;
  output.clear();
  AppendEnglishLine(&line[0], &line[0] + line.size(), output);
  return 1;
}

int Detokenizer::DetokenizerEnOriginal(const std::string& input, std::string& output) {
  std::string line = input;  // a copy to work in, also when input is output
  output.clear();
  AppendEnglishOriginalLine(&line[0], &line[0] + line.size(), output);
  return 1;
}

int Detokenizer::DetokenizerLang(const std::string& language, const std::string& style,
                                 const std::string& input, std::string& output,
                                 const PunctuationMap* punctuation) {
  return DetokenizerLang(language, style, "", input, output, punctuation);
}

namespace {

// The registry's pass for the line operations' arguments; throws
// std::invalid_argument with the reason there is none.
LinePass PassFor(const std::string& language, const std::string& style, const std::string& subword,
                 const PunctuationMap* punctuation) {
  const PassChoice choice = ChoosePass(language, style);
  if (choice.entry == nullptr) throw std::invalid_argument(choice.error);
  PassOptions options;
  if (!subword.empty()) {
    const SubwordChoice form = ChooseSubwordForm(subword);
    if (form.form == nullptr) throw std::invalid_argument(form.error);
    options.subword = form.form;
  }
  if (NeedsDictionary(*choice.entry, options) && punctuation == nullptr) {
    throw std::invalid_argument("language '" + language + "' needs a punctuation dictionary");
  }
  return MakePass(*choice.entry, punctuation != nullptr ? &punctuation->punct_map_ : nullptr, options);
}

}  // namespace

int Detokenizer::DetokenizerLang(const std::string& language, const std::string& style,
                                 const std::string& subword, const std::string& input,
                                 std::string& output, const PunctuationMap* punctuation) {
  const LinePass pass = PassFor(language, style, subword, punctuation);
  std::string line = input;  // a copy to work in, also when input is output
  output.clear();
  pass.AppendLine(&line[0], &line[0] + line.size(), output);
  return 1;
}

int Detokenizer::DetokenizerLangRanges(const std::string& language, const std::string& style,
                                       const std::string& subword, const std::string& input,
                                       std::string& output,
                                       std::vector<std::pair<std::size_t, std::size_t>>& ranges,
                                       const PunctuationMap* punctuation) {
  const LinePass pass = PassFor(language, style, subword, punctuation);
  std::string line = input;
  output.clear();
  RangeRecord record;
  pass.AppendLineWithRanges(&line[0], &line[0] + line.size(), output, ranges, record);
  return 1;
}

int Detokenizer::DetokenEnStart(std::string& text) {
  if (isSpaces(text)) return 1;  // no tokens: left as it is
  std::string result;
  AppendEn(text.data(), text.data() + text.size(), result);
  text.swap(result);
  return 1;
}

}  // namespace decoder_detokenizer
