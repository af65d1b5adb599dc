#include "sys/replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "sys/signals.h"

namespace kopran {

namespace {


// The temporary files being written, for a signal handler that removes them
// before the process ends: a slot is in use while its name is a file of ours.
struct Unfinished {
  volatile sig_atomic_t used;
  char name[PATH_MAX];
};
constexpr int kSlots = 4;
Unfinished unfinished[kSlots];

// Keeps the signals that come from outside away while a temporary is made,
// renamed or removed, so that a handler never sees a slot that names a file
// of ours that is not there yet, or one that is gone.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t outside;
    sigfillset(&outside);
    for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) sigdelset(&outside, fault);
    pthread_sigmask(SIG_BLOCK, &outside, &old_);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

 private:
  sigset_t old_;
};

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

// The folder of target's temporaries and the start of their names: all
// but the six letters.
struct TemporaryNames {
  std::string folder;
  std::string lead;
  // The path of a file of the folder named leaf.
  std::string In(const std::string& target, const std::string& leaf) const {
    if (target.find('/') == std::string::npos) return leaf;
    return folder == "/" ? "/" + leaf : folder + "/" + leaf;
  }
};

TemporaryNames NamesFor(const std::string& target, TemporaryName kind) {
  return {FolderOf(target), (kind == TemporaryName::kHidden ? "." : "") + LeafOf(target) + "."};
}

// Opens without waiting forever on a signal that asks the program to end.
int OpenRetrying(const char* path, int flags) {
  for (;;) {
    if (sys::TerminatePending()) {
      errno = EINTR;
      return -1;
    }
    const int fd = open(path, flags | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

// An ordinary open would follow the link at path through its folder: the
// kernel's protected_symlinks rule, applied whatever the system's setting.
bool MayFollow(const std::string& path, const struct stat& link) {
  struct stat folder;
  if (stat(FolderOf(path).c_str(), &folder) != 0) return true;  // the open finds out
  const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
  return !shared || link.st_uid == geteuid() || link.st_uid == folder.st_uid;
}

void RemoveStale(const std::string& target, TemporaryName kind) {
  const TemporaryNames names = NamesFor(target, kind);
  const std::string& prefix = names.lead;
  DIR* dir = opendir(names.folder.c_str());
  if (!dir) return;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
    bool random = true;
    for (std::size_t i = prefix.size(); i < name.size(); ++i)
      random = random && std::isalnum(static_cast<unsigned char>(name[i]));
    if (!random) continue;
    const std::string full = names.In(target, name);
    struct stat first;
    if (lstat(full.c_str(), &first) != 0 || !S_ISREG(first.st_mode)) continue;  // never a device
    const int fd = open(full.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st, named;
    // Ours and not locked: no run is writing it, whatever it holds.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
        flock(fd, LOCK_EX | LOCK_NB) == 0 && lstat(full.c_str(), &named) == 0 &&
        named.st_dev == st.st_dev && named.st_ino == st.st_ino)
      unlink(full.c_str());
    close(fd);
  }
  closedir(dir);
}

}  // namespace

bool FollowLinks(const std::string& path, std::string& target) {
  std::string p = path;
  bool checked = false;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      target = p;
      return true;
    }
    if (!checked) {
      // Where the system itself follows no link (a nosymfollow mount, a
      // loop), neither do we. A dangling link is followed: it is created.
      checked = true;
      const int fd = open(path.c_str(), O_PATH | O_CLOEXEC);
      if (fd >= 0) close(fd);
      else if (errno == ELOOP) return false;
    }
    if (!MayFollow(p, st)) {
      errno = EACCES;
      return false;
    }
    char link[4096];
    const ssize_t n = readlink(p.c_str(), link, sizeof link - 1);
    if (n <= 0) {
      target = p;
      return true;
    }
    link[n] = '\0';
    if (link[0] == '/' || p.find('/') == std::string::npos)
      p = link;
    else
      p = FolderOf(p) + "/" + link;
  }
  errno = ELOOP;
  return false;
}

