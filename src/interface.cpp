/*
 * Exposes the detokenizer through a C interface built around a handle that holds the dictionary
 * path, the loaded punctuation map and an open log stream. Creating the handle reads a config file
 * into a name-to-value map, takes the dictionary and log paths from it, opens the log and loads
 * the dictionary. Each job then runs one input string through DetokenizerZh, returns a newly
 * allocated C string and reports text and timing to standard error and the log. Reload and destroy
 * work on the same handle, so creation comes first and destruction last.
 */
#include "interface.h"

#include <sys/time.h>

#include <cstdio>
#include <cstring>
#include <iostream>

using basic_method::AppendDouble;
using basic_method::Fail;
using basic_method::BasicMethod;
using decoder_detokenizer::Detokenizer;

namespace {

const char kDictionaryKey[] = "Punct-Mapping-Dict";
const char kLogKey[] = "system-log";

// The text that follows the first occurrence of marker in line up to the next
// double quote; false when the marker is missing or the quote is not closed.
bool QuotedAfter(const std::string& line, const char* marker,
                 std::string& text) {
  const std::size_t found = line.find(marker);
  if (found == std::string::npos) return false;
  // With marker param=" at position 0 of a line starting param="system-log", start is 7, the
  // closing quote is at 17, and the 10 characters between them are the text.
  const std::size_t start = found + std::strlen(marker);
  const std::size_t end = line.find('"', start);
  if (end == std::string::npos) return false;
  text.assign(line, start, end - start);
  return true;
}

}  // namespace

const char* LIB_INFO =
    "PostProcessing Detoken XX2ZH, 2018-05-25, version 1.0, stable version";

int ParseParameterInConfig(std::string path,
                           std::map<std::string, std::string>& params) {
  std::ifstream in;
  if (!basic_method::OpenInputFile(in, path)) {
    Fail("ERROR: Config File does not exist, exit!\n");
  }
  BasicMethod helper;
  std::string line;
  std::string name;
  std::string value;
  while (std::getline(in, line)) {
    helper.ClearIllegalChar(line);
    helper.RmStartSpace(line);
    helper.RmEndSpace(line);
    if (line.empty() || line[0] == '#') continue;
    // Both markers must be present before either quote is looked at.
    if (line.find("param=\"") == std::string::npos ||
        line.find("value=\"") == std::string::npos) {
      continue;
    }
    if (!QuotedAfter(line, "param=\"", name)) continue;
    if (!QuotedAfter(line, "value=\"", value)) continue;
    // Assignment makes the last line of a repeated name win, unlike the dictionary, where the
    // first line of a key wins.
    params[name] = value;
  }
  return 1;
}

int CheckFileInConf(const std::map<std::string, std::string>& params,
                    const std::string& name) {
  return Detokenizer().CheckFileInConf(params, name);
}

int PrintDetokenLogo() {
  // Every banner row is 67 columns wide; the version row, for instance, is 1 + 44 + 13 + 8 + 1.
  // Changing a text means adjusting its padding.
  const std::string rule =
      "####### SMT ####### SMT ####### SMT ####### SMT ####### SMT #######\n";
  const std::string indent(44, ' ');
  std::cerr << rule
            << "# Detokenizer" << std::string(53, ' ') << "#\n"
            << "#" << indent << "Version 0.0.1" << std::string(8, ' ') << "#\n"
            << "#" << indent << "Tembrolax/Vorn corp" << "  #\n"
            << "#" << indent << "detoken-dev@mt.local" << " #\n"
            << rule << std::flush;
  return 1;
}

extern "C" {

DetokenHandle* __init(const char* path) {
  PrintDetokenLogo();
  std::cerr << "Parameters:\n" << std::flush;
  std::cerr << "  config_file_      :  " << path << "\n" << std::flush;

  std::map<std::string, std::string> params;
  ParseParameterInConfig(path, params);

  DetokenHandle* handle = new DetokenHandle;
  CheckFileInConf(params, kDictionaryKey);
  handle->punct_file_ = params[kDictionaryKey];

  const auto log = params.find(kLogKey);
  if (log == params.end()) {
    // The lines below rely on Fail not returning, since log would otherwise be dereferenced at
    // end().
    Fail("[Error] Please add parameter 'system-log' in your config file.\n");
  }
  handle->log_file_ = log->second;
  // Append mode keeps the records of earlier runs.
  handle->log_.open(handle->log_file_, std::ios::out | std::ios::app);
  if (handle->log_.fail()) {
    Fail("ERROR: Please check the log path of \"" + handle->log_file_ +
         "\".\n");
  }
  handle->punctuation_.LoadPunctuation(handle->punct_file_);
  return handle;
}

// The caller owns the returned buffer, which comes from new[] and so needs delete[]. Both handle
// and input must be non-null, and input must end in NUL.
char* __do_job(DetokenHandle* handle, const char* input,
               const char* /*input_again*/, int /*unused_a*/,
               int /*unused_b*/, const char* /*unused_c*/) {
  timeval start;
  gettimeofday(&start, nullptr);
  std::fputs("Detokenizer...", stderr);

  const std::size_t input_length = std::strlen(input);
  const std::string text(input, input_length);
  std::string output;
  Detokenizer detokenizer;
  detokenizer.DetokenizerZh(handle->punctuation_, text, output);
  char* result = new char[output.size() + 1];
  // The extra byte copies the terminating NUL of c_str().
  std::memcpy(result, output.c_str(), output.size() + 1);

  timeval end;
  gettimeofday(&end, nullptr);
  // From 10 s 900000 us to 11 s 100000 us gives (1000000 - 800000) / 1000000 = 0.2 seconds,
  // reported as a speed of 5.
  const double seconds =
      ((static_cast<double>(end.tv_sec) - static_cast<double>(start.tv_sec)) *
           1000000.0 +
       (static_cast<double>(end.tv_usec) - static_cast<double>(start.tv_usec))) /
      1000000.0;

  // The report and the record are the same bytes but for "Done!\n"; each
  // goes out in one write.
  static constexpr std::size_t kDoneLength = 6;
  std::string report;
  // The fixed labels after "Done!\n" take 50 of the 80 bytes, leaving 30 for the two numbers; a
  // longer report would merely reallocate.
  report.reserve(kDoneLength + 80 + input_length + output.size());
  report += "Done!\n[INPUT  ]  ";
  report += text;
  report += "\n[DETOKEN]  ";
  report += output;
  report += "\n[time=";
  AppendDouble(report, seconds);
  report += "s speed=";
  AppendDouble(report, 1.0 / seconds);
  report += "sent/s]   \n\n";
  std::fwrite(report.data(), 1, report.size(), stderr);

  // Flushed at once, so that the record survives a later exit(1) or crash.
  handle->log_.write(report.data() + kDoneLength,
                     static_cast<std::streamsize>(report.size() - kDoneLength));
  handle->log_.flush();
  return result;
}

int __reload(DetokenHandle* handle) {
  std::cerr << "Reload Detokn...\n" << std::flush;
  // Without clearing, old entries would win over changed lines, because loading keeps the first
  // form of a key. The config is not read again, so the dictionary path stays the same.
  handle->punctuation_.punct_map_.clear();
  return handle->punctuation_.LoadPunctuation(handle->punct_file_);
}

// Takes a handle made by __init, which must not be used afterwards. Strings returned by __do_job
// are separate allocations and stay valid.
void __destroy(DetokenHandle* handle) {
  handle->log_.clear();
  handle->log_.close();
  delete handle;
}

}  // extern "C"
