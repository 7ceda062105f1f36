// The punctuation dictionary and the detokenizer passes.
//
// The Chinese pass drops token spaces (keeping one only between two Latin
// words), writes each ASCII mark token in its dictionary form and pairs
// quotation marks within the line.
#ifndef DETOKEN_DETOKENIZER_H_
#define DETOKEN_DETOKENIZER_H_

#include <map>
#include <set>
#include <string>
#include <utility>

#include "basic_method.h"

namespace decoder_detokenizer {

// Token text -> (first form, second form). For the quotation marks the first
// form opens and the second closes; other marks use the first form only.
class DETOKEN_API PunctuationMap : public basic_method::BasicMethod {
 public:
  // Adds the three-field lines of the tab-separated file at path (the first
  // line of a key wins), reporting progress on standard error. Ends the
  // process with status 1 when the file cannot be opened. Returns 1.
  int LoadPunctuation(const std::string& path);

  std::map<std::string, std::pair<std::string, std::string>> punct_map_;
  std::set<std::string> punct_set_;  // every key ever loaded; never looked up
};

using ParameterMap = std::map<std::string, std::string>;

class DETOKEN_API Detokenizer : public basic_method::BasicMethod {
 public:
  // True when line is empty or all spaces (0x20).
  bool isSpaces(const std::string& line);
  // True for a markup line: at least 3 bytes, starting "<" and ending ">".
  bool isDefinedMark(const std::string& line);

  // Chinese line operation: output becomes input without CR and LF; blank and
  // markup lines pass as they are, other lines go through DetokenZhStart.
  // Returns 1.
  int DetokenizerZh(const PunctuationMap& punctuation, const std::string& input,
                    std::string& output);
  // The Chinese pass over text, in place. Text without tokens is left as it
  // is. Returns 1.
  int DetokenZhStart(const PunctuationMap& punctuation, std::string& text);

  std::string lang_;
  std::string input_file_;
  std::string output_file_;
};

}  // namespace decoder_detokenizer

#endif  // DETOKEN_DETOKENIZER_H_
