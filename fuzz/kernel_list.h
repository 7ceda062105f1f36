// The scan kernels a harness holds to the passes' own loops: the portable
// twins and each vector kernel this machine runs.
#ifndef DETOKEN_FUZZ_KERNEL_LIST_H_
#define DETOKEN_FUZZ_KERNEL_LIST_H_

#include <string>
#include <vector>

#include "scan_kernels.h"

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

}  // namespace detoken_fuzz

#endif  // DETOKEN_FUZZ_KERNEL_LIST_H_
