#include "printer/softfont.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "sys/installed.h"
#include "text/viscii.h"

namespace kopran {

namespace {

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), R_OK) == 0;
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

bool SoftFont::Load(const std::string& path) {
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
  return true;
}

void DownloadChar(const SoftFont& font, PrinterChannel& channel, int Code) {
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
  FastPrint("\033(s216W", 7);
  FastPrint(CharDesc, 16);
  FastPrint(font.glyphs[Code], 200);
}

int DownloadFont(SoftFont& font, PrinterChannel& channel, const JobSettings& settings, JobEvents& events) {
  const auto FastPrint = [&channel](const void* data, int n) { channel.FastPrint(data, n); };
  events.DownloadBegins();
  if (!font.loaded) {
    if (!font.Load(settings.font_file)) {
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
  FontDesc[17] = static_cast<unsigned char>(PitchWidthOf(settings));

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
    for (int code = 32 * b; code < 32 * b + 32; ++code) DownloadChar(font, channel, code);
    channel.PageEnd();
    events.DownloadMark();
  }
  FastPrint("\017", 1);
  font.active = 0;
  font.downloaded = true;
  events.DownloadEnds();
  return 1;
}

}  // namespace kopran
