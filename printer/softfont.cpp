#include "printer/softfont.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <memory>
#include <optional>

#include "glyph/loader.h"
#include "sys/installed.h"
#include "text/viscii.h"

namespace kopran {

namespace {

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), R_OK) == 0;
}

// The glyphs of the 25-dot cell narrowed to a cell width dots across: each
// column of the narrow cell holds the dots of the wide columns it covers,
// so that no stroke is lost.
void Narrow(unsigned char (&glyphs)[256][50][4], int width) {
  for (auto& glyph : glyphs) {
    for (auto& row : glyph) {
      const unsigned long wide = static_cast<unsigned long>(row[0]) << 24 | static_cast<unsigned long>(row[1]) << 16 |
                                 static_cast<unsigned long>(row[2]) << 8 | row[3];
      unsigned long narrow = 0;
      for (int x = 0; x < width; ++x) {
        const int from = x * kFontCellWidth / width, to = (x + 1) * kFontCellWidth / width;
        for (int k = from; k < std::max(to, from + 1); ++k)
          if (wide >> (31 - k) & 1) narrow |= 1ul << (31 - x);
      }
      for (int b = 0; b < 4; ++b) row[b] = static_cast<unsigned char>(narrow >> (24 - 8 * b));
    }
  }
}

// Whether a glyph has a dot at or right of column width.
bool InkBeyond(const unsigned char (&glyphs)[256][50][4], int width) {
  for (const auto& glyph : glyphs)
    for (const auto& row : glyph)
      for (int x = width; x < 32; ++x)
        if (row[x >> 3] & (0x80 >> (x & 7))) return true;
  return false;
}

}  // namespace

std::vector<std::string> FontFolders(const char* extra) {
  // KOPRAN2_FONTS, then the fonts installed with the program, then those
  // of a build folder beside it.
  std::vector<std::string> folders;
  if (extra && *extra) folders.push_back(extra);
  const std::string data = InstalledDataFolder();
  if (!data.empty()) folders.push_back(data + "/fonts");
  const std::string bin = ProgramFolder();
  if (!bin.empty()) folders.push_back(bin + "/fonts");
  return folders;
}

std::string FontFinder::FindFor(const JobSettings& s) const {
  if (CellWidthOf(s) < kFontCellWidth) {
    const std::string narrow = Find((s.font_name + kCompressedSuffix).c_str());
    if (!narrow.empty()) return narrow;
  }
  return Find(s.font_name.c_str());
}

std::string FontFinder::Find(const char* name) const {
  char FontFileName[80];
  if (std::strlen(name) + 4 > sizeof FontFileName - 1) return {};
  std::snprintf(FontFileName, sizeof FontFileName, "%s.kpf", name);
  const std::string file = VisciiToUtf8(FontFileName);
  if (from_working_folder && IsRegularFile(file)) return file;
  if (file.find('/') != std::string::npos) return {};  // a path names one place only
  for (const std::string& folder : folders) {
    const std::string path = folder + "/" + file;
    if (IsRegularFile(path)) return path;
  }
  return {};
}

const unsigned char CharDesc[16] = {0x04, 0x00, 0x0E, 0x01, 0x00, 0x00, 0x00, 0x00,
                                    0x00, 0x2A, 0x00, 0x19, 0x00, 0x32, 0x00, 0x78};

std::vector<unsigned char> TurnedRaster(const unsigned char* rows, int width, int height, int stride) {
  const int out_stride = (height + 7) / 8;
  std::vector<unsigned char> turned(static_cast<std::size_t>(out_stride) * width, 0);
  for (int r = 0; r < width; ++r) {
    const int x = width - 1 - r;
    unsigned char* out = &turned[static_cast<std::size_t>(r) * out_stride];
    for (int y = 0; y < height; ++y)
      if (rows[static_cast<std::size_t>(y) * stride + (x >> 3)] >> (7 - (x & 7)) & 1)
        out[y >> 3] |= static_cast<unsigned char>(0x80 >> (y & 7));
  }
  return turned;
}

void TurnDescriptor(unsigned char desc[16]) {
  const auto get = [desc](int at) { return static_cast<int>(static_cast<std::int16_t>(desc[at] << 8 | desc[at + 1])); };
  const auto put = [desc](int at, int v) {
    desc[at] = static_cast<unsigned char>(v >> 8 & 0xFF);
    desc[at + 1] = static_cast<unsigned char>(v & 0xFF);
  };
  const int left = get(6), top = get(8), width = get(10), height = get(12);
  desc[kCharOrientationAt] = 1;
  put(6, -top);
  put(8, left + width);
  put(10, height);
  put(12, width);
}

bool SoftFont::Load(const std::string& path, int width) {
  damaged = false;
  std::FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
  if (!file) return false;
  // A font file holds all 256 glyphs: a shorter one (empty, cut off, or
  // one that fails to read) would print blank glyphs, so it is refused and
  // glyphs keep what they held.
  const std::unique_ptr<unsigned char[]> read(new unsigned char[sizeof glyphs]);
  const bool whole = std::fread(read.get(), 1, sizeof glyphs, file) == sizeof glyphs;
  std::fclose(file);
  if (!whole) {
    damaged = true;
    return false;
  }
  std::memcpy(glyphs, read.get(), sizeof glyphs);
  cell_width = width;
  if (width == kFontCellWidth) return true;
  // A narrower cell than the file's (the compressed pitch without a file
  // made for it): drawn by the glyph module from the face the file records;
  // without a record, the module or the face, the file's own glyphs are
  // narrowed.
  if (glyph::DrawFontForCell(path, width, &glyphs[0][0][0], sizeof glyphs) >= 0) return true;
  if (width < kFontCellWidth && InkBeyond(glyphs, width)) Narrow(glyphs, width);
  return true;
}

