// Shared pieces of the fuzz targets: a private working folder and a check
// that stops the run with a message when an invariant fails.
#pragma once
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#define FUZZ_CHECK(cond)                                                        \
  do {                                                                          \
    if (!(cond)) {                                                              \
      std::fprintf(stderr, "%s:%d: invariant failed: %s\n", __FILE__, __LINE__, \
                   #cond);                                                      \
      std::abort();                                                             \
    }                                                                           \
  } while (0)

namespace kopran::fuzz {

// Makes a fresh temporary folder current, once per process; removed at exit.
inline void EnterWorkFolder() {
  static char path[] = "/tmp/kopran2-fuzz-XXXXXX";
  static bool done = false;
  if (done) return;
  done = true;
  if (!mkdtemp(path) || chdir(path) != 0) std::abort();
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  });
}

}  // namespace kopran::fuzz
