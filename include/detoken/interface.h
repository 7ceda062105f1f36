// The plug-in interface: the parameter file, the instance and the C entry
// points that a host finds by name.
//
// Every failure of configuration or files writes one message to standard
// error and ends the process with status 1; no entry point returns an error.
#ifndef DETOKEN_INTERFACE_H_
#define DETOKEN_INTERFACE_H_

#include <fstream>
#include <map>
#include <string>

#include "detokenizer.h"

// One plug-in instance: its dictionary and its job log.
class DETOKEN_API DetokenHandle {
 public:
  decoder_detokenizer::PunctuationMap punctuation_;
  std::string punct_file_;  // the dictionary path given at __init
  std::string log_file_;    // the job log path given at __init
  std::ofstream log_;       // open for appending until __destroy
};

// Reads the "param=\"NAME\" ... value=\"VALUE\"" lines of the file at path
// into params (the last line of a name wins). Ends the process when the file
// cannot be opened. Returns 1.
DETOKEN_API int ParseParameterInConfig(std::string path,
                                       std::map<std::string, std::string>& params);

// Returns 1 when name is in params and its value names a readable file;
// otherwise ends the process.
DETOKEN_API int CheckFileInConf(const std::map<std::string, std::string>& params,
                                const std::string& name);

// Writes the six-line plug-in banner to standard error. Returns 1.
DETOKEN_API int PrintDetokenLogo();

extern "C" {

// The plug-in's description, for the host.
DETOKEN_API extern const char* LIB_INFO;

// Creates an instance from the parameter file at path (never null).
DETOKEN_API DetokenHandle* __init(const char* path);

// Detokenizes input into Chinese running text and records the job. The last
// four arguments are ignored. The caller frees the result with delete[].
DETOKEN_API char* __do_job(DetokenHandle* handle, const char* input,
                           const char* input_again, int unused_a, int unused_b,
                           const char* unused_c);

// Empties the dictionary and loads its file again. Returns 1.
DETOKEN_API int __reload(DetokenHandle* handle);

// Closes the job log and deletes the instance.
DETOKEN_API void __destroy(DetokenHandle* handle);

}  // extern "C"

#endif  // DETOKEN_INTERFACE_H_
