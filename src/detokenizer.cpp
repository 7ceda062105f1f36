#include "detokenizer.h"

#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <string_view>
#include <vector>

namespace decoder_detokenizer {

using basic_method::AppendDouble;

namespace {

bool IsAsciiLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

[[noreturn]] void Fail(const std::string& message) {
  std::cerr << message << std::flush;
  std::exit(1);
}

// Writes "\r  Processed N lines. [Time:T s speed=Ssent/s]   " to standard
// error; the closing form adds the line end and "  Done!".
void WriteProgress(std::uint64_t n, std::clock_t start, bool closing) {
  const double seconds = static_cast<double>(std::clock() - start) / 1000000.0;
  std::string line = "\r  Processed ";
  line += std::to_string(n);
  line += " lines. [Time:";
  AppendDouble(line, seconds);
  line += " s speed=";
  AppendDouble(line, static_cast<double>(n) / seconds);
  line += "sent/s]   ";
  if (closing) line += "\n  Done!\n\n";
  std::cerr.write(line.data(), static_cast<std::streamsize>(line.size()));
  std::cerr.flush();
}

// The nine mark tokens of the Chinese pass, in the order of kZhMarks.
constexpr char kZhMarks[] = {',', '.', '?', '!', ';', '(', ')', '"', '\''};
constexpr int kZhMarkCount = sizeof kZhMarks;
constexpr int kDoubleQuote = 7;
constexpr int kSingleQuote = 8;

int ZhMarkIndex(char c) {
  for (int k = 0; k < kZhMarkCount; ++k) {
    if (kZhMarks[k] == c) return k;
  }
  return -1;
}

// The dictionary forms of the nine marks, looked up once so that tokens need
// no string-keyed lookup. A missing key gives empty forms.
class ZhMarkForms {
 public:
  explicit ZhMarkForms(const PunctuationMap& punctuation) {
    for (int k = 0; k < kZhMarkCount; ++k) {
      const auto it = punctuation.punct_map_.find(std::string(1, kZhMarks[k]));
      forms_[k] = it == punctuation.punct_map_.end() ? &empty_ : &it->second;
    }
  }
  ZhMarkForms(const ZhMarkForms&) = delete;
  ZhMarkForms& operator=(const ZhMarkForms&) = delete;

  const std::string& First(int k) const { return forms_[k]->first; }
  const std::string& Second(int k) const { return forms_[k]->second; }

