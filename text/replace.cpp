#include "text/replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace kopran {

namespace {

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string LeafOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Opens without waiting forever on a signal that asks the program to end.
int OpenRetrying(const char* path, int flags) {
  int fd;
  do fd = open(path, flags | O_CLOEXEC, 0666);
  while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

std::string FinalPath(const std::string& path) {
  std::string p = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    char link[4096];
    const ssize_t n = readlink(p.c_str(), link, sizeof link - 1);
    if (n <= 0) return p;
    link[n] = '\0';
    if (link[0] == '/' || p.find('/') == std::string::npos)
      p = link;
    else
      p = FolderOf(p) + "/" + link;
  }
  return p;
}

Replacement::~Replacement() { Abandon(); }

bool Replacement::Begin(const std::string& path) {
  Abandon();
  target_ = FinalPath(path);
  struct stat st;
  const bool exists = stat(target_.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    // A device or a FIFO takes the bytes itself; a folder refuses them.
    fd_ = OpenRetrying(target_.c_str(), O_WRONLY | O_TRUNC);
    return fd_ >= 0;
  }
  // A file that may not be written is not replaced either.
  if (exists && access(target_.c_str(), W_OK) != 0) return false;
  mode_t mode;
  if (exists) {
    mode = st.st_mode & 07777;
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::string name = target_ + ".XXXXXX";
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) break;
    flock(fd, LOCK_EX);
    // A clean-up of stale files may have taken the name between its
    // creation and the lock: then try another.
    struct stat mine, named;
    if (fstat(fd, &mine) == 0 && stat(name.c_str(), &named) == 0 && mine.st_dev == named.st_dev &&
        mine.st_ino == named.st_ino) {
      fchmod(fd, mode);
      fd_ = fd;
      temp_ = name;
      return true;
    }
    close(fd);
  }
  // The folder does not take a temporary file (not writable, or full): an
  // existing file that can be written is written in place.
  const int err = errno;
  if (exists) {
    fd_ = OpenRetrying(target_.c_str(), O_WRONLY | O_TRUNC);
    if (fd_ >= 0) return true;
  } else {
    errno = err;
  }
  return false;
}

bool Replacement::Commit(Sync sync) {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  if (temp_.empty()) {
    const int fd = fd_;
    fd_ = -1;
    return close(fd) == 0 || errno == EINTR;
  }
  // On the disk before it replaces the old file, so that a crash leaves the
  // old contents or the new, never an empty file. Without the wait, the
  // close of a second descriptor still hands over what a network file
  // system reports only at a close, before the rename and with the lock
  // kept.
  bool ok;
  if (sync == Sync::kDurable) {
    ok = fsync(fd_) == 0 || errno == EINVAL;
  } else {
    const int probe = dup(fd_);
    ok = probe >= 0 && close(probe) == 0;
  }
  int err = errno;
  if (ok && rename(temp_.c_str(), target_.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) unlink(temp_.c_str());
  close(fd_);  // the lock goes with it, after the rename
  fd_ = -1;
  temp_.clear();
  errno = err;
  return ok;
}

void Replacement::Abandon() {
  if (fd_ < 0) return;
  if (!temp_.empty()) unlink(temp_.c_str());
  close(fd_);
  fd_ = -1;
  temp_.clear();
}

void RemoveStaleTemporaries(const std::string& path) {
  const std::string target = FinalPath(path);
  const std::string folder = FolderOf(target);
  const std::string prefix = LeafOf(target) + ".";
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
    bool random = true;
    for (std::size_t i = prefix.size(); i < name.size(); ++i)
      random = random && std::isalnum(static_cast<unsigned char>(name[i]));
    if (!random) continue;
    const std::string full = folder + "/" + name;
    const int fd = OpenRetrying(full.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat st, named;
    // Not locked: no run is writing it. Empty: a file with contents may be
    // somebody's own copy under a name of that shape (KOPRAN.PAR.backup),
    // and is left alone.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0 && st.st_uid == geteuid() &&
        flock(fd, LOCK_EX | LOCK_NB) == 0 && lstat(full.c_str(), &named) == 0 &&
        named.st_dev == st.st_dev && named.st_ino == st.st_ino)
      unlink(full.c_str());
    close(fd);
  }
  closedir(dir);
}

}  // namespace kopran
