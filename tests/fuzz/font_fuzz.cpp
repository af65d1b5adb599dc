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
#include "output/printjob.h"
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

  // A session of its own, its jobs in printed.
  std::string printed;
  PrintSession session(MemoryDestination(printed));
  SoftFont& font = session.font;
  // An earlier font's glyphs, to tell kept bytes from read ones.
  unsigned char* store = &font.glyphs[0][0][0];
  constexpr std::size_t kGlyphs = sizeof font.glyphs;
  for (std::size_t i = 0; i < kGlyphs; ++i) store[i] = static_cast<unsigned char>(i * 7 + 3);
  Menu().settings.font_name = "fuzz";
  const bool loaded = font.Load(ProgramFonts().Find(Menu().settings.font_name.c_str()));
  if (size < kGlyphs) {
    FUZZ_CHECK(!loaded && font.damaged);
    for (std::size_t i = 0; i < kGlyphs; ++i)
      FUZZ_CHECK(store[i] == static_cast<unsigned char>(i * 7 + 3));
    return 0;
  }
  FUZZ_CHECK(loaded && !font.damaged);
  FUZZ_CHECK(std::memcmp(store, data, kGlyphs) == 0);

  session.channel.Begin();
  FUZZ_CHECK(session.port.Open(JobMetadata{"fuzz"}));
  font.loaded = true;
  JobEvents events;
  FUZZ_CHECK(DownloadFont(font, session.channel, MenuJobSettings(), events) == 1);
  session.channel.Flush();
  FUZZ_CHECK(session.port.Close());
  FUZZ_CHECK(printed.size() == 60162);
  FUZZ_CHECK(font.downloaded && font.active == 0);
  return 0;
}
