#include "shell/layout_flags.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "shell/settings.h"

namespace kopran {

namespace {

constexpr int kMaxRight = 999;  // more than any paper holds: the page's edge

struct LayoutFlags {
  bool wrap = false, header = false, form_feeds = false;
  int tabs = -1, right = -1;  // -1: not given
};
LayoutFlags flags;

// A whole number from low to high, else -1.
int Number(const char* text, int low, int high) {
  if (!text || !*text) return -1;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || v < low || v > high) return -1;
  return static_cast<int>(v);
}

}  // namespace

bool TakeLayoutFlags(int& argc, char**& argv, std::string& why) {
  LayoutFlags taken;
  int i = 1;
  for (; i < argc; ++i) {
    const char* a = argv[i];
    if (std::strcmp(a, "--wrap") == 0) {
      taken.wrap = true;
    } else if (std::strcmp(a, "--header") == 0) {
      taken.header = true;
    } else if (std::strcmp(a, "--form-feeds") == 0) {
      taken.form_feeds = true;
    } else if (std::strcmp(a, "--tabs") == 0) {
      const char* n = i + 1 < argc ? argv[i + 1] : nullptr;
      taken.tabs = Number(n, kMinTabStop, kMaxTabStop);
      if (taken.tabs < 0) {
        why = std::string("--tabs ") + (n ? n : "") + ": tab stops are every 2 to 16 columns";
        return false;
      }
      ++i;
    } else if (std::strcmp(a, "--right") == 0) {
      const char* n = i + 1 < argc ? argv[i + 1] : nullptr;
      taken.right = Number(n, 1, kMaxRight);
      if (taken.right < 0) {
        why = std::string("--right ") + (n ? n : "") + ": the right margin is a column from 1";
        return false;
      }
      ++i;
    } else {
      break;
    }
  }
  flags = taken;
  // The rest of the command line as if the flags were not there.
  const int used = i - 1;
  if (used > 0) {
    argv[used] = argv[0];
    argv += used;
    argc -= used;
  }
  return true;
}

void ApplyLayoutFlags() {
  if (flags.wrap) TextLayout.wrap = true;
  if (flags.header) TextLayout.header = true;
  if (flags.form_feeds) TextLayout.form_feeds = true;
  if (flags.tabs >= 0) TextLayout.tab_stop = flags.tabs;
  if (flags.right >= 0) TextLayout.right = flags.right;
}

void ForgetLayoutFlags() { flags = LayoutFlags(); }

}  // namespace kopran