 private:
  const std::pair<std::string, std::string> empty_;
  const std::pair<std::string, std::string>* forms_[kZhMarkCount];
};

// Calls visit(token) for each maximal run of bytes other than space in
// [begin, end), in order; the same tokens that Split at space gives.
template <typename Visit>
void ForEachToken(const char* begin, const char* end, Visit visit) {
  const char* p = begin;
  while (p != end) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    const char* start = p;
    while (p != end && *p != ' ') ++p;
    visit(std::string_view(start, static_cast<std::size_t>(p - start)));
  }
}

// Appends the Chinese running text of the tokens in [begin, end) to out.
void AppendZh(const ZhMarkForms& forms, const char* begin, const char* end,
              std::string& out) {
  std::uint64_t double_quotes = 0;
  std::uint64_t single_quotes = 0;
  bool previous_ends_in_letter = false;
  ForEachToken(begin, end, [&](std::string_view token) {
    const int mark = token.size() == 1 ? ZhMarkIndex(token[0]) : -1;
    if (mark < 0) {
      if (previous_ends_in_letter && IsAsciiLetter(token.front())) out += ' ';
      out.append(token.data(), token.size());
      previous_ends_in_letter = IsAsciiLetter(token.back());
      return;
    }
    if (mark == kDoubleQuote) {
      out += double_quotes++ % 2 == 0 ? forms.First(mark) : forms.Second(mark);
    } else if (mark == kSingleQuote) {
      out += single_quotes++ % 2 == 0 ? forms.First(mark) : forms.Second(mark);
    } else {
      out += forms.First(mark);
    }
    previous_ends_in_letter = false;
  });
}

// Token classes of the English pass, as bits per byte. The sets are
// disjoint, so a token belongs to at most one run class.
enum : unsigned char { kLeft = 1, kRight = 2, kQuote = 4, kHyphen = 8, kAllRuns = 15 };

constexpr std::array<unsigned char, 256> MakeClassTable() {
  std::array<unsigned char, 256> table{};
  for (const char c : {'$', '(', '[', '{'}) table[static_cast<unsigned char>(c)] = kLeft;
  for (const char c : {'!', '%', ')', ',', '.', ':', ';', '?', '\\', ']', '}'}) {
    table[static_cast<unsigned char>(c)] = kRight;
  }
  table[static_cast<unsigned char>('"')] = kQuote;
  table[static_cast<unsigned char>('\'')] = kQuote;
  table[static_cast<unsigned char>('-')] = kHyphen;
  table[static_cast<unsigned char>('/')] = kHyphen;
  return table;
}

constexpr std::array<unsigned char, 256> kClassTable = MakeClassTable();

// The run classes that every byte of token belongs to (all for the empty one).
unsigned char RunClasses(std::string_view token) {
  unsigned char classes = kAllRuns;
  for (const char c : token) {
    classes &= kClassTable[static_cast<unsigned char>(c)];
    if (classes == 0) break;
  }
  return classes;
}

bool IsAbbreviation(std::string_view token) {
  return token.size() >= 2 && token[0] == '\'' && IsAsciiLetter(token[1]);
}

// Appends the English running text of the tokens in [begin, end) to out.
// The result starts with a space when the first token is placed after the
// separator, and never ends with one.
void AppendEn(const char* begin, const char* end, std::string& out) {
  bool pending_space = true;
  bool has_previous = false;
  char previous_last = 0;
  // Each distinct quotation-mark token pairs on its own; the two usual ones
  // get plain counters, the rest a map.
  std::uint64_t single_quotes = 0;
  std::uint64_t double_quotes = 0;
  std::map<std::string, std::uint64_t, std::less<>> other_quotes;
  const auto append = [&out](std::string_view token, bool space_before) {
    if (space_before) out += ' ';
    out.append(token.data(), token.size());
  };

  ForEachToken(begin, end, [&](std::string_view token) {
    const unsigned char classes = RunClasses(token);
    if (classes & kLeft) {
      append(token, pending_space);
      pending_space = false;
    } else if (classes & kRight) {
      append(token, false);
      pending_space = true;
    } else if (classes & kHyphen) {
      append(token, false);
      pending_space = false;
    } else if (has_previous && IsAbbreviation(token) &&
               (IsAsciiLetter(previous_last) || IsAsciiDigit(previous_last))) {
      append(token, false);
      pending_space = true;
    } else if (classes & kQuote) {
      std::uint64_t* count;
      if (token == "'") {
        count = &single_quotes;
      } else if (token == "\"") {
        count = &double_quotes;
      } else {
        auto it = other_quotes.find(token);
        if (it == other_quotes.end()) it = other_quotes.emplace(std::string(token), 0).first;
        count = &it->second;
      }
      if (*count % 2 == 1) {  // closes
        append(token, false);
        pending_space = true;
        ++*count;
      } else if (token == "'" && has_previous && previous_last == 's') {
        append(token, false);  // a possessive, not counted
        pending_space = true;
      } else {  // opens
        append(token, pending_space);
        pending_space = false;
        ++*count;
      }
    } else {
      append(token, pending_space);
      pending_space = true;
    }
    has_previous = true;
    previous_last = token.back();
  });
}

// True when text at position p starts with the literal word.
bool MatchesAt(const char* text, std::size_t size, std::size_t p, std::string_view word) {
  return size - p >= word.size() && std::memcmp(text + p, word.data(), word.size()) == 0;
}

struct Escape {
  std::string_view sequence;
  char replacement;
};

// The sequences that start with "&", in the order they are replaced; "&amp;"
// comes last and is handled apart.
constexpr Escape kAmpersandEscapes[] = {
    {"&bar;", '|'}, {"&lt;", '<'},    {"&gt;", '>'},    {"&bra;", '['}, {"&ket;", ']'},
    {"&quot;", '"'}, {"&apos;", '\''}, {"&#91;", '['}, {"&#93;", ']'},
};

}  // namespace