Replacement::~Replacement() { Abandon(); }

bool Replacement::Begin(const std::string& path, TemporaryName kind) {
  Abandon();
  if (!FollowLinks(path, target_)) return false;
  struct stat st;
  bool exists = stat(path.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    // A device or a FIFO takes the bytes itself, opened by the name as any
    // program opens it (/dev/stdout among them); a folder refuses them.
    fd_ = OpenRetrying(path.c_str(), O_WRONLY | O_TRUNC);
    return fd_ >= 0;
  }
  exists = stat(target_.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    fd_ = OpenRetrying(target_.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW);
    return fd_ >= 0;
  }
  // A file that may not be written is not replaced either.
  if (exists && access(target_.c_str(), W_OK) != 0) return false;
  RemoveStale(target_, kind);
  mode_t mode;
  if (exists) {
    mode = st.st_mode & 07777;
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  const TemporaryNames names = NamesFor(target_, kind);
  const std::string pattern = names.In(target_, names.lead + "XXXXXX");
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::string name = pattern;
    int fd;
    int slot = -1;
    {
      SignalsHeld held;
      for (int i = 0; i < kSlots && slot < 0; ++i)
        if (!unfinished[i].used && name.size() < sizeof unfinished[i].name) slot = i;
      fd = mkostemp(name.data(), O_CLOEXEC);
      if (fd >= 0 && slot >= 0) {
        std::memcpy(unfinished[slot].name, name.c_str(), name.size() + 1);
        unfinished[slot].used = 1;
      }
    }
    if (fd < 0) break;
    flock(fd, LOCK_EX);
    // A clean-up of stale files may have taken the name between its
    // creation and the lock: then try another.
    struct stat mine, named;
    if (fstat(fd, &mine) == 0 && stat(name.c_str(), &named) == 0 && mine.st_dev == named.st_dev &&
        mine.st_ino == named.st_ino) {
      // The old file's owner and group where we may give them (as root);
      // the mode after them, since a change of owner clears set-id bits.
      if (exists && (st.st_uid != mine.st_uid || st.st_gid != mine.st_gid) &&
          fchown(fd, st.st_uid, st.st_gid) != 0 && st.st_gid != mine.st_gid &&
          fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0) {
        // Kept as ours, as sed -i does.
      }
      fchmod(fd, mode);
      fd_ = fd;
      temp_ = name;
      slot_ = slot;
      return true;
    }
    if (slot >= 0) unfinished[slot].used = 0;
    close(fd);
  }
  // The folder does not take a temporary file (not writable, or full): an
  // existing file that can be written is written in place.
  const int err = errno;
  if (exists) {
    fd_ = OpenRetrying(target_.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW);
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
  {
    SignalsHeld held;
    if (ok && rename(temp_.c_str(), target_.c_str()) != 0) {
      ok = false;
      err = errno;
    }
    if (!ok) unlink(temp_.c_str());
    if (slot_ >= 0) unfinished[slot_].used = 0;
  }
  close(fd_);  // the lock goes with it, after the rename
  fd_ = -1;
  slot_ = -1;
  temp_.clear();
  errno = err;
  return ok;
}

void Replacement::Abandon() {
  if (fd_ < 0) return;
  if (!temp_.empty()) {
    SignalsHeld held;
    unlink(temp_.c_str());
    if (slot_ >= 0) unfinished[slot_].used = 0;
  }
  close(fd_);
  fd_ = -1;
  slot_ = -1;
  temp_.clear();
}

void RemoveStaleTemporaries(const std::string& path, TemporaryName name) {
  std::string target;
  if (FollowLinks(path, target)) RemoveStale(target, name);
}

void RemoveUnfinishedTemporaries() {
  for (Unfinished& u : unfinished)
    if (u.used) unlink(u.name);
}

}  // namespace kopran
