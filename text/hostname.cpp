/*
 * Turns VISCII names into UTF-8, compares files by identity and opens them for reading, refusing
 * folders.
 */
#include "text/hostname.h"

#include <sys/stat.h>

#include <cerrno>

#include "text/viscii.h"

namespace kopran {

namespace {

std::FILE* OpenRegular(const std::string& path) {
  // On Linux fopen opens a folder for reading too, hence the check afterwards.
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

}  // namespace

std::string HostName(const char* viscii) { return VisciiToUtf8(viscii); }

bool SameFile(const char* a, const char* b) {
  struct stat sa, sb;
  // Inode numbers repeat across devices, so both must match.
  return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::FILE* OpenRegularByName(const char* name) { return OpenRegular(name); }

}  // namespace kopran
