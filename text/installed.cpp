#include "text/installed.h"

#include <unistd.h>

#include <filesystem>

#ifndef KOPRAN2_DATA_FROM_BIN
#define KOPRAN2_DATA_FROM_BIN "../share/kopran2"
#endif

namespace kopran {

std::string ProgramFolder() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  buf[n] = '\0';
  const std::filesystem::path exe(buf);
  return exe.has_parent_path() ? exe.parent_path().string() : std::string();
}

std::string InstalledDataFolder() {
  const std::string bin = ProgramFolder();
  if (bin.empty()) return {};
  return (std::filesystem::path(bin) / KOPRAN2_DATA_FROM_BIN).lexically_normal().string();
}

}  // namespace kopran
