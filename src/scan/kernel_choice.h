// Which scan kernel this process runs, chosen once. Apart from the kernels'
// interface (scan/kernels.h) so that text_scan.h, which the kernels are
// built on, can ask whether a vector kernel was chosen without including
// them. Internal to the library; not installed.
#ifndef DETOKEN_SCAN_KERNEL_CHOICE_H_
#define DETOKEN_SCAN_KERNEL_CHOICE_H_

namespace decoder_detokenizer {

enum class Kernel { kScalar, kSse2, kAvx2 };

// Whether this machine runs kernel.
bool KernelRuns(Kernel kernel);

// "scalar", "sse2" or "avx2".
const char* KernelName(Kernel kernel);

// The kernel named name; false for any other text.
bool KernelFromName(const char* name, Kernel* kernel);

// The kernel DETOKEN_KERNEL names when this machine runs it, else the
// widest it runs.
Kernel ChooseKernel();

// The kernel of this process, chosen once.
inline Kernel ActiveKernel() {
  static const Kernel kernel = ChooseKernel();
  return kernel;
}

}  // namespace decoder_detokenizer

#endif  // DETOKEN_SCAN_KERNEL_CHOICE_H_
