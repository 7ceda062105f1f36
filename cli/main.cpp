// detoken: the line filter, as a command.
#include <csignal>

#include "basic_method.h"
#include "file_io.h"
#include "filter.h"

int main(int argc, char** argv) {
  // No file of the run may take a standard stream's number, and a reader
  // that goes away ends the program quietly, as it ends every filter.
  basic_method::OpenStandardDescriptors();
  std::signal(SIGPIPE, SIG_DFL);
  detoken_cli::Setting setting;
  setting.dictionaries = detoken_cli::ShippedDictionaryCandidates(
      detoken_cli::ProgramDirectory(), DETOKEN_INSTALLED_DICTIONARY, DETOKEN_BUILD_DIR,
      DETOKEN_SOURCE_DIR "/conf/punct.dict");
  return detoken_cli::RunFilter(argc, argv, setting);
}
