// The command's --json: each line as a JSON object of its running text and
// where each of its tokens went in it.
#ifndef DETOKEN_CLI_JSON_LINES_H_
#define DETOKEN_CLI_JSON_LINES_H_

#include <cstdint>
#include <string>

#include "registry/registry.h"

namespace detoken_cli {

// Appends to out, for each line of [begin, end) (each ended by a line feed,
// or "\r\n"), the line {"text": TEXT, "ranges": [[START, END], ...]}: its
// running text, and one [START, END) of it for each token of the line, in
// characters (code points), as Python's json.dumps(..., ensure_ascii=False)
// writes such an object (", " and ": " between items, the characters that
// JSON reserves escaped, the others as they are). Bytes of the text that
// are not UTF-8 are written as U+FFFD, one for each ill-formed subpart,
// and counted as one character each. Returns the number of lines.
std::uint64_t AppendJsonLines(const decoder_detokenizer::LinePass& pass, char* begin, char* end, std::string& out);

}  // namespace detoken_cli

#endif  // DETOKEN_CLI_JSON_LINES_H_
