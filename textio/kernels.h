#pragma once

namespace kav {

/// The instruction sets whose kernels scan and escape the document's bytes, from the plainest up.
enum class KernelLevel { kScalar, kSse2, kSsse3, kAvx2 };

/// Which kernels the byte scans and escapes may use: what the processor offers, lowered to the
/// level that KAV_KERNELS names (scalar, sse2, ssse3 or avx2) when it is set. A debugging and
/// test aid: every kernel gives the same document, and a lower cap lets a machine with AVX2 run
/// the SSE2 and scalar ones. Read once, on the first call; an unknown value caps nothing.
struct Kernels {
  bool sse2 = false;   // 16-byte compares (the byte loops otherwise)
  bool ssse3 = false;  // shuffles that spread a block of text around its backslashes
  bool avx2 = false;   // 32-byte compares and POPCNT
};

/// The kernels of this run (see Kernels).
const Kernels& kernels();

/// The kernels up to `level`, of those that `offered` holds.
Kernels kernelsUpTo(KernelLevel level, Kernels offered);

}  // namespace kav
