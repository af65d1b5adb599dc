#include "text/hostname.h"

#include <sys/stat.h>

#include <cerrno>

#include "text/viscii.h"

namespace kopran {

namespace {

std::FILE* OpenRegular(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return nullptr;
  struct stat st;
  if (fstat(fileno(file), &st) != 0 || S_ISDIR(st.st_mode)) {
    const int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
    std::fclose(file);
    errno = err;
    return nullptr;
  }
  return file;
}

bool HasHighBytes(const char* viscii) {
  for (const char* p = viscii; *p; ++p)
    if (static_cast<unsigned char>(*p) >= 0x80) return true;
  return false;
}

// The file that OpenRegularByName would open: its UTF-8 name, else its own
// bytes.
bool StatByName(const char* viscii, struct stat* st) {
  if (stat(HostName(viscii).c_str(), st) == 0) return true;
  return HasHighBytes(viscii) && stat(viscii, st) == 0;
}

}  // namespace

std::string HostName(const char* viscii) { return VisciiToUtf8(viscii); }

bool SameFile(const char* viscii_a, const char* viscii_b) {
  struct stat a, b;
  return StatByName(viscii_a, &a) && StatByName(viscii_b, &b) && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

std::FILE* OpenRegularByName(const char* viscii) {
  std::FILE* file = OpenRegular(HostName(viscii));
  if (!file && HasHighBytes(viscii)) {
    // The reason is the UTF-8 name's, unless its own bytes name a file.
    const int err = errno;
    file = OpenRegular(viscii);
    if (!file && errno == ENOENT) errno = err;
  }
  return file;
}

}  // namespace kopran
