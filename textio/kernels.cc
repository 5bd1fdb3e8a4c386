/*
 * Intersects what the processor reports with the cap read from the environment, and keeps the
 * result in one function-local static that later calls share.
 */
#include "textio/kernels.h"

#include <cstdlib>
#include <cstring>

namespace kav {

namespace {

Kernels offeredByProcessor() {
  // Every flag starts false, so on architectures other than x86 only the byte loops remain.
  Kernels offered;
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  offered.sse2 = __builtin_cpu_supports("sse2");
  offered.ssse3 = __builtin_cpu_supports("ssse3");
  offered.avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
#endif
  return offered;
}

/// The level that KAV_KERNELS names, or the highest when it is unset or names none.
KernelLevel cappedLevel() {
  const char* name = std::getenv("KAV_KERNELS");
  if (name == nullptr) return KernelLevel::kAvx2;
  if (std::strcmp(name, "scalar") == 0) return KernelLevel::kScalar;
  if (std::strcmp(name, "sse2") == 0) return KernelLevel::kSse2;
  if (std::strcmp(name, "ssse3") == 0) return KernelLevel::kSsse3;
  return KernelLevel::kAvx2;
}

}  // namespace

Kernels kernelsUpTo(KernelLevel level, Kernels offered) {
  Kernels chosen;
  chosen.sse2 = offered.sse2 && level >= KernelLevel::kSse2;
  // Each level requires the one below it: a processor offering SSE2 and AVX2 but not SSSE3 ends up
  // with SSE2 alone.
  chosen.ssse3 = chosen.sse2 && offered.ssse3 && level >= KernelLevel::kSsse3;
  chosen.avx2 = chosen.ssse3 && offered.avx2 && level >= KernelLevel::kAvx2;
  return chosen;
}

const Kernels& kernels() {
  static const Kernels chosen = kernelsUpTo(cappedLevel(), offeredByProcessor());
  return chosen;
}

}  // namespace kav
