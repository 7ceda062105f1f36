// Batch mode: a whole file through a line pass, with the configuration,
// banner and progress it prints.
#include "detoken/detokenizer.h"

#include <cstdint>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <new>
#include <string>

#include "io/file_io.h"
#include "passes/line_pass.h"
#include "io/progress_report.h"
#include "registry/registry.h"

namespace decoder_detokenizer {

using basic_method::Fail;
using basic_method::LineReader;

namespace {

// Runs the pass over every line of the configured input
// into the output, reporting progress every period lines. Output collects in
// one large buffer between writes.
int RunBatch(Detokenizer& d, const ParameterMap& params, std::uint64_t period,
             const LinePass& pass) {
  d.CheckFilesInConf(params);
  d.PrintConfig();
  const basic_method::ScopedFd in(basic_method::OpenInputFd(d.input_file_));
  if (!in.valid()) Fail("ERROR: Can not open file \"" + d.input_file_ + "\".\n");
  std::cerr << "Loading Inputted File\n"
            << "  >> From File: " << d.input_file_ << "\n"
            << std::flush;
  if (basic_method::IsSameFile(d.input_file_, d.output_file_)) {
    Fail("ERROR: The output file \"" + d.output_file_ + "\" is the input file \"" +
         d.input_file_ + "\"; it would be emptied before it is read.\n");
  }
  std::ofstream out(d.output_file_, std::ios::out | std::ios::trunc | std::ios::binary);
  if (!out.is_open()) Fail("ERROR: Can not open file \"" + d.output_file_ + "\".\n");

  constexpr std::size_t kFlushSize = 1 << 20;
  std::string buffer;
  buffer.reserve(2 * kFlushSize);
  std::uint64_t n = 0;
  // A progress line has no line end yet once the first line is handled.
  const auto open_line = [&] { return n > 0 ? "\n" : ""; };
  const auto write_failed = [&] {
    Fail(open_line() + ("ERROR: Can not write file \"" + d.output_file_ + "\".\n"));
  };
  const auto write = [&] {
    out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    buffer.clear();
    if (!out) write_failed();
  };
  // What was done before a failure is written out first, then the run ends.
  const auto fail_after_writing = [&](const std::string& message) {
    write();
    out.close();
    Fail(open_line() + message);
  };

  const std::clock_t start = std::clock();
  LineReader reader(in.get());
  char* begin;
  char* end;
  for (;;) {
    const std::size_t done = buffer.size();
    LineReader::Status status = LineReader::kEnd;
    try {
      status = reader.Next(begin, end);
      if (status == LineReader::kLine) {
        pass.AppendLine(begin, end, buffer);
        buffer += '\n';
      }
    } catch (const std::bad_alloc&) {
      buffer.resize(done);  // the line that did not fit is not written in part
      fail_after_writing("ERROR: Out of memory at line " + std::to_string(n + 1) + " of \"" +
                         d.input_file_ + "\".\n");
    }
    if (status == LineReader::kError) {
      fail_after_writing("ERROR: Can not read file \"" + d.input_file_ + "\": " +
                         std::strerror(reader.error()) + ".\n");
    }
    if (status != LineReader::kLine) break;
    if (buffer.size() >= kFlushSize) write();
    if (n % period == 0) WriteProgress(n, start, false);
    ++n;
  }
  write();
  out.close();
  if (out.fail()) write_failed();
  WriteProgress(n, start, true);
  return 1;
}

// Batch mode keeps the library's own passes, whatever the doors do: the
// classic style of each language, and Chinese escapes left as they are.
LinePass BatchPass(std::string_view language, const PunctuationMap* dictionary) {
  return language == "zh" ? LinePass::Chinese(dictionary->punct_map_) : LinePass::English();
}

}  // namespace

int Detokenizer::DetokenizerEn(const ParameterMap& params) {
  return RunBatch(*this, params, 5000, BatchPass("en", nullptr));
}

int Detokenizer::DetokenizerZh(const ParameterMap& params, const PunctuationMap& punctuation) {
  return RunBatch(*this, params, 10000, BatchPass("zh", &punctuation));
}

int Detokenizer::CheckFilesInConf(const ParameterMap& params) {
  const auto lang = params.find("-lang");
  lang_ = lang != params.end() && lang->second == "zh" ? "zh" : "en";
  CheckFileInConf(params, "-input");
  input_file_ = params.at("-input");
  const auto output = params.find("-output");
  output_file_ = output != params.end() ? output->second : input_file_ + ".detoken";
  return 1;
}

int Detokenizer::CheckFileInConf(const ParameterMap& params, const std::string& key) {
  const auto it = params.find(key);
  if (it == params.end()) {
    Fail("ERROR: Please add parameter \"" + key + "\" in your config file.\n");
  }
  if (!basic_method::ScopedFd(basic_method::OpenInputFd(it->second)).valid()) {
    Fail("ERROR: Please check the path of \"" + key + "\".\n");
  }
  return 1;
}

int Detokenizer::PrintConfig() {
  std::cerr << "Configuration:\n"
            << "    -lang    :  " << lang_ << "\n"
            << "    -input   :  " << input_file_ << "\n"
            << "    -output  :  " << output_file_ << "\n\n"
            << std::flush;
  return 1;
}

int Detokenizer::PrintDetokenizerLogo() {
  const std::string rule =
      "####### SMT ####### SMT ####### SMT ####### SMT ####### SMT #######\n";
  const std::string indent(45, ' ');
  std::cerr << rule
            << "# Detokenizer for Statistical Machine Translation" << std::string(17, ' ') << "#\n"
            << "#" << indent << "Version 0.0.1" << std::string(7, ' ') << "#\n"
            << "#" << indent << "Tembrolax/Vorn corp #\n"
            << rule << std::flush;
  return 1;
}

}  // namespace decoder_detokenizer
