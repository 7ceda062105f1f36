#include "detokenizer.h"

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <vector>

namespace decoder_detokenizer {

using basic_method::AppendDouble;

namespace {

bool IsAsciiLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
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

// Appends the Chinese running text of the tokens in [begin, end) to out.
void AppendZh(const ZhMarkForms& forms, const char* begin, const char* end,
              std::string& out) {
  int double_quotes = 0;
  int single_quotes = 0;
  bool previous_ends_in_letter = false;
  const char* p = begin;
  while (p != end) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    const char* token = p;
    while (p != end && *p != ' ') ++p;
    const int mark = p - token == 1 ? ZhMarkIndex(*token) : -1;
    if (mark == kDoubleQuote) {
      out += double_quotes++ % 2 == 0 ? forms.First(mark) : forms.Second(mark);
    } else if (mark == kSingleQuote) {
      out += single_quotes++ % 2 == 0 ? forms.First(mark) : forms.Second(mark);
    } else if (mark >= 0) {
      out += forms.First(mark);
    } else {
      if (previous_ends_in_letter && IsAsciiLetter(*token)) out += ' ';
      out.append(token, p);
      previous_ends_in_letter = IsAsciiLetter(p[-1]);
      continue;
    }
    previous_ends_in_letter = false;
  }
}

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

}  // namespace decoder_detokenizer
