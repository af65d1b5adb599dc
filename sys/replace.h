// Replacing a file whole: the new contents go to a temporary file beside the
// file that the name finally denotes (symbolic links followed, a dangling
// one included), which is renamed over it only when everything has been
// written. A failed write, a full disk or a killed run leaves the old file
// as it was. The new file keeps the old one's owner, group and mode, as
// sed -i does, so that root writing a user's file leaves it the user's. A
// name that denotes something other than a regular file (a device, a FIFO)
// is written in place, and so is a regular file in a folder that cannot
// take the temporary file.
//
// Links are followed only where an ordinary open() would follow them (not
// on a nosymfollow mount), and, whatever the system's protected_symlinks
// setting, a link in a sticky world-writable folder (/tmp) only when it is
// the follower's own or the folder owner's: another user's link there is
// refused ("permission denied"), as is a loop of links.
#pragma once
#include <string>

namespace kopran {

// Where a replacement puts its temporary file: NAME.XXXXXX beside the
// target, or hidden as .NAME.XXXXXX (the virtual printer's PDF, which a
// viewer watching the folder should not see until it is whole).
enum class TemporaryName { kBeside, kHidden };

// The path that writing path would write: symbolic links followed as far as
// they lead, relative links taken from the folder of the link. False, with
// errno set, when a link may not be followed: ELOOP for a loop (or more than
// 40 links) and for a link that an open() does not follow (a nosymfollow
// mount), EACCES for another user's link in a sticky world-writable folder.
bool FollowLinks(const std::string& path, std::string& target);

class Replacement {
 public:
  Replacement() = default;
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;
  // An unfinished replacement is abandoned.
  ~Replacement();

  // Opens the file that will replace path for writing. False, with errno
  // set, when the file may not be written (its permissions, a link that may
  // not be followed), or neither a temporary file nor the file itself can
  // be written, or a wait for a FIFO's reader was given up.
  // The temporary file is locked (flock) until Commit or Abandon, so that
  // the clean-up of stale temporaries can tell it from one that a killed run
  // left; that clean-up runs here, before the new temporary is made.
  bool Begin(const std::string& path, TemporaryName name = TemporaryName::kBeside);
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
  int slot_ = -1;     // its place among the unfinished temporaries
};

// Removes the temporary files that killed replacements of path left beside
// its final file: regular files of exactly the temporary's name (NAME or
// .NAME, a dot and six letters or digits), owned by this user and not
// locked by a run that is writing, whatever they hold. Another user's file
// of that name stays.
void RemoveStaleTemporaries(const std::string& path, TemporaryName name = TemporaryName::kBeside);

// Removes the temporary files of every unfinished replacement of this
// process. Async-signal-safe: for a handler that ends the process at once.
void RemoveUnfinishedTemporaries();

}  // namespace kopran
