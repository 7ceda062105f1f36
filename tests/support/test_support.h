// Helpers for tests that look at files, standard error and exit status.
#ifndef DETOKEN_TESTS_TEST_SUPPORT_H_
#define DETOKEN_TESTS_TEST_SUPPORT_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "detoken/detokenizer.h"

namespace detoken_testing {

// A fresh directory, removed with its content at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // Path of name inside the directory.
  std::string File(const std::string& name) const;
  // Writes content to name inside the directory; returns its path.
  std::string Write(const std::string& name, const std::string& content) const;

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);

struct ChildResult {
  int exit_status = -1;  // -1 unless the child exited normally
  std::string out;       // standard output
  std::string err;       // standard error
};

// Runs body in a forked child that exits with 0 when body returns.
ChildResult RunInChild(const std::function<void()>& body);

// Runs a program with arguments (argv[0] is the program path), with the
// "NAME=VALUE" entries of env added to its environment.
ChildResult RunProgram(const std::vector<std::string>& argv,
                       const std::vector<std::string>& env = {});

// Runs argv under /bin/sh with the shell words of prefix before it, as in
// "ulimit -v 262144;" or "exec 2>&-;": the program runs in the shell's place.
ChildResult RunInShell(const std::string& prefix, const std::vector<std::string>& argv);

// Standard error written while body runs in this process.
std::string StderrOf(const std::function<void()>& body);

// True for a number as an output stream writes a double by default
// (%g: "0.000125", "2.5e-05", "inf", "-nan").
bool IsStreamNumber(std::string_view text);

// Replaces the numbers of every "[Time:T s speed=Ssent/s]" and
// "[time=Ts speed=Ssent/s]" by T and S, after checking that each is a number
// in the stream's default format; a malformed one is left as it is so that
// the comparison fails.
std::string MaskTimes(const std::string& text);

// The six-line banner that __init writes first.
extern const char kPluginBanner[];

// A job record as MaskTimes leaves it.
std::string MaskedRecord(const std::string& input, const std::string& output);

// The parameter file text that names a dictionary and a job log.
std::string ConfigText(const std::string& dictionary, const std::string& log);

// The usual full-width dictionary, as a file text.
std::string FullWidthDictionary();

// The same dictionary, loaded.
decoder_detokenizer::PunctuationMap FullWidthMap();

// Path of a file of the real corpora: in $DETOKEN_CORPORA when it is set,
// else in the directory configured at build time. Throws, with a message
// naming the path tried and DETOKEN_CORPORA, when the file is not there.
std::string CorpusPath(const std::string& name);

// The lines of a corpus file, without their line feeds.
std::vector<std::string> CorpusLines(const std::string& name);

}  // namespace detoken_testing

#endif  // DETOKEN_TESTS_TEST_SUPPORT_H_
