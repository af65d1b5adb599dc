// The runs of plain characters of the print job and the conversion, against
// a plain loop over the same bytes: the vector path (where the processor has
// it) and the byte-at-a-time path must both give its bytes, its stop and its
// font, and write nothing past the room they are given.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "output/runs.h"
#include "text/translate.h"

namespace kopran::test {
namespace {

struct Expected {
  std::size_t read = 0;
  std::vector<unsigned char> bytes;
  int font = 0;
};

bool IsStop(unsigned char c) { return c == '\n' || c == '\r' || c == kTabCode; }

// One byte at a time, as the printer is told: SI before a primary character
// after secondary ones, SO before a secondary one after primary ones.
Expected PrintReference(const unsigned char* table, const std::vector<unsigned char>& in, int font) {
  Expected e;
  e.font = font;
  for (; e.read < in.size(); ++e.read) {
    const unsigned char c = table[in[e.read]];
    if (IsStop(c)) break;
    const int secondary = (c & 0x60) == 0;
    if (secondary != e.font) e.bytes.push_back(secondary ? 0x0E : 0x0F);
    e.font = secondary;
    e.bytes.push_back(secondary ? static_cast<unsigned char>(c | 0x20) : c);
  }
  return e;
}

Expected CopyReference(const unsigned char* table, const std::vector<unsigned char>& in) {
  Expected e;
  for (; e.read < in.size() && !IsStop(table[in[e.read]]); ++e.read) e.bytes.push_back(table[in[e.read]]);
  return e;
}

// The bytes a case draws its text from.
struct Alphabet {
  const char* name;
  std::vector<unsigned char> bytes;
};

std::vector<unsigned char> Range(int from, int to) {
  std::vector<unsigned char> v;
  for (int b = from; b <= to; ++b) v.push_back(static_cast<unsigned char>(b));
  return v;
}

std::vector<unsigned char> Concat(std::vector<unsigned char> a, const std::vector<unsigned char>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<Alphabet> Alphabets() {
  return {
      {"every byte", Range(0, 255)},
      {"ASCII letters", Range('a', 'z')},
      {"letters and the high half", Concat(Range('a', 'z'), Range(0x80, 0xFF))},
      {"the high half only", Range(0x80, 0xFF)},
      {"the control bytes", Range(0x00, 0x1F)},
      {"plain letters and rare stops", Concat(Concat(Range('a', 'z'), Range(0x80, 0x9F)), {'\n'})},
  };
}

// The program's own table and tables of random codes (which put stops and
// secondary codes anywhere), some of them keeping the printable ASCII bytes
// as they are, as the program's table does (the vector look-up has a
// shorter way for those).
std::vector<std::vector<unsigned char>> Tables(std::mt19937& rng) {
  std::vector<std::vector<unsigned char>> tables;
  tables.emplace_back(Translate, Translate + 256);
  for (int k = 0; k < 4; ++k) {
    std::vector<unsigned char> t(256);
    for (auto& c : t) c = static_cast<unsigned char>(rng());
    if (k % 2)
      for (int b = 0x20; b < 0x80; ++b) t[b] = static_cast<unsigned char>(b);
    tables.push_back(t);
  }
  return tables;
}

TEST(Runs, TablesTellWhetherASCIIStaysAsItIs) {
  std::vector<unsigned char> t(Translate, Translate + 256);
  EXPECT_TRUE(RunTables(t.data()).ascii_same);
  for (int b : {0x20, 0x41, 0x7F}) {
    std::vector<unsigned char> changed = t;
    changed[b] ^= 0x01;
    EXPECT_FALSE(RunTables(changed.data()).ascii_same) << b;
  }
}

constexpr unsigned char kGuard = 0xA5;

TEST(Runs, PrintRunMatchesAPlainLoop) {
  std::mt19937 rng(20261224);
  using Run = PrintRunEnd (*)(const RunTables&, const unsigned char*, std::size_t, unsigned char*, int);
  const struct {
    const char* name;
    Run run;
  } paths[] = {{"PrintRun", PrintRun}, {"PrintRunBytewise", PrintRunBytewise}};
  for (const auto& table : Tables(rng)) {
    const RunTables tables(table.data());
    for (const Alphabet& alphabet : Alphabets()) {
      for (int trial = 0; trial < 300; ++trial) {
        const std::size_t n = rng() % 200;
        // The input at the end of its storage, so that reading past it is
        // an error for the sanitizers.
        std::vector<unsigned char> in(n);
        for (auto& b : in) b = alphabet.bytes[rng() % alphabet.bytes.size()];
        const int font = static_cast<int>(rng() % 2);
        const Expected want = PrintReference(table.data(), in, font);
        for (const auto& path : paths) {
          std::vector<unsigned char> out(2 * n + kRunSlack + 16, kGuard);
          const PrintRunEnd got = path.run(tables, in.data(), n, out.data(), font);
          const std::string where = std::string(path.name) + ", " + alphabet.name + ", trial " + std::to_string(trial);
          ASSERT_EQ(got.read, want.read) << where;
          ASSERT_EQ(got.font, want.font) << where;
          ASSERT_EQ(std::vector<unsigned char>(out.begin(), out.begin() + got.written), want.bytes) << where;
          for (std::size_t k = 2 * n + kRunSlack; k < out.size(); ++k) ASSERT_EQ(out[k], kGuard) << where;
        }
      }
    }
  }
}

TEST(Runs, CopyRunMatchesAPlainLoop) {
  std::mt19937 rng(1224);
  using Run = std::size_t (*)(const RunTables&, const unsigned char*, std::size_t, unsigned char*);
  const struct {
    const char* name;
    Run run;
  } paths[] = {{"CopyRun", CopyRun}, {"CopyRunBytewise", CopyRunBytewise}};
  for (const auto& table : Tables(rng)) {
    const RunTables tables(table.data());
    for (const Alphabet& alphabet : Alphabets()) {
      for (int trial = 0; trial < 300; ++trial) {
        const std::size_t n = rng() % 200;
        std::vector<unsigned char> in(n);
        for (auto& b : in) b = alphabet.bytes[rng() % alphabet.bytes.size()];
        const Expected want = CopyReference(table.data(), in);
        for (const auto& path : paths) {
          std::vector<unsigned char> out(n + kRunSlack + 16, kGuard);
          const std::size_t got = path.run(tables, in.data(), n, out.data());
          const std::string where = std::string(path.name) + ", " + alphabet.name + ", trial " + std::to_string(trial);
          ASSERT_EQ(got, want.read) << where;
          ASSERT_EQ(std::vector<unsigned char>(out.begin(), out.begin() + got), want.bytes) << where;
          for (std::size_t k = n + kRunSlack; k < out.size(); ++k) ASSERT_EQ(out[k], kGuard) << where;
        }
      }
    }
  }
}

// Long runs cross many 32-byte steps: a shift on each side of every step
// boundary, and a stop at each position of a step.
TEST(Runs, ShiftsAndStopsAtEveryPositionOfAStep) {
  const RunTables tables(Translate);
  const unsigned char primary = 'a', secondary = 0x81;  // 0x81 prints from the secondary font
  ASSERT_EQ(Translate[secondary] & 0x60, 0);
  for (std::size_t stop_at = 0; stop_at < 100; ++stop_at) {
    for (std::size_t shift_at = 0; shift_at < 100; shift_at += 7) {
      std::vector<unsigned char> in(100, primary);
      for (std::size_t k = shift_at; k < in.size(); ++k) in[k] = secondary;
      in[stop_at] = '\t';
      const Expected want = PrintReference(Translate, in, 0);
      std::vector<unsigned char> out(2 * in.size() + kRunSlack);
      const PrintRunEnd got = PrintRun(tables, in.data(), in.size(), out.data(), 0);
      ASSERT_EQ(got.read, stop_at);
      ASSERT_EQ(got.font, want.font) << stop_at << " " << shift_at;
      ASSERT_EQ(std::vector<unsigned char>(out.begin(), out.begin() + got.written), want.bytes)
          << stop_at << " " << shift_at;
    }
  }
}

// Runs of several kilobytes, as the print job hands over: the vector path
// takes its steps in groups, so a stop, a shift or the end of the input may
// fall in any step of a group, in the first group or in a later one.
TEST(Runs, LongRunsEndInAnyStep) {
  std::mt19937 rng(20261225);
  const RunTables tables(Translate);
  const std::vector<unsigned char> letters = Concat(Range('a', 'z'), Range(0x80, 0xFF));
  for (const std::size_t n : {1023u, 1024u, 1056u, 2047u, 2080u, 4096u, 4127u}) {
    for (int trial = 0; trial < 60; ++trial) {
      std::vector<unsigned char> in(n);
      for (auto& b : in) b = letters[rng() % letters.size()];
      // No stop, or one at a random place, or one at a step's first byte.
      if (trial % 3 == 1) in[rng() % n] = '\n';
      if (trial % 3 == 2) in[32 * (rng() % (n / 32))] = '\t';
      const int font = trial % 2;
      const Expected want = PrintReference(Translate, in, font);
      std::vector<unsigned char> out(2 * n + kRunSlack);
      const PrintRunEnd got = PrintRun(tables, in.data(), n, out.data(), font);
      const std::string where = std::to_string(n) + " bytes, trial " + std::to_string(trial);
      ASSERT_EQ(got.read, want.read) << where;
      ASSERT_EQ(got.font, want.font) << where;
      ASSERT_EQ(std::vector<unsigned char>(out.begin(), out.begin() + got.written), want.bytes) << where;
    }
  }
}

}  // namespace
}  // namespace kopran::test
