// Helpers for the font tests: reading .kpf files, measuring glyphs, running
// kpfmake, and the VISCII character set as glibc's iconv knows it.
#pragma once
#include <gtest/gtest.h>
#include <iconv.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "glyph/face_record.h"
#include "text/translate.h"
#include "text/viscii.h"

namespace kpftest {

constexpr int kRecord = 200;

struct Cell {
  const unsigned char* p;
  bool Dot(int row, int col) const { return (p[row * 4 + col / 8] & (0x80 >> (col % 8))) != 0; }
  int Ink() const {
    int n = 0;
    for (int r = 0; r < 50; ++r)
      for (int c = 0; c < 32; ++c) n += Dot(r, c);
    return n;
  }
  // The ink box over all 32 bits of each row; right < left when blank.
  void Box(int& left, int& right, int& top, int& bottom) const {
    left = 32, right = -1, top = 50, bottom = -1;
    for (int r = 0; r < 50; ++r)
      for (int c = 0; c < 32; ++c)
        if (Dot(r, c)) {
          left = std::min(left, c), right = std::max(right, c);
          top = std::min(top, r), bottom = std::max(bottom, r);
        }
  }
  std::string Bits() const { return std::string(reinterpret_cast<const char*>(p), kRecord); }
  // The lengths of the runs of ink in one row of the 25-dot width, left to
  // right: the widths of the strokes that the row crosses.
  std::vector<int> Runs(int row) const {
    std::vector<int> runs;
    for (int c = 0, n = 0; c <= 25; ++c) {
      if (c < 25 && Dot(row, c)) {
        ++n;
      } else if (n) {
        runs.push_back(n);
        n = 0;
      }
    }
    return runs;
  }
  bool RowBlank(int row) const {
    for (int c = 0; c < 32; ++c)
      if (Dot(row, c)) return false;
    return true;
  }
  // The number of separate shapes (8-connected groups of dots) in rows
  // first to last.
  int Shapes(int first, int last) const {
    std::vector<int> seen(50 * 32, 0);
    int shapes = 0;
    for (int r = first; r <= last; ++r)
      for (int c = 0; c < 32; ++c) {
        if (!Dot(r, c) || seen[r * 32 + c]) continue;
        ++shapes;
        std::vector<std::pair<int, int>> stack{{r, c}};
        seen[r * 32 + c] = 1;
        while (!stack.empty()) {
          auto [y, x] = stack.back();
          stack.pop_back();
          for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
              int ny = y + dy, nx = x + dx;
              if (ny < first || ny > last || nx < 0 || nx >= 32 || seen[ny * 32 + nx] || !Dot(ny, nx)) continue;
              seen[ny * 32 + nx] = 1;
              stack.emplace_back(ny, nx);
            }
        }
      }
    return shapes;
  }
  // The mean column of the ink of a row; -1 when the row is blank.
  double Centre(int row) const {
    int n = 0, sum = 0;
    for (int c = 0; c < 32; ++c)
      if (Dot(row, c)) ++n, sum += c;
    return n ? double(sum) / n : -1;
  }
};

// The characters of a UTF-8 string.
inline std::u32string Chars(const std::string& utf8) {
  std::u32string out;
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t c = 0;
    int len = kopran::DecodeUtf8(p + i, utf8.size() - i, &c);
    if (len <= 0) break;
    out.push_back(c);
    i += static_cast<std::size_t>(len);
  }
  return out;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A font file as kpfmake writes it: the 256 glyph records (51,200 bytes),
// then the record of the face they were drawn from.
inline bool IsFontFile(const std::string& data) {
  return data.size() > 51200u && kopran::glyph::ParseFaceRecord(std::string_view(data).substr(51200)).has_value();
}

inline Cell At(const std::string& data, int k) {
  return Cell{reinterpret_cast<const unsigned char*>(data.data()) + k * kRecord};
}

// The Unicode character of VISCII byte b according to iconv.
inline char32_t IconvViscii(unsigned char b) {
  iconv_t cd = iconv_open("UTF-32LE", "VISCII");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << "iconv lacks VISCII";
  char in[1] = {static_cast<char>(b)};
  unsigned char out[8] = {};
  char* ip = in;
  char* op = reinterpret_cast<char*>(out);
  size_t il = 1, ol = sizeof out;
  size_t r = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  EXPECT_NE(r, static_cast<size_t>(-1)) << "byte " << int(b);
  return out[0] | (out[1] << 8) | (out[2] << 16) | (static_cast<char32_t>(out[3]) << 24);
}

inline bool IsControl(char32_t c) { return c < 0x20 || c == 0x7F; }

// What each font code must hold, from iconv's VISCII and the translation
// table: the letter of a byte beats the control code of another byte on the
// same code; 0 where no printable character lands.
inline std::vector<char32_t> ExpectedCodes() {
  std::vector<char32_t> codes(256, 0);
  for (int b = 0; b < 256; ++b) {
    char32_t u = IconvViscii(static_cast<unsigned char>(b));
    if (!IsControl(u)) codes[kopran::Translate[b]] = u;
  }
  return codes;
}

// The 134 Vietnamese letters of VISCII (every byte that iconv does not
// give as ASCII).
inline std::vector<char32_t> VietnameseLetters() {
  std::vector<char32_t> v;
  for (int b = 0; b < 256; ++b) {
    char32_t u = IconvViscii(static_cast<unsigned char>(b));
    if (u >= 0x80) v.push_back(u);
  }
  return v;
}

inline std::string Utf8(char32_t c) {
  std::string s;
  kopran::AppendUtf8(s, c);
  return s;
}

inline std::string Name(char32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X ", static_cast<unsigned>(c));
  return buf + Utf8(c);
}

inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char ch : s) q += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return q + "'";
}

struct TempDir {
  std::string path;
  TempDir() {
    char tmpl[] = "/tmp/kpftest.XXXXXX";
    const char* p = mkdtemp(tmpl);
    if (p) path = p;
  }
  ~TempDir() {
    if (!path.empty()) std::system(("rm -rf " + Quote(path)).c_str());
  }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

struct RunResult {
  int status = -1;
  std::string out, err;
};

// Runs kpfmake with the given (already quoted) arguments, after the shell
// commands of prefix (a limit, say).
inline RunResult RunKpfmake(const TempDir& dir, const std::string& args, const std::string& prefix = "") {
  std::string cmd = prefix + Quote(KOPRAN2_BUILD_DIR "/kpfmake") + " " + args + " >" + Quote(dir / "stdout") + " 2>" +
                    Quote(dir / "stderr");
  int raw = std::system(cmd.c_str());
  RunResult r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = ReadFile(dir / "stdout");
  r.err = ReadFile(dir / "stderr");
  return r;
}

struct FontSource {
  std::string name, file, options;
};

// The default fonts and how the build renders them.
inline std::vector<FontSource> DefaultFontSources() {
  std::vector<FontSource> v;
  std::istringstream in(ReadFile(KOPRAN2_BUILD_DIR "/fonts/sources.txt"));
  std::string line;
  while (std::getline(in, line)) {
    FontSource s;
    std::istringstream f(line);
    std::getline(f, s.name, '\t');
    std::getline(f, s.file, '\t');
    std::getline(f, s.options);
    if (!s.name.empty()) v.push_back(s);
  }
  return v;
}

}  // namespace kpftest
