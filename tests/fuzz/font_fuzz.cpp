// The font loader over a font file of arbitrary bytes and length: the glyph
// store takes the file's bytes up to 51,200 and keeps its earlier contents
// beyond a short file's end, and the download that follows is always the
// complete 60,162 bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "port/printer_port.h"
#include "printer/channel.h"
#include "printer/softfont.h"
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
  std::strcpy(FontName, "fuzz");
  FontLoaded = 0;
  FUZZ_CHECK(LoadFont() == 1);
  const std::size_t read = size < sizeof Font ? size : sizeof Font;
  FUZZ_CHECK(std::memcmp(store, data, read) == 0);
  for (std::size_t i = read; i < sizeof Font; ++i)
    FUZZ_CHECK(store[i] == static_cast<unsigned char>(i * 7 + 3));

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
