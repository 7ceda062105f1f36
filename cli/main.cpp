// detoken: the line filter, as a command.
#include <fcntl.h>
#include <sys/resource.h>

#include <cerrno>
#include <csignal>

#include "io/file_io.h"
#include "cli/filter.h"

namespace {

bool IsClosed(int fd) { return ::fcntl(fd, F_GETFD) == -1 && errno == EBADF; }

}  // namespace

int main(int argc, char** argv) {
  // No file of the run may take a standard stream's number, and a reader
  // that goes away ends the program quietly, as it ends every filter. A
  // stream that was closed stays an error to use, though a stand-in holds
  // its number.
  detoken_cli::Setting setting;
  setting.standard_input_closed = IsClosed(0);
  setting.standard_output_closed = IsClosed(1);
  basic_method::OpenStandardDescriptors();
  std::signal(SIGPIPE, SIG_DFL);
  // Every input is open from the start of the run to its turn: allow as
  // many files as the system lets this process have.
  rlimit files;
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
  setting.dictionaries = detoken_cli::ShippedDictionaryCandidates(
      detoken_cli::ProgramDirectory(), DETOKEN_INSTALLED_DICTIONARY, DETOKEN_BUILD_DIR,
      DETOKEN_SOURCE_DIR "/conf/punct.dict");
  return detoken_cli::RunFilter(argc, argv, setting);
}
