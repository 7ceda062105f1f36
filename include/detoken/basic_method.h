// Byte-string utilities shared by every stage of the detokenizer.
//
// Texts are byte strings (UTF-8 in practice) and are never decoded: every test
// compares one byte with an ASCII value, so bytes of multi-byte characters
// always pass through unchanged.
#ifndef DETOKEN_BASIC_METHOD_H_
#define DETOKEN_BASIC_METHOD_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Marks the public interface of the library; everything else is compiled
// with hidden visibility.
#define DETOKEN_API __attribute__((visibility("default")))

namespace basic_method {

// Argument of BasicMethod::deleteFileList.
struct DETOKEN_API SystemCommand {
  std::uint64_t reserved_ = 0;  // unused; keeps the layout callers expect
  std::string command_;         // each path is appended to this, quoted
};

// Stateless utility class; the base of the detokenizer classes. Its operations
// never touch the object, so any instance serves.
class DETOKEN_API BasicMethod {
 public:
  // Removes every carriage return and line feed. Returns 1.
  int ClearIllegalChar(std::string& text);
  // Removes the spaces (0x20 only) at the start. Returns 1.
  int RmStartSpace(std::string& text);
  // Removes the spaces (0x20 only) at the end. Returns 1.
  int RmEndSpace(std::string& text);
  // Appends the non-empty runs of bytes between separators to pieces.
  // Returns true when pieces is not empty afterwards (earlier content counts).
  bool Split(const std::string& text, const char& separator,
             std::vector<std::string>& pieces);

  // Replaces every occurrence of from by to, left to right, never searching
  // inserted text again. An empty from leaves text unchanged. Returns 1.
  int Replace_String(std::string& text, const std::string& from,
                     const std::string& to);
  // ASCII a-z to A-Z. Returns 1.
  int toUpper(std::string& text);
  // ASCII A-Z to a-z. Returns 1.
  int ToLower(std::string& text);
  // Trims trailing spaces from text (in place), then returns the number of
  // separator bytes plus 1.
  int Get_Word_Count(std::string& text, char separator);
  // Appends text to out without leading spaces and with each run of spaces
  // shortened to one. Returns 1.
  int RemoveExtraSpace(const std::string& text, std::string& out);
  // Runs command.command_ followed by each shell-quoted path through the
  // shell, reporting each on standard error, then empties paths. Returns 1.
  int deleteFileList(std::vector<std::string>& paths,
                     const SystemCommand& command);
  // Appends the pieces of text between occurrences of separator, keeping empty
  // pieces except before a separator at the very start. An empty separator
  // appends a non-empty text whole. Returns 1.
  int SplitWithStr(const std::string& text, const std::string& separator,
                   std::vector<std::string>& pieces);
  // The one-byte text holding c.
  std::string ConvertCharToString(const char& c);
  // n in decimal.
  std::string intToString(const std::int32_t& n);
  // n in decimal.
  std::string size_tToString(const std::size_t& n);
};

}  // namespace basic_method

#endif  // DETOKEN_BASIC_METHOD_H_
