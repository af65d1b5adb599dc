// Replacing a file whole: the new contents go to a temporary file beside the
// file that the name finally denotes (symbolic links followed, a dangling
// one included), which is renamed over it only when everything has been
// written. A failed write, a full disk or a killed run leaves the old file
// as it was. A name that denotes something other than a regular file (a
// device, a FIFO) is written in place, and so is a regular file in a folder
// that cannot take the temporary file.
#pragma once
#include <string>

namespace kopran {

// The path that writing path would write: symbolic links followed as far as
// they lead, relative links taken from the folder of the link.
std::string FinalPath(const std::string& path);

class Replacement {
 public:
  Replacement() = default;
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;
  // An unfinished replacement is abandoned.
  ~Replacement();

  // Opens the file that will replace path for writing. False, with errno
  // set, when the file may not be written (its permissions), or neither a
  // temporary file nor the file itself can be written.
  // The temporary file is locked (flock) until Commit or Abandon, so that
  // RemoveStaleTemporaries can tell it from one that a killed run left.
  bool Begin(const std::string& path);
  // The descriptor to write to, valid between Begin and Commit or Abandon.
  int fd() const { return fd_; }
  // How Commit puts the file in place. kDurable waits until the new
  // contents are on the disk before the rename, so that even a crash of
  // the machine right after it leaves the old contents or the new: for
  // what the user keeps (the settings). kRenamed does not wait, as sed -i
  // and sort -o do not: a failed write or a full disk still keeps the old
  // file, and ext4 and btrfs write a file's data before a rename over
  // another is committed; for output made from a file that stays (a
  // conversion), where the wait costs more than the whole conversion.
  enum class Sync { kDurable, kRenamed };
  // Closes the file and puts it in place. False, with errno set, when the
  // sync, the close or the rename failed; the old file is then kept.
  bool Commit(Sync sync = Sync::kDurable);
  // Drops the temporary file; the old file stays.
  void Abandon();

  // The file that is finally written (links followed).
  const std::string& target() const { return target_; }

 private:
  std::string target_;
  std::string temp_;  // empty when writing in place
  int fd_ = -1;
};

// Removes the temporary files that a killed replacement of path left beside
// its final file: empty regular files named after it with a dot and six
// letters or digits, owned by this user and not locked by a run that is
// writing. A file with contents is never removed: a name of that shape may
// be somebody's own copy.
void RemoveStaleTemporaries(const std::string& path);

}  // namespace kopran