namespace {

// A glyph of a narrower cell: the descriptor with its width and advance
// (the cell's), and its rows of (width + 7) / 8 bytes; turned for a
// landscape font.
void DownloadNarrowChar(const SoftFont& font, PrinterChannel& channel, int code, bool landscape) {
  const int width = font.cell_width, stride = (width + 7) / 8;
  unsigned char desc[sizeof CharDesc];
  std::memcpy(desc, CharDesc, sizeof desc);
  desc[10] = 0, desc[11] = static_cast<unsigned char>(width);
  desc[14] = 0, desc[15] = static_cast<unsigned char>(4 * width);
  std::vector<unsigned char> rows(static_cast<std::size_t>(50 * stride));
  for (int y = 0; y < 50; ++y)
    std::memcpy(&rows[static_cast<std::size_t>(y * stride)], font.glyphs[code][y], static_cast<std::size_t>(stride));
  if (landscape) {
    TurnDescriptor(desc);
    rows = TurnedRaster(rows.data(), width, 50, stride);
  }
  char head[32];
  const int n = std::snprintf(head, sizeof head, "\033*c%dE\033(s%dW", code & 0x60 ? code : code | 0x20,
                              static_cast<int>(sizeof desc + rows.size()));
  channel.FastPrint(code & 0x60 ? "\033*c0D" : "\033*c1D", 5);
  channel.FastPrint(head, n);
  channel.FastPrint(desc, sizeof desc);
  channel.FastPrint(rows.data(), static_cast<int>(rows.size()));
}

}  // namespace

void DownloadChar(const SoftFont& font, PrinterChannel& channel, int Code, bool landscape) {
  if (font.cell_width < kFontCellWidth) {
    DownloadNarrowChar(font, channel, Code, landscape);
    return;
  }
  const auto FastPrint = [&channel](const void* data, int n) { channel.FastPrint(data, n); };
  int NewCode;
  if (Code & 0x60) {
    FastPrint("\033*c0D", 5);
    NewCode = Code;
  } else {
    FastPrint("\033*c1D", 5);
    NewCode = Code | 0x20;
  }
  char ACode[4];
  std::snprintf(ACode, sizeof ACode, "%d", NewCode);
  const int NumC = NewCode < 100 ? 2 : 3;
  FastPrint("\033*c", 3);
  FastPrint(ACode, NumC);
  FastPrint("E", 1);
  if (!landscape) {
    FastPrint("\033(s216W", 7);
    FastPrint(CharDesc, 16);
    FastPrint(font.glyphs[Code], 200);
    return;
  }
  // 25 rows of the 50 dots down the upright glyph.
  unsigned char desc[16];
  std::memcpy(desc, CharDesc, sizeof desc);
  TurnDescriptor(desc);
  const std::vector<unsigned char> turned = TurnedRaster(&font.glyphs[Code][0][0], 25, 50, 4);
  char size[32];
  const int n = std::snprintf(size, sizeof size, "\033(s%dW", static_cast<int>(sizeof desc + turned.size()));
  FastPrint(size, n);
  FastPrint(desc, 16);
  FastPrint(turned.data(), static_cast<int>(turned.size()));
}

int DownloadFont(SoftFont& font, PrinterChannel& channel, const JobSettings& settings, JobEvents& events) {
  const auto FastPrint = [&channel](const void* data, int n) { channel.FastPrint(data, n); };
  events.DownloadBegins();
  if (!font.LoadedFor(CellWidthOf(settings))) {
    if (!font.Load(settings.font_file, CellWidthOf(settings))) {
      const PrintOutcome outcome = font.damaged ? PrintBadFont : PrintNoFont;
      events.Failed(outcome, FailureReason(outcome, settings));
      return 0;
    }
    font.loaded = true;
  }
  FastPrint("\033", 1);
  FastPrint("E", 1);
  FastPrint("\033*c0F", 5);

  unsigned char FontDesc[26] = {0x00, 0x1A, 0, 1, 0, 0, 0x00, 42, 0x00, 25, 0x00, 50, 0, 0,
                                0x01, 0x15, 0x00, 0, 0x00, 0xC8, 0, 0, 0, 0, 0, 3};
  FontDesc[9] = static_cast<unsigned char>(font.cell_width);
  FontDesc[17] = static_cast<unsigned char>(PitchWidthOf(settings));
  const bool landscape = LandscapeOf(settings);
  FontDesc[kFontOrientationAt] = landscape ? 1 : 0;

  FastPrint("\033*c0D", 5);
  FastPrint("\033)s26W", 6);
  FastPrint(FontDesc, 26);
  FastPrint("\033(0X", 4);
  FastPrint("\017", 1);
  FastPrint("\033*c5F", 5);

  FastPrint("\033*c1D", 5);
  FastPrint("\033)s26W", 6);
  FastPrint(FontDesc, 26);
  FastPrint("\033)1X", 4);
  FastPrint("\016", 1);
  FastPrint("\033*c5F", 5);

  // At each progress mark the bytes so far are handed to the printer, so
  // that the marks show the download advancing on a slow printer.
  channel.PageEnd();
  events.DownloadMark();
  for (int b = 0; b < 8; ++b) {
    for (int code = 32 * b; code < 32 * b + 32; ++code) DownloadChar(font, channel, code, landscape);
    channel.PageEnd();
    events.DownloadMark();
  }
  FastPrint("\017", 1);
  font.active = 0;
  font.downloaded = true;
  font.landscape = landscape;
  events.DownloadEnds();
  return 1;
}

}  // namespace kopran
