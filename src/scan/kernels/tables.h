// The table of scans of each instruction set, which dispatch chooses
// from. Each kernel's file defines its own; the SSE2 and AVX2 files build
// only for x86-64. Private to src/scan/kernels/.
#ifndef DETOKEN_SCAN_KERNELS_TABLES_H_
#define DETOKEN_SCAN_KERNELS_TABLES_H_

#include "scan/kernels.h"

#if defined(__x86_64__)
#define DETOKEN_SCAN_X86 1
#endif

namespace decoder_detokenizer {
namespace kernels {

// Each Chinese kernel is in a table twice: as the Chinese pass's
// (zh_copy), and as the mixed style's (zh_segment).
const ScanKernels& PortableKernels();

#if DETOKEN_SCAN_X86
const ScanKernels& Sse2Kernels();
const ScanKernels& Avx2Kernels();
#endif

}  // namespace kernels
}  // namespace decoder_detokenizer

#endif  // DETOKEN_SCAN_KERNELS_TABLES_H_
