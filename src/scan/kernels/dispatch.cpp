// Which kernel runs: what the machine can run, DETOKEN_KERNEL, and the
// table of scans of each kernel.
#include "scan/kernels.h"

#include <cstdlib>
#include <cstring>

#include "scan/kernel_choice.h"
#include "scan/kernels/tables.h"

namespace decoder_detokenizer {

// Scalar and SSE2 are settled at compile time; only AVX2 asks the processor at run time.
bool KernelRuns(Kernel kernel) {
  switch (kernel) {
    case Kernel::kScalar:
      return true;
    case Kernel::kSse2:
#if DETOKEN_SCAN_X86
      return true;
#else
      return false;
#endif
    case Kernel::kAvx2:
#if DETOKEN_SCAN_X86
      // Fills in the CPU data that the next line reads, which matters if this runs before static
      // constructors have.
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
#else
      return false;
#endif
  }
  return false;
}

// KernelFromName compares against these strings, so changing one changes what DETOKEN_KERNEL
// accepts.
const char* KernelName(Kernel kernel) {
  switch (kernel) {
    case Kernel::kScalar:
      return "scalar";
    case Kernel::kSse2:
      return "sse2";
    case Kernel::kAvx2:
      return "avx2";
  }
  return "";
}

// The match is exact and case-sensitive; on false, *kernel is left unwritten.
bool KernelFromName(const char* name, Kernel* kernel) {
  for (const Kernel k : {Kernel::kScalar, Kernel::kSse2, Kernel::kAvx2}) {
    if (std::strcmp(name, KernelName(k)) == 0) {
      *kernel = k;
      return true;
    }
  }
  return false;
}

Kernel ChooseKernel() {
  const char* name = std::getenv("DETOKEN_KERNEL");
  Kernel named;
  // The order matters: named is uninitialised until KernelFromName returns true. An unset, unknown
  // or unrunnable name falls through to the widest kernel that runs, so "AVX2" in capitals has no
  // effect.
  if (name != nullptr && KernelFromName(name, &named) && KernelRuns(named)) return named;
  for (const Kernel k : {Kernel::kAvx2, Kernel::kSse2}) {
    if (KernelRuns(k)) return k;
  }
  return Kernel::kScalar;
}

const ScanKernels& KernelScans(Kernel kernel) {
#if DETOKEN_SCAN_X86
  // Checked again here since a caller may pass any kernel; AVX2 where it can't run gets the
  // portable table, not SSE2's.
  if (kernel == Kernel::kAvx2 && KernelRuns(Kernel::kAvx2)) return kernels::Avx2Kernels();
  if (kernel == Kernel::kSse2) return kernels::Sse2Kernels();
#endif
  (void)kernel;
  return kernels::PortableKernels();
}

}  // namespace decoder_detokenizer
