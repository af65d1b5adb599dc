// The print job over arbitrary text bytes and settings. The first bytes of
// the input pick the settings, inside the editors' ranges or well outside
// them, and the text layout; the rest is the text file. The soft fonts count as downloaded, so
// the job sends only its own bytes, and those must keep to what the printer
// can take: the two set-up commands, then no escape byte at all, only line
// ends, form feeds, SI and SO, and printable codes (32 to 127, 160 to 255),
// with only codes of the secondary font while it is active; a form feed for
// each page it counts, and nothing after the set-up commands when it prints
// no page. FUZZ_DUMP=1 in the environment writes the job to standard error.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "shell/jobs.h"
#include "port/printer_port.h"
#include "printer/softfont.h"
#include "terminal/scancodes.h"
#include "terminal/screen.h"
#include "shell/settings.h"

using namespace kopran;

namespace {

constexpr std::size_t kHeader = 1 + 4 + 2 * 8;

Int Pick(const std::uint8_t* p, bool wild, int low, int high) {
  const int raw = static_cast<std::int16_t>(p[0] | p[1] << 8);
  if (wild) return static_cast<Int>(raw % 600);  // negative, zero, far too big
  return static_cast<Int>(low + (raw & 0x7fff) % (high - low + 1));
}

// Skips a set-up command "\033&l" DIGITS-OR-POINT FINAL at pos.
bool SkipCommand(const std::string& s, std::size_t& pos, char final_byte) {
  if (s.compare(pos, 3, "\033&l") != 0) return false;
  pos += 3;
  const std::size_t start = pos;
  while (pos < s.size() && ((s[pos] >= '0' && s[pos] <= '9') || s[pos] == '.' || s[pos] == '-'))
    ++pos;
  if (pos == start || pos >= s.size() || s[pos] != final_byte) return false;
  ++pos;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kHeader) return 0;
  fuzz::EnterWorkFolder();
  ResetSettings();
  ConReset(0x07);
  KeyClear();

  const std::uint8_t flags = data[0];
  const bool wild = flags & 1;
  Menu().settings.font = static_cast<Int>(data[1] % 5);
  Menu().settings.pitch = static_cast<Int>(data[2] % 2);
  Menu().settings.spacing = static_cast<Int>(data[3] % 5);
  Menu().settings.paper = static_cast<Int>(data[4] % 4);
  // The text told from its bytes, or named VISCII (so that any bytes at
  // all reach the job's loop).
  Menu().settings.encoding = data[4] & 4 ? "viscii" : "auto";
  const std::uint8_t* p = data + 5;
  Menu().settings.left_offset = Pick(p, wild, 0, 60);
  Menu().settings.starting_page = Pick(p + 2, wild, 1, 5);
  Menu().settings.ending_page = Pick(p + 4, wild, 1, 9999);
  Menu().settings.first_page = Pick(p + 6, wild, 1, 20);
  Menu().settings.top_margin = Pick(p + 8, wild, 1, 20);
  Menu().settings.bottom_margin = Pick(p + 10, wild, Menu().settings.top_margin, 90);
  Menu().settings.paging = Pick(p + 12, wild, 0, 1);
  Menu().settings.page_num_column = Pick(p + 14, wild, 0, 60);
  MenuSession().font.loaded = 1;
  MenuSession().font.downloaded = 1;
  MenuSession().font.active = (flags >> 1) & 1;
  const int start_font = MenuSession().font.active;
  if (flags & 4) KeyPush('P');  // stop at the first page end
  if (flags & 8) {              // a cursor key, dropped at a page end
    KeyPush(0);
    KeyPush(kScanUp);
  }
  Menu().settings.layout.wrap = flags & 16;
  Menu().settings.layout.header = flags & 32;
  Menu().settings.layout.form_feeds = flags & 64;
  const int stop = (data[2] >> 1) & 15;
  Menu().settings.layout.tab_stop = stop < 2 ? 0 : stop;
  Menu().settings.layout.right = flags & 128 ? 1 + (data[3] >> 3) % 32 : 0;

  std::FILE* text = std::fopen("text.txt", "wb");
  FUZZ_CHECK(text != nullptr);
  const std::size_t n = size - kHeader;
  if (n > 0) FUZZ_CHECK(std::fwrite(data + kHeader, 1, n, text) == n);
  FUZZ_CHECK(std::fclose(text) == 0);
  Menu().settings.text_file = "text.txt";

  std::string printed;
  const PortOptions capture = MemoryDestination(printed);
  UseMenuDestination(&capture);
  const PrintOutcome outcome = RunPrintJob();
  UseMenuDestination(nullptr);
  KeyClear();
  if (std::getenv("FUZZ_DUMP")) std::fwrite(printed.data(), 1, printed.size(), stderr);
  FUZZ_CHECK(MenuSession().text.file() == nullptr);
  // A text that is no text is refused before anything is sent.
  if (outcome == PrintNotText) {
    FUZZ_CHECK(!(data[4] & 4));
    FUZZ_CHECK(printed.empty());
    return 0;
  }
  // A start page after both the end page and the first page number has no
  // page to print: refused before anything is sent.
  if (outcome == PrintNoPages) {
    FUZZ_CHECK(!HasPagesToPrint(Menu().settings));
    FUZZ_CHECK(printed.empty());
    return 0;
  }
  FUZZ_CHECK(outcome == PrintDone);

  std::size_t pos = 0;
  FUZZ_CHECK(SkipCommand(printed, pos, 'C'));
  FUZZ_CHECK(SkipCommand(printed, pos, 'P'));
  const std::size_t setup_end = pos;
  int font = start_font;
  std::size_t form_feeds = 0;
  for (; pos < printed.size(); ++pos) {
    const unsigned char b = static_cast<unsigned char>(printed[pos]);
    if (b == '\r' || b == '\n') continue;
    if (b == 0x0C) {
      ++form_feeds;
    } else if (b == 0x0E) {
      FUZZ_CHECK(font == 0);  // SO only to switch
      font = 1;
    } else if (b == 0x0F) {
      FUZZ_CHECK(font == 1);  // SI only to switch
      font = 0;
    } else {
      FUZZ_CHECK((b >= 32 && b <= 127) || b >= 160);
      if (font == 1) FUZZ_CHECK((b & 0x60) == 0x20);
    }
  }
  FUZZ_CHECK(form_feeds == static_cast<std::size_t>(LastJob.Pages));
  if (LastJob.Pages > 0) FUZZ_CHECK(printed.back() == 0x0C);
  else FUZZ_CHECK(printed.size() == setup_end);
  FUZZ_CHECK(font == MenuSession().font.active);
  return 0;
}
