/*
 * Reads the link /proc/self/exe for the program's folder and joins the build's relative paths to
 * it, passing an empty result on.
 */
#include "sys/installed.h"

#include <unistd.h>

#include <filesystem>

#ifndef KOPRAN2_DATA_FROM_BIN
#define KOPRAN2_DATA_FROM_BIN "../share/kopran2"
#endif
#ifndef KOPRAN2_MODULE_FROM_BIN
#define KOPRAN2_MODULE_FROM_BIN "../lib/kopran2"
#endif

namespace kopran {

std::string ProgramFolder() {
  char buf[4096];
  // readlink adds no terminator, hence the byte kept back for it.
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  buf[n] = '\0';
  const std::filesystem::path exe(buf);
  return exe.has_parent_path() ? exe.parent_path().string() : std::string();
}

namespace {

std::string BesideBin(const char* relative) {
  const std::string bin = ProgramFolder();
  if (bin.empty()) return {};
  // Resolved as text alone: /opt/k/bin with ../share/kopran2 gives /opt/k/share/kopran2.
  return (std::filesystem::path(bin) / relative).lexically_normal().string();
}

}  // namespace

std::string InstalledDataFolder() { return BesideBin(KOPRAN2_DATA_FROM_BIN); }

std::string InstalledModuleFolder() { return BesideBin(KOPRAN2_MODULE_FROM_BIN); }

}  // namespace kopran
