// The parameter-file reader over arbitrary bytes: the option-table rows stay
// inside their tables, the numbers inside what the editors allow, FileName
// stays a terminated text of at most 79
// characters, and what SaveEnvironment writes reads back to the same
// settings.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "settings_ui/lines.h"
#include "shell/settings.h"
#include "shell/startup.h"

using namespace kopran;

namespace {

struct Snapshot {
  Int ints[12];
  char name[80];
};

Snapshot Take() {
  Snapshot s{{Fonts.Index, Pitch.Index, LeftOffset, LineSpacing.Index, StartingPage, EndingPage,
              FirstPage, TopMargin, BottomMargin, Paging, PageNumColumn, PaperSize.Index},
             {}};
  std::memcpy(s.name, FileName, sizeof s.name);
  return s;
}

void CheckInvariants() {
  FUZZ_CHECK(Fonts.Index >= 0 && Fonts.Index <= 4);
  FUZZ_CHECK(Pitch.Index >= 0 && Pitch.Index <= 1);
  FUZZ_CHECK(LineSpacing.Index >= 0 && LineSpacing.Index <= 4);
  FUZZ_CHECK(PaperSize.Index >= 0 && PaperSize.Index <= 3);
  for (Int page : {StartingPage, EndingPage, FirstPage}) FUZZ_CHECK(page >= 1 && page <= 9999);
  FUZZ_CHECK(LeftOffset >= 0 && LeftOffset <= 95);
  FUZZ_CHECK(PageNumColumn >= 0 && PageNumColumn <= MaxPageNumColumn());
  FUZZ_CHECK(Paging == 0 || Paging == 1);
  FUZZ_CHECK(TopMargin >= 1 && TopMargin <= WholeTextAreaLines());
  FUZZ_CHECK(BottomMargin >= 1 && BottomMargin <= WholeTextAreaLines());
  FUZZ_CHECK(std::memchr(FileName, '\0', sizeof FileName) != nullptr);
  FUZZ_CHECK(std::strlen(FileName) < 80);
}

// The name as it reads back: blanks at its end are not part of it.
std::size_t TrimmedLength(const char* s) {
  std::size_t n = std::strlen(s);
  while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t' || s[n - 1] == '\v' || s[n - 1] == '\f'))
    --n;
  return n;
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
  const Snapshot after = Take();
  FUZZ_CHECK(std::memcmp(before.ints, after.ints, sizeof before.ints) == 0);
  const std::size_t n = TrimmedLength(before.name);
  if (n > 0 && std::strchr(" \t\n\r\v\f", before.name[0]) == nullptr) {
    FUZZ_CHECK(TrimmedLength(after.name) == n);
    FUZZ_CHECK(std::memcmp(before.name, after.name, n) == 0);
  }
  return 0;
}
