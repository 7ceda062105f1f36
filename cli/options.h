// The command line of the detoken filter: its options, in one table that
// both the parser and --help read, and the parsing.
#ifndef DETOKEN_CLI_OPTIONS_H_
#define DETOKEN_CLI_OPTIONS_H_

#include <string>
#include <vector>

#include "registry/registry.h"

namespace detoken_cli {

// What a command line asks for.
struct Options {
  std::string language = "zh";
  std::string style;  // empty: the language's default
  const decoder_detokenizer::PassEntry* pass = nullptr;  // what the registry chose for the two
  bool generic = false;  // the language has no rules of its own
  // With --penn and -u (the capitals the language's, by the registry).
  decoder_detokenizer::PassOptions pass_options;
  std::string dictionary;  // empty: the shipped one
  unsigned threads = 1;    // resolved: 0 became the number of cores
  std::string output;      // empty: standard output
  bool line_buffered = false;
  bool json = false;  // each line a JSON object of its text and its tokens' ranges
  int progress = -1;   // -1: when standard error is a terminal; 0 never; 1 always
  bool quiet = false;  // no notes on standard error
  bool help = false;
  bool version = false;
  bool list_languages = false;
  bool list_subword_forms = false;
  std::vector<std::string> inputs;  // "-" alone when none is given
};

// A usage error: the problem, to be followed by the hint to --help.
struct UsageError {
  std::string problem;
};

// Parses argv (argv[0] is the program) GNU-style: options may follow files;
// "-j8", "-j 8", "--threads=8" and "--threads 8" are the same; short options
// without a value group ("-bq"); "--" ends the options; "-" is a file. The
// single-dash words of other detokenizers' scripts ("-threads 4", "-penn")
// are taken as whole words first. program names the command in messages.
// Throws UsageError.
Options ParseOptions(int argc, char** argv, const std::string& program = "detoken");

// The --help text, naming the program as program.
std::string Usage(const std::string& program);

// The --list-languages text: each style of each language with rules of its
// own, one line each.
std::string LanguageList();

// The --list-subword-forms text: each form --subword takes, one line each.
std::string SubwordFormList();

}  // namespace detoken_cli

#endif  // DETOKEN_CLI_OPTIONS_H_
