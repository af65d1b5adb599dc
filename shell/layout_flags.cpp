#include "shell/layout_flags.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "job/setting_rows.h"

namespace kopran {

namespace {

// The flags taken: each one's row and the value it gives.
struct TakenFlag {
  const SettingRow* row;
  int value;
};
std::vector<TakenFlag> flags;

// A whole number from low to high, else -1.
int Number(const char* text, int low, int high) {
  if (!text || !*text) return -1;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || v < low || v > high) return -1;
  return static_cast<int>(v);
}

const SettingRow* RowOfFlag(const char* arg) {
  for (const SettingRow* row : LayoutRows())
    if (row->flag && std::strcmp(arg, row->flag) == 0) return row;
  return nullptr;
}

}  // namespace

bool TakeLayoutFlags(int& argc, char**& argv, std::string& why) {
  std::vector<TakenFlag> taken;
  const JobSettings defaults;
  int i = 1;
  for (; i < argc; ++i) {
    const SettingRow* row = RowOfFlag(argv[i]);
    if (!row) break;
    if (row->kind == SettingKind::kSwitch) {
      // A switch's flag turns it on.
      taken.push_back({row, 1});
      continue;
    }
    const char* n = i + 1 < argc ? argv[i + 1] : nullptr;
    const int value = Number(n, row->low, High(*row, defaults));
    if (value < 0) {
      why = std::string(row->flag) + " " + (n ? n : "") + ": " +
            SettingText(row->flag_refusal, *row, defaults);
      return false;
    }
    taken.push_back({row, value});
    ++i;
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

void ApplyLayoutFlags(JobSettings& settings) {
  for (const TakenFlag& flag : flags) flag.row->set(settings, flag.value);
}

void ForgetLayoutFlags() { flags.clear(); }

std::string LayoutFlagsUsage() {
  const JobSettings defaults;
  std::string text;
  for (const SettingRow* row : LayoutRows()) {
    if (!row->flag) continue;
    std::string flag = row->flag;
    if (row->flag_value) flag += std::string(" ") + row->flag_value;
    flag.resize(std::max<std::size_t>(flag.size() + 1, 19), ' ');
    text += "  " + flag + SettingText(row->usage, *row, defaults) + "\n";
  }
  return text;
}

}  // namespace kopran
