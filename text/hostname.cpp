#include "text/hostname.h"

#include <sys/stat.h>

#include "text/viscii.h"

namespace kopran {

namespace {

std::FILE* OpenRegular(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return nullptr;
  struct stat st;
  if (fstat(fileno(file), &st) != 0 || S_ISDIR(st.st_mode)) {
    std::fclose(file);
    return nullptr;
  }
  return file;
}

}  // namespace

std::string HostName(const char* viscii) { return VisciiToUtf8(viscii); }

bool SameFile(const char* viscii_a, const char* viscii_b) {
  struct stat a, b;
  return stat(HostName(viscii_a).c_str(), &a) == 0 && stat(HostName(viscii_b).c_str(), &b) == 0 &&
         a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::FILE* OpenRegularByName(const char* viscii) {
  std::FILE* file = OpenRegular(HostName(viscii));
  if (!file) {
    bool high = false;
    for (const char* p = viscii; *p; ++p) high |= (static_cast<unsigned char>(*p) >= 0x80);
    if (high) file = OpenRegular(viscii);
  }
  return file;
}

}  // namespace kopran
