/*
 * Gives tests their temporary files, captured output and expected texts. The ways to run a program
 * are stacked: RunInShell builds a command for RunProgram, which execs it inside RunInChild, where
 * output goes to files in a TempDir that the parent reads after the wait. StderrOf captures in the
 * same manner but within this process, by swapping descriptor 2 and putting it back. The rest
 * masks timings so that records can be compared, and supplies the dictionary and the corpora.
 */
#include "support/test_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace detoken_testing {

TempDir::TempDir() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "detoken-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so it needs a writable buffer, and pattern holds the real
  // path afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // A test may have taken permissions away from the directory, and removal needs them back. The
  // error_code overloads report failures without throwing a filesystem error out of the
  // destructor.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::File(const std::string& name) const {
  return path_ + "/" + name;
}

std::string TempDir::Write(const std::string& name,
                           const std::string& content) const {
  const std::string path = File(name);
  std::ofstream out(path, std::ios::binary);
  out << content;
  if (!out.good()) throw std::runtime_error("cannot write " + path);
  return path;
}

// A file that cannot be opened reads as "", the same as an empty one; FileExists tells the two
// apart.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// stat follows links, so a directory counts as existing and a dangling link does not.
bool FileExists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

namespace {

// A file already there is emptied. The caller owns the descriptor.
int OpenCapture(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  return fd;
}

}  // namespace

ChildResult RunInChild(const std::function<void()>& body) {
  TempDir dir;
  const std::string out_path = dir.File("stdout");
  const std::string err_path = dir.File("stderr");
  // Unflushed stdio output would be copied into the child by fork and written a second time, into
  // the capture.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::dup2(OpenCapture(out_path), 1);
    ::dup2(OpenCapture(err_path), 2);
    body();
    // _Exit neither flushes stdio nor runs destructors. The flush therefore has to come first, and
    // the child's copy of dir does not remove the files the parent is about to read.
    std::fflush(nullptr);
    std::_Exit(0);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) throw std::runtime_error("waitpid failed");
  ChildResult result;
  // A child ended by a signal has no exit code, so exit_status keeps its -1.
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  result.out = ReadFile(out_path);
  result.err = ReadFile(err_path);
  return result;
}

ChildResult RunProgram(const std::vector<std::string>& argv,
                       const std::vector<std::string>& env) {
  return RunInChild([&] {
    // putenv keeps the pointer it is given, so the strings must live until execv; env does. As
    // this runs in the child, the environment of the test itself stays as it was.
    for (const std::string& entry : env) ::putenv(const_cast<char*>(entry.c_str()));
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    // Reached only when execv fails; 127 is the status shells use for a command not found.
    std::_Exit(127);
  });
}

ChildResult RunInShell(const std::string& prefix, const std::vector<std::string>& argv) {
  // The first word after the script becomes $0 and the rest $@, so arguments with spaces or quotes
  // need no escaping. With exec the program replaces the shell, and the status is the program's
  // own.
  std::vector<std::string> shell = {"/bin/sh", "-c", prefix + " exec \"$0\" \"$@\""};
  shell.insert(shell.end(), argv.begin(), argv.end());
  return RunProgram(shell);
}

std::string StderrOf(const std::function<void()>& body) {
  TempDir dir;
  const std::string path = dir.File("stderr");
  // Text buffered earlier belongs to the real standard error and must leave before the swap.
  std::fflush(stderr);
  const int saved = ::dup(2);
  const int fd = OpenCapture(path);
  ::dup2(fd, 2);
  ::close(fd);
  body();
  // Flushed while descriptor 2 still leads to the file, or the tail of the text would miss the
  // capture.
  std::cerr.flush();
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  return ReadFile(path);
}

bool IsStreamNumber(std::string_view text) {
  if (text == "inf" || text == "-inf" || text == "nan" || text == "-nan") return true;
  std::size_t i = 0;
  const auto digits = [&] {
    // Moves the shared position past a run of digits and returns its length, so 0 means that none
    // stood there.
    const std::size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i - start;
  };
  if (i < text.size() && text[i] == '-') ++i;
  if (digits() == 0) return false;
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (digits() == 0) return false;
  }
  if (i < text.size() && text[i] == 'e') {
    ++i;
    // An exponent needs a sign and two or three digits: "2.5e-05" passes, "1e5" does not.
    if (i == text.size() || (text[i] != '+' && text[i] != '-')) return false;
    ++i;
    const std::size_t exponent = digits();
    if (exponent < 2 || exponent > 3) return false;
  }
  return i == text.size();
}

