/*
 * Reads a PPD file whole into memory, then picks the default choices out of its lines into a map
 * with lower-case keys. ReadModel does the work and reports failures; ReadModelDefaults calls it
 * and drops the reason. Every failure comes before the first line is parsed, so a failed read
 * leaves no partial defaults.
 */
#include "filter/model_defaults.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "filter/option_text.h"
#include "sys/io.h"

namespace kopran {

bool ReadModel(const char* path, OptionList& defaults, std::string& why) {
  defaults.clear();
  if (!path || !*path) return true;
  // A model is a regular file of a few kilobytes: a device or a FIFO in its
  // place is never read, nor a file beyond kMaxModelSize.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    why = std::string("can't open the printer's model ") + path + ": " + sys::ErrnoReason(errno);
    return false;
  }
  struct stat st;
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer, so that this check is reached.
  // It looks at the open descriptor, which is the very file read below.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    why = std::string("the printer's model ") + path + " is not a regular file";
    return false;
  }
  if (st.st_size > kMaxModelSize) {
    close(fd);
    why = std::string("the printer's model ") + path + " is larger than 1 MB";
    return false;
  }
  std::string text;
  char block[8192];
  for (;;) {
    const ssize_t r = read(fd, block, sizeof block);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      // The reason is taken before close, which may change errno.
      why = std::string("can't read the printer's model ") + path + ": " + sys::ErrnoReason(errno);
      close(fd);
      return false;
    }
    if (r == 0) break;
    text.append(block, static_cast<std::size_t>(r));
    if (text.size() > static_cast<std::size_t>(kMaxModelSize)) {  // grew while read
      why = std::string("the printer's model ") + path + " is larger than 1 MB";
      close(fd);
      return false;
    }
  }
  close(fd);
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.empty() || line[0] != '*') continue;
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    // In "*DefaultPageSize: A4" the colon is at 16, so the keyword is the 15 characters
    // "DefaultPageSize", stored below as "pagesize" with the value "A4".
    const std::string keyword = line.substr(1, colon - 1);
    if (keyword.find_first_of(" \t/") != std::string::npos) continue;  // a choice, not a keyword
    std::string value = Trim(line.substr(colon + 1));
    // Trim leaves a carriage return in place; once it is gone, blanks that stood before it are
    // trimmed below.
    if (!value.empty() && value.back() == '\r') value.pop_back();
    if (keyword.compare(0, 7, "Default") == 0)
      defaults[Lower(keyword.substr(7))] = Trim(value);
    else if (keyword == "KopranOutput")
      defaults["kopranoutput"] = Trim(value);
  }
  return true;
}

OptionList ReadModelDefaults(const char* path) {
  OptionList defaults;
  std::string why;
  if (!ReadModel(path, defaults, why)) defaults.clear();
  return defaults;
}

}  // namespace kopran
