// A minimal plug-in host: loads the library, creates one instance and runs
// one job per line of standard input, writing each result to standard output.
// A line "!reload" reloads the dictionary instead.
//
//   detoken_host LIBRARY CONFIG < lines
#include <cstdio>
#include <iostream>
#include <string>

#include "plugin/host/plugin_api.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: detoken_host LIBRARY CONFIG < lines\n";
    return 2;
  }
  detoken_host::PluginApi api;
  if (!api.Load(argv[1])) {
    std::cerr << "detoken_host: " << api.error() << "\n";
    return 2;
  }
  std::cout << *api.lib_info << "\n";
  void* handle = api.init(argv[2]);
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line == "!reload") {
      std::cout << "reload " << api.reload(handle) << "\n";
      continue;
    }
    char* result = api.do_job(handle, line.c_str(), line.c_str(), 0, 1, "");
    std::cout << result << "\n";
    delete[] result;
  }
  api.destroy(handle);
  return 0;
}