int PunctuationMap::LoadPunctuation(const std::string& path) {
  std::ifstream in;
  if (!basic_method::OpenInputFile(in, path)) {
    std::cerr << "ERROR: Can not open file \"" << path << "\".\n"
              << std::flush;
    std::exit(1);
  }
  std::cerr << "Loading Punct File\n"
            << "  >> From File: " << path << "\n"
            << std::flush;
  const std::clock_t start = std::clock();
  std::uint64_t n = 0;
  std::string line;
  std::vector<std::string> fields;
  while (std::getline(in, line)) {
    ClearIllegalChar(line);
    fields.clear();
    Split(line, '\t', fields);
    if (fields.size() == 3) {
      punct_map_.emplace(fields[0], std::make_pair(fields[1], fields[2]));
      punct_set_.insert(fields[0]);
    }
    if (n % 10000 == 0) WriteProgress(n, start, false);
    ++n;
  }
  WriteProgress(n, start, true);
  return 1;
}

bool Detokenizer::isSpaces(const std::string& line) {
  return line.find_first_not_of(' ') == std::string::npos;
}

bool Detokenizer::isDefinedMark(const std::string& line) {
  return line.size() >= 3 && line.front() == '<' && line.back() == '>';
}

int Detokenizer::DetokenizerZh(const PunctuationMap& punctuation,
                               const std::string& input, std::string& output) {
  output = input;
  ClearIllegalChar(output);
  if (isSpaces(output) || isDefinedMark(output)) return 1;
  return DetokenZhStart(punctuation, output);
}

int Detokenizer::DetokenZhStart(const PunctuationMap& punctuation,
                                std::string& text) {
  if (isSpaces(text)) return 1;  // no tokens: left as it is
  std::string result;
  result.reserve(text.size());
  AppendZh(ZhMarkForms(punctuation), text.data(), text.data() + text.size(),
           result);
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
  // One pass gives the same text as replacing each sequence over the whole
  // text in turn: no two sequences can overlap, and no replacement byte can
  // be part of a later sequence, except the "&" of "&amp;", after which a
  // following "amp;" collapses too ("&amp;amp;" gives "&").
  std::size_t r = text.find_first_of(" &");
  if (r == std::string::npos) return 1;
  char* s = &text[0];
  const std::size_t n = text.size();
  std::size_t w = r;  // w <= r throughout: the text only shrinks
  while (r < n) {
    const char c = s[r];
    if (c == ' ' && MatchesAt(s, n, r, " @-@ ")) {
      s[w++] = '-';
      r += 5;
      continue;
    }
    if (c == '&') {
      if (MatchesAt(s, n, r, "&amp;")) {
        s[w++] = '&';
        r += 5;
        while (MatchesAt(s, n, r, "amp;")) r += 4;
        continue;
      }
      bool replaced = false;
      for (const Escape& escape : kAmpersandEscapes) {
        if (MatchesAt(s, n, r, escape.sequence)) {
          s[w++] = escape.replacement;
          r += escape.sequence.size();
          replaced = true;
          break;
        }
      }
      if (replaced) continue;
    }
    s[w++] = c;
    ++r;
  }
  text.resize(w);
  return 1;
}

int Detokenizer::DetokenEnStart(std::string& text) {
  if (isSpaces(text)) return 1;  // no tokens: left as it is
  std::string result;
  result.reserve(text.size() + 1);
  AppendEn(text.data(), text.data() + text.size(), result);
  text.swap(result);
  return 1;
}

