// The subword forms on arbitrary bytes (as one line: its CR and LF taken
// out, as the line pass hands a line over): the continuation marks go as
// the stream editor's s/(@@ )|(@@ ?$)//g takes them (written again here
// without a regular expression), and the English pass on the result is the
// pass on that; SentencePiece pieces and joiner annotation never make a
// line longer, and pieces that are valid UTF-8 decode to valid UTF-8; every
// kernel this machine runs (and the portable twins) gives what the
// byte-by-byte reference gives, on a copy of exactly the line's size. The
// same bytes as lines (their line feeds kept) lose the marks of each line
// in one scan of them all.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "fuzz/kernel_list.h"
#include "passes/line_pass.h"
#include "registry/registry.h"
#include "scan/kernels.h"
#include "steps/subword.h"
#include "tests/support/utf8.h"

namespace {

using decoder_detokenizer::ScanKernels;

[[noreturn]] void Fail(const std::string& what) {
  std::cerr << "property violated: " << what << "\n";
  std::abort();
}

// The leftmost "@@" that a space or the line's end follows goes with that
// space; any other "@@" may still end with its second @.
std::string SedStep(const std::string& line) {
  std::string out;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = line.find("@@", from);
    if (at == std::string::npos) break;
    if (at + 2 == line.size() || line[at + 2] == ' ') {
      out.append(line, from, at - from);
      from = at + 2 == line.size() ? at + 2 : at + 3;
    } else {
      out.append(line, from, at + 1 - from);
      from = at + 1;
    }
  }
  out.append(line, from, std::string::npos);
  return out;
}

template <typename Step>
std::string OnCopy(const std::string& line, const Step& step) {
  const std::unique_ptr<char[]> copy(new char[line.size()]);
  if (!line.empty()) std::memcpy(copy.get(), line.data(), line.size());
  return std::string(copy.get(), step(copy.get(), copy.get() + line.size()));
}


using KernelStep = char* (*decoder_detokenizer::ScanKernels::*)(char* begin, char* end);

// Whether each kernel this machine runs (and the portable twins) gives
// expected for text; fails naming the first that does not.
void CheckKernels(KernelStep step, const std::string& text, const std::string& expected) {
  for (const detoken_fuzz::KernelUnderTest& kernel : detoken_fuzz::Kernels()) {
    if (OnCopy(text, [&](char* b, char* e) { return (kernel.scans->*step)(b, e); }) != expected) {
      Fail(std::string("subword form: ") + kernel.differs);
    }
  }
}

// The form's reference output for line, after checking that every kernel
// agrees with it.
std::string Checked(KernelStep step, char* (*reference)(char*, char*), const std::string& line) {
  const std::string expected = OnCopy(line, reference);
  CheckKernels(step, line, expected);
  return expected;
}

std::string English(std::string line) {
  static const decoder_detokenizer::LinePass pass =
      decoder_detokenizer::MakePass(*decoder_detokenizer::ChoosePass("en", "").entry, nullptr);
  std::string out;
  pass.AppendLine(line.data(), line.data() + line.size(), out);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string line;
  std::string block;      // the bytes as lines: their line feeds kept
  std::string block_sed;  // the stream editor's step on each of them
  std::string current;    // the line of the block so far
  for (std::size_t i = 0; i < size; ++i) {
    const char c = static_cast<char>(data[i]);
    if (c == '\r') continue;
    block += c;
    if (c == '\n') {
      block_sed += SedStep(current) + "\n";
      current.clear();
      continue;
    }
    line += c;
    current += c;
  }
  block_sed += SedStep(current);

  const std::string bpe = Checked(&ScanKernels::undo_bpe, decoder_detokenizer::UndoBpeScalar, line);
  const std::string sed = SedStep(line);
  if (bpe != sed) Fail("the continuation marks differ from the stream editor's step");
  if (English(bpe) != English(sed)) Fail("the English pass differs after the continuation marks");
  // A block of lines at once gives what its lines give one by one.
  if (Checked(&ScanKernels::undo_bpe, decoder_detokenizer::UndoBpeScalar, block) != block_sed) {
    Fail("the continuation marks of a block differ from those of its lines");
  }

  const std::string spm = Checked(&ScanKernels::decode_pieces, decoder_detokenizer::DecodePiecesScalar, line);
  if (spm.size() > line.size()) Fail("decoded pieces are longer than the line");
  if (detoken_testing::IsValidUtf8(line) && !detoken_testing::IsValidUtf8(spm)) {
    Fail("valid UTF-8 pieces decode to invalid UTF-8");
  }

  const std::string joiner = Checked(&ScanKernels::undo_joiners, decoder_detokenizer::UndoJoinersScalar, line);
  if (joiner.size() > line.size()) Fail("undone joiners are longer than the line");
  return 0;
}
