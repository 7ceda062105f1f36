// Drives `detoken -b` as a coprocess, the way a decoder's post-processing
// would: writes one line, waits for its answer, then writes the next. Prints
// the round trips per second.
//
//   lockstep DETOKEN_BINARY CORPUS_FILE [LINES] [-l en]
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

// Loads the corpus, starts the binary with its standard input and output on two pipes, and sends
// it one line at a time, repeating the corpus until the requested count is reached. Only one line
// is ever in flight, so the child must flush each answer or both sides wait forever. The clock
// starts after the fork, so it includes the child's start-up.
int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: lockstep DETOKEN_BINARY CORPUS_FILE [LINES] [LANG]\n");
    return 2;
  }
  const long count = argc > 3 ? std::atol(argv[3]) : 20000;
  const char* lang = argc > 4 ? argv[4] : "zh";
  std::vector<std::string> lines;
  std::ifstream corpus(argv[2]);
  for (std::string line; std::getline(corpus, line);) lines.push_back(line + "\n");
  if (lines.empty()) return 1;

  int to_child[2];
  int from_child[2];
  if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) return 1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(to_child[0], 0);
    ::dup2(from_child[1], 1);
    // The child must not keep its copy of to_child[1], or it would never see the end of its input.
    for (const int fd : {to_child[0], to_child[1], from_child[0], from_child[1]}) ::close(fd);
    ::execl(argv[1], argv[1], "-b", "-l", lang, static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  ::close(to_child[0]);
  ::close(from_child[1]);
  const auto start = std::chrono::steady_clock::now();
  char buffer[1 << 16];
  for (long i = 0; i < count; ++i) {
    const std::string& line = lines[static_cast<std::size_t>(i) % lines.size()];
    if (::write(to_child[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 1;
    for (bool answered = false; !answered;) {
      const ssize_t n = ::read(from_child[0], buffer, sizeof buffer);
      if (n <= 0) return 1;
      // An answer may arrive in several reads; it is complete when the last byte received is a
      // line feed.
      answered = buffer[n - 1] == '\n';
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ::close(to_child[1]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::printf("%ld lines in %.3f s: %.0f lines/s, one at a time\n", count, seconds, count / seconds);
  return 0;
}