namespace {

// The steps of the English line operation, in place; scratch is reused
// between lines.
void DetokenizeEnglishLine(Detokenizer& d, std::string& text, std::string& scratch) {
  d.ClearIllegalChar(text);
  if (d.isSpaces(text) || d.isDefinedMark(text)) return;
  d.ReplaceSpecChars(text);
  if (!d.isSpaces(text)) {
    scratch.clear();
    AppendEn(text.data(), text.data() + text.size(), scratch);
    text.swap(scratch);
  }
  d.RmEndSpace(text);
  d.RmStartSpace(text);
}

// The steps of the Chinese line operation, in place.
void DetokenizeChineseLine(Detokenizer& d, const ZhMarkForms& forms, std::string& text,
                           std::string& scratch) {
  d.ClearIllegalChar(text);
  if (d.isSpaces(text) || d.isDefinedMark(text)) return;
  scratch.clear();
  AppendZh(forms, text.data(), text.data() + text.size(), scratch);
  text.swap(scratch);
}

// True when output names the input file itself: the same path, a hard link
// or a symbolic link. Opening it for writing would empty the input.
bool IsSameFile(const std::string& input, const std::string& output) {
  struct stat in;
  struct stat out;
  return ::stat(input.c_str(), &in) == 0 && S_ISREG(in.st_mode) &&
         ::stat(output.c_str(), &out) == 0 && in.st_dev == out.st_dev &&
         in.st_ino == out.st_ino;
}

// Runs transform over every line of the configured input into the output,
// reporting progress every period lines.
template <typename Transform>
int RunBatch(Detokenizer& d, const ParameterMap& params, std::uint64_t period,
             Transform transform) {
  d.CheckFilesInConf(params);
  d.PrintConfig();
  std::ifstream in;
  if (!basic_method::OpenInputFile(in, d.input_file_)) {
    Fail("ERROR: Can not open file \"" + d.input_file_ + "\".\n");
  }
  std::cerr << "Loading Inputted File\n"
            << "  >> From File: " << d.input_file_ << "\n"
            << std::flush;
  if (IsSameFile(d.input_file_, d.output_file_)) {
    Fail("ERROR: The output file \"" + d.output_file_ + "\" is the input file \"" +
         d.input_file_ + "\"; it would be emptied before it is read.\n");
  }
  std::ofstream out(d.output_file_, std::ios::out | std::ios::trunc | std::ios::binary);
  if (!out.is_open()) Fail("ERROR: Can not open file \"" + d.output_file_ + "\".\n");
  // A progress line has no line end yet once the first line is written.
  const auto write_failed = [&](std::uint64_t lines) {
    Fail((lines > 0 ? "\n" : "") + ("ERROR: Can not write file \"" + d.output_file_ + "\".\n"));
  };

  const std::clock_t start = std::clock();
  std::uint64_t n = 0;
  std::string line;
  while (std::getline(in, line)) {
    transform(line);
    line += '\n';
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
    if (!out) write_failed(n);
    if (n % period == 0) WriteProgress(n, start, false);
    ++n;
  }
  out.close();
  if (out.fail()) write_failed(n);
  WriteProgress(n, start, true);
  return 1;
}

}  // namespace

int Detokenizer::DetokenizerEn(const std::string& input, std::string& output) {
  output = input;
  std::string scratch;
  DetokenizeEnglishLine(*this, output, scratch);
  return 1;
}

int Detokenizer::DetokenizerEn(const ParameterMap& params) {
  std::string scratch;
  return RunBatch(*this, params, 5000,
                  [&](std::string& line) { DetokenizeEnglishLine(*this, line, scratch); });
}

int Detokenizer::DetokenizerZh(const ParameterMap& params, const PunctuationMap& punctuation) {
  const ZhMarkForms forms(punctuation);
  std::string scratch;
  return RunBatch(*this, params, 10000, [&](std::string& line) {
    DetokenizeChineseLine(*this, forms, line, scratch);
  });
}

int Detokenizer::CheckFilesInConf(const ParameterMap& params) {
  const auto lang = params.find("-lang");
  lang_ = lang != params.end() && lang->second == "zh" ? "zh" : "en";
  CheckFileInConf(params, "-input");
  input_file_ = params.at("-input");
  const auto output = params.find("-output");
  output_file_ = output != params.end() ? output->second : input_file_ + ".detoken";
  return 1;
}

int Detokenizer::CheckFileInConf(const ParameterMap& params, const std::string& key) {
  const auto it = params.find(key);
  if (it == params.end()) {
    Fail("ERROR: Please add parameter \"" + key + "\" in your config file.\n");
  }
  std::ifstream in;
  if (!basic_method::OpenInputFile(in, it->second)) {
    Fail("ERROR: Please check the path of \"" + key + "\".\n");
  }
  return 1;
}

int Detokenizer::PrintConfig() {
  std::cerr << "Configuration:\n"
            << "    -lang    :  " << lang_ << "\n"
            << "    -input   :  " << input_file_ << "\n"
            << "    -output  :  " << output_file_ << "\n\n"
            << std::flush;
  return 1;
}

int Detokenizer::PrintDetokenizerLogo() {
  const std::string rule =
      "####### SMT ####### SMT ####### SMT ####### SMT ####### SMT #######\n";
  const std::string indent(45, ' ');
  std::cerr << rule
            << "# Detokenizer for Statistical Machine Translation" << std::string(17, ' ') << "#\n"
            << "#" << indent << "Version 0.0.1" << std::string(7, ' ') << "#\n"
            << "#" << indent << "Tembrolax/Vorn corp #\n"
            << rule << std::flush;
  return 1;
}

}  // namespace decoder_detokenizer
