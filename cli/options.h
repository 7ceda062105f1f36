// The command line of the detoken filter: its options, in one table that
// both the parser and --help read, and the parsing.
#ifndef DETOKEN_CLI_OPTIONS_H_
#define DETOKEN_CLI_OPTIONS_H_

#include <string>
#include <vector>

#include "registry.h"

namespace detoken_cli {

// What a command line asks for.
struct Options {
  std::string language = "zh";
  std::string style;  // empty: the language's default
  const decoder_detokenizer::PassEntry* pass = nullptr;  // what the registry chose for the two
  std::string dictionary;  // empty: the shipped one
  unsigned threads = 1;    // resolved: 0 became the number of cores
  std::string output;      // empty: standard output
  bool line_buffered = false;
  int progress = -1;  // -1: when standard error is a terminal; 0 never; 1 always
  bool help = false;
  bool version = false;
  std::vector<std::string> inputs;  // "-" alone when none is given
};

// A usage error: the problem, to be followed by the hint to --help.
struct UsageError {
  std::string problem;
};

// Parses argv (argv[0] is the program) GNU-style: options may follow files;
// "-j8", "-j 8", "--threads=8" and "--threads 8" are the same; short options
// without a value group ("-bq"); "--" ends the options; "-" is a file.
// Throws UsageError.
Options ParseOptions(int argc, char** argv);

// The --help text, naming the program as program.
std::string Usage(const std::string& program);

}  // namespace detoken_cli

#endif  // DETOKEN_CLI_OPTIONS_H_
