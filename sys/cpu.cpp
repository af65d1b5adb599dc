/*
 * The first call asks the processor; a function-local static, initialised thread-safely, keeps the
 * answer for later calls.
 */
#include "sys/cpu.h"

namespace kopran {

bool HasAvx2() {
#if defined(__x86_64__)
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("popcnt");
  }();
  return has;
#else
  return false;
#endif
}

}  // namespace kopran
