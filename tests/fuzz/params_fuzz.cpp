// The parameter-file reader over arbitrary bytes: the option-table rows stay
// inside their tables, the numbers inside what the editors allow, the file
// name stays a text of at most 79
// characters, and what SaveEnvironment writes reads back to the same
// settings, whole (nothing of its second line dropped).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "job/setting_rows.h"
#include "settings_ui/lines.h"
#include "shell/settings.h"
#include "shell/startup.h"

using namespace kopran;

namespace {

struct Snapshot {
  Int ints[12];
  std::string name;
};

Snapshot Take() {
  const JobSettings& m = Menu().settings;
  return {{static_cast<Int>(m.font), static_cast<Int>(m.pitch), m.left_offset, static_cast<Int>(m.spacing),
           m.starting_page, m.ending_page, m.first_page, m.top_margin, m.bottom_margin, m.paging,
           m.page_num_column, static_cast<Int>(m.paper)},
          m.text_file};
}

void CheckInvariants() {
  const JobSettings& m = Menu().settings;
  FUZZ_CHECK(m.font >= 0 && m.font <= 4);
  FUZZ_CHECK(m.pitch >= 0 && m.pitch < kPitchCount);
  FUZZ_CHECK(m.spacing >= 0 && m.spacing <= 4);
  FUZZ_CHECK(m.paper >= 0 && m.paper <= 3);
  for (Int page : {m.starting_page, m.ending_page, m.first_page}) FUZZ_CHECK(page >= 1 && page <= 9999);
  FUZZ_CHECK(m.left_offset >= 0 && m.left_offset <= MaxLeftOffset(m));
  FUZZ_CHECK(m.page_num_column >= 0 && m.page_num_column <= MaxPageNumColumn(m));
  FUZZ_CHECK(m.paging == 0 || m.paging == 1);
  FUZZ_CHECK(m.top_margin >= 1 && m.top_margin <= WholeTextAreaLines(m));
  FUZZ_CHECK(m.bottom_margin >= 1 && m.bottom_margin <= WholeTextAreaLines(m));
  FUZZ_CHECK(m.text_file.find('\0') == std::string::npos);
  FUZZ_CHECK(m.text_file.size() <= static_cast<std::size_t>(kMaxPathLength));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::EnterWorkFolder();
  ResetSettings();
  std::vector<unsigned char> copy(data, data + size);
  copy.push_back(0);  // fmemopen wants a buffer even for an empty file
  std::FILE* file = fmemopen(copy.data(), size, "rb");
  FUZZ_CHECK(file != nullptr);
  ReadEnvironment(file);
  std::fclose(file);
  CheckInvariants();

  // Written and read back, the settings are the same.
  const Snapshot before = Take();
  FUZZ_CHECK(SaveEnvironment());
  ResetSettings();
  file = std::fopen("KOPRAN.PAR", "rb");
  FUZZ_CHECK(file != nullptr);
  ReadEnvironment(file);
  std::fclose(file);
  CheckInvariants();
  FUZZ_CHECK(ParamFileNote().empty());
  const Snapshot after = Take();
  FUZZ_CHECK(std::memcmp(before.ints, after.ints, sizeof before.ints) == 0);
  // The name read is written so that it reads back whole, whatever its
  // bytes (in the first line, or as the second line's file= entry).
  FUZZ_CHECK(before.name == after.name);
  return 0;
}
