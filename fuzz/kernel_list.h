// The scan kernels a harness holds to the passes' own loops: the portable
// twins and each vector kernel this machine runs.
#ifndef DETOKEN_FUZZ_KERNEL_LIST_H_
#define DETOKEN_FUZZ_KERNEL_LIST_H_

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "scan/kernels.h"

namespace detoken_fuzz {

struct KernelUnderTest {
  const decoder_detokenizer::ScanKernels* scans;
  std::string differs;  // the property a difference violates
};

inline const std::vector<KernelUnderTest>& Kernels() {
  static const std::vector<KernelUnderTest> kernels = [] {
    using decoder_detokenizer::Kernel;
    std::vector<KernelUnderTest> list = {
        {&decoder_detokenizer::KernelScans(Kernel::kScalar), "the portable scans differ from the reference loop"}};
    for (const Kernel kernel : {Kernel::kSse2, Kernel::kAvx2}) {
      if (decoder_detokenizer::KernelRuns(kernel)) {
        list.push_back({&decoder_detokenizer::KernelScans(kernel),
                        std::string("the ") + decoder_detokenizer::KernelName(kernel) +
                            " kernel differs from the reference loop"});
      }
    }
    return list;
  }();
  return kernels;
}

// What a line function of the passes, pass(begin, end, out, scans), writes
// for [text, text + size) with scans (nullptr: the pass's own loop). It
// runs on a copy of exactly the line's size: the passes may rewrite their
// input, and a read past its end is then seen.
template <typename Pass>
std::string RunOnCopy(const Pass& pass, const void* text, std::size_t size,
                      const decoder_detokenizer::ScanKernels* scans) {
  const std::unique_ptr<char[]> line(new char[size]);
  if (size != 0) std::memcpy(line.get(), text, size);
  std::string result;
  pass(line.get(), line.get() + size, result, scans);
  return result;
}

// The property the first kernel violates whose output, run(scans), differs
// from the pass's own loop's, run(nullptr); nullptr when every kernel agrees.
template <typename Run>
const char* FirstDifferingKernel(const Run& run) {
  const std::string reference = run(nullptr);
  for (const KernelUnderTest& kernel : Kernels()) {
    if (run(kernel.scans) != reference) return kernel.differs.c_str();
  }
  return nullptr;
}

}  // namespace detoken_fuzz

#endif  // DETOKEN_FUZZ_KERNEL_LIST_H_