namespace {

// Masks the two numbers of every "<open>T<middle>S<close>" in text.
std::string MaskPair(const std::string& text, const std::string& open, const std::string& middle,
                     const std::string& close) {
  // Text before done is already in result; the rest is still to be copied.
  std::string result;
  std::size_t done = 0;
  for (std::size_t at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
    const std::size_t first = at + open.size();
    const std::size_t mid = text.find(middle, first);
    if (mid == std::string::npos) break;
    const std::size_t second = mid + middle.size();
    const std::size_t end = text.find(close, second);
    if (end == std::string::npos) break;
    // A malformed pair leaves done alone, so its bytes are copied unchanged with the next piece or
    // by the final append.
    if (!IsStreamNumber(std::string_view(text).substr(first, mid - first)) ||
        !IsStreamNumber(std::string_view(text).substr(second, end - second))) {
      continue;
    }
    result.append(text, done, at - done);
    result += open + "T" + middle + "S" + close;
    done = end + close.size();
    // The loop searches from at + 1, so this makes it resume exactly at done.
    at = done - 1;
  }
  result.append(text, done, std::string::npos);
  return result;
}

}  // namespace

std::string MaskTimes(const std::string& text) {
  // The inner call masks the "[Time:" records and the outer one the "[time=" records, whose number
  // has no space before the "s".
  return MaskPair(MaskPair(text, "[Time:", " s speed=", "sent/s]"), "[time=", "s speed=",
                  "sent/s]");
}

const char kPluginBanner[] =
    "####### SMT ####### SMT ####### SMT ####### SMT ####### SMT #######\n"
    "# Detokenizer                                                     #\n"
    "#                                            Version 0.0.1        #\n"
    "#                                            Tembrolax/Vorn corp  #\n"
    "#                                            detoken-dev@mt.local #\n"
    "####### SMT ####### SMT ####### SMT ####### SMT ####### SMT #######\n";

std::string MaskedRecord(const std::string& input, const std::string& output) {
  // The three spaces and the blank line at the end are part of the record and count in a
  // comparison.
  return "[INPUT  ]  " + input + "\n[DETOKEN]  " + output + "\n[time=Ts speed=Ssent/s]   \n\n";
}

std::string ConfigText(const std::string& dictionary, const std::string& log) {
  return "<param=\"Punct-Mapping-Dict\" value=\"" + dictionary + "\" />\n" +
         "<param=\"system-log\" value=\"" + log + "\" />\n";
}

std::string FullWidthDictionary() {
  // Each row is a key and two forms, parted by tabs; the forms differ only for the two quotes.
  return ",\t，\t，\n.\t。\t。\n?\t？\t？\n!\t！\t！\n;\t；\t；\n"
         "(\t（\t（\n)\t）\t）\n\"\t“\t”\n'\t‘\t’\n";
}

decoder_detokenizer::PunctuationMap FullWidthMap() {
  decoder_detokenizer::PunctuationMap map;
  const std::string text = FullWidthDictionary();
  // Each row must end in a line feed to be read. For the double quote's row, first and second are
  // its two tabs, giving the key " and the pair “ and ”.
  for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::size_t first = text.find('\t', at);
    const std::size_t second = text.find('\t', first + 1);
    map.punct_map_.emplace(text.substr(at, first - at),
                           std::make_pair(text.substr(first + 1, second - first - 1),
                                          text.substr(second + 1, end - second - 1)));
  }
  return map;
}

std::string CorpusPath(const std::string& name) {
  const char* dir = std::getenv("DETOKEN_CORPORA");
  const std::string path = std::string(dir != nullptr ? dir : DETOKEN_CORPORA) + "/" + name;
  // Checked here because CorpusLines would otherwise read a missing file as one without lines, and
  // a test looping over them would check nothing.
  if (!FileExists(path)) {
    throw std::runtime_error("corpus file " + path +
                             " not found; set DETOKEN_CORPORA to the directory that holds "
                             "the corpora (at run time, or as a CMake cache variable)");
  }
  return path;
}

std::vector<std::string> CorpusLines(const std::string& name) {
  std::ifstream in(CorpusPath(name), std::ios::binary);
  std::vector<std::string> lines;
  // A carriage return stays on its line, and a last line without a line feed is still kept.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace detoken_testing
