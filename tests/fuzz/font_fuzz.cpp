// The font loader over a font file of arbitrary bytes and length: a file of
// at least 51,200 bytes fills the glyph store with its first 51,200 and the
// download that follows is always the complete 60,162 bytes; a shorter file
// is refused as damaged and the store keeps its earlier contents whole.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "port/printer_port.h"
#include "printer/channel.h"
#include "printer/softfont.h"
#include "shell/jobs.h"
#include "shell/settings.h"

using namespace kopran;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::EnterWorkFolder();
  ResetSettings();
  std::FILE* out = std::fopen("fuzz.kpf", "wb");
  FUZZ_CHECK(out != nullptr);
  if (size > 0) FUZZ_CHECK(std::fwrite(data, 1, size, out) == size);
  FUZZ_CHECK(std::fclose(out) == 0);

  // An earlier font's glyphs, to tell kept bytes from read ones.
  unsigned char* store = &Font[0][0][0];
  for (std::size_t i = 0; i < sizeof Font; ++i) store[i] = static_cast<unsigned char>(i * 7 + 3);
  Menu().settings.font_name = "fuzz";
  FontLoaded = 0;
  const int loaded = LoadFont(FindFontFile(Menu().settings.font_name.c_str()));
  if (size < sizeof Font) {
    FUZZ_CHECK(loaded == 0 && FontFileDamaged());
    for (std::size_t i = 0; i < sizeof Font; ++i)
      FUZZ_CHECK(store[i] == static_cast<unsigned char>(i * 7 + 3));
    return 0;
  }
  FUZZ_CHECK(loaded == 1 && !FontFileDamaged());
  FUZZ_CHECK(std::memcmp(store, data, sizeof Font) == 0);

  std::string printed;
  PortCaptureTo(&printed);
  PrinterBegin();
  FUZZ_CHECK(PortOpen("fuzz"));
  FontLoaded = 1;
  FUZZ_CHECK(DownloadFont() == 1);
  PrinterFlush();
  FUZZ_CHECK(PortClose());
  PortCaptureTo(nullptr);
  FUZZ_CHECK(printed.size() == 60162);
  FUZZ_CHECK(FontDownloaded == 1 && FontSet == 0);
  return 0;
}
