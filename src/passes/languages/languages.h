// Detokenization of the languages other than Chinese and English: one
// engine over a small table of rules per language, and the generic rules
// for any other language code. Internal to the library; not installed.
#ifndef DETOKEN_LANGUAGES_LANGUAGES_H_
#define DETOKEN_LANGUAGES_LANGUAGES_H_

#include <string>
#include <string_view>
#include <vector>

namespace decoder_detokenizer {

struct LanguageRules;
struct ScanKernels;
class RangeRecord;

// What the doors show of a language with rules of its own.
struct LanguageInfo {
  std::string_view code;  // ISO 639-1 ("fr"), or 639-3 where there is none
  std::string_view name;  // in English: "French"
  std::string_view help;  // one sentence on what its rules do
  std::string_view example_in;
  std::string_view example_out;
};

// Two or three lowercase ASCII letters: the form of an ISO 639-1 or 639-3
// code. Says nothing of whether the code is assigned.
bool IsLanguageCode(std::string_view code);

// The rules of a language that has its own, or nullptr.
const LanguageRules* FindLanguage(std::string_view code);

// The rules for a language without rules of its own.
const LanguageRules& GenericRules();

// The languages with rules of their own, in the order they are offered.
const std::vector<LanguageInfo>& LanguagesWithRules();

// Appends the running text of the line [begin, end) in the language of
// rules to out. The line holds no line end of its own (a CR or LF in it is
// removed); a line that is empty or all spaces, or a markup line, passes
// as it is. The bytes of the range may be rewritten.
void AppendLanguageLine(const LanguageRules& rules, char* begin, char* end, std::string& out,
                        bool clean = false);

// The same with scans, or none for the engine's own loop (the reference
// for the kernels); plain: the line holds no & or @, so no escape to undo.
void AppendLanguageLine(const LanguageRules& rules, char* begin, char* end, std::string& out,
                        const ScanKernels* scans, bool clean = false, bool plain = false,
                        RangeRecord* record = nullptr);

}  // namespace decoder_detokenizer

#endif  // DETOKEN_LANGUAGES_LANGUAGES_H_
