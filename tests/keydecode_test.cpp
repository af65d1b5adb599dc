// The terminal key decoder: byte sequences in, PC key bytes out.
#include "terminal/keydecode.h"

#include <gtest/gtest.h>

#include "text/viscii.h"

#include <random>
#include <string>
#include <vector>

namespace kopran {
namespace {

using Bytes = std::vector<unsigned char>;

struct Result {
  Bytes keys;
  unsigned long bells;
  bool pending;
};

// Feeds the whole input at once; then, when `timeout`, reports the pause.
Result Decode(const std::string& in, bool timeout = false) {
  KeyDecoder d;
  std::deque<unsigned char> out;
  d.Feed(reinterpret_cast<const unsigned char*>(in.data()), in.size(), out);
  if (timeout) d.Timeout(out);
  return Result{Bytes(out.begin(), out.end()), d.Bells(), d.Pending()};
}

// Feeds the input one byte at a time.
Result DecodeBytewise(const std::string& in) {
  KeyDecoder d;
  std::deque<unsigned char> out;
  for (char c : in) {
    unsigned char b = static_cast<unsigned char>(c);
    d.Feed(&b, 1, out);
  }
  return Result{Bytes(out.begin(), out.end()), d.Bells(), d.Pending()};
}

struct Case {
  const char* name;
  std::string in;
  Bytes keys;
  unsigned long bells = 0;
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      // Plain keys.
      {"letters", "aZ q", {'a', 'Z', ' ', 'q'}},
      {"digits and punctuation", "09~[", {'0', '9', '~', '['}},
      {"enter as CR", "\r", {13}},
      {"enter as LF", "\n", {13}},
      {"backspace as DEL", "\x7f", {8}},
      {"backspace as BS", "\b", {8}},
      {"tab", "\t", {9}},
      {"ctrl-a and ctrl-y", "\x01\x19", {1, 25}},
      {"NUL is Ctrl-2's extended key", std::string(1, '\0'), {0, 3}},
      // Cursor keys in normal and application mode.
      {"up csi", "\x1b[A", {0, 72}},
      {"down csi", "\x1b[B", {0, 80}},
      {"right csi", "\x1b[C", {0, 77}},
      {"left csi", "\x1b[D", {0, 75}},
      {"up ss3", "\x1bOA", {0, 72}},
      {"down ss3", "\x1bOB", {0, 80}},
      {"right ss3", "\x1bOC", {0, 77}},
      {"left ss3", "\x1bOD", {0, 75}},
      {"home csi H", "\x1b[H", {0, 71}},
      {"end csi F", "\x1b[F", {0, 79}},
      {"home ss3 H", "\x1bOH", {0, 71}},
      {"end ss3 F", "\x1bOF", {0, 79}},
      // VT220 "n ~" keys.
      {"home 1~", "\x1b[1~", {0, 71}},
      {"ins 2~", "\x1b[2~", {0, 82}},
      {"del 3~", "\x1b[3~", {0, 83}},
      {"end 4~", "\x1b[4~", {0, 79}},
      {"pgup 5~", "\x1b[5~", {0, 73}},
      {"pgdn 6~", "\x1b[6~", {0, 81}},
      {"home 7~ rxvt", "\x1b[7~", {0, 71}},
      {"end 8~ rxvt", "\x1b[8~", {0, 79}},
      // Function keys.
      {"F1 ss3", "\x1bOP", {0, 59}},
      {"F2 ss3", "\x1bOQ", {0, 60}},
      {"F3 ss3", "\x1bOR", {0, 61}},
      {"F4 ss3", "\x1bOS", {0, 62}},
      {"F1 11~", "\x1b[11~", {0, 59}},
      {"F4 14~", "\x1b[14~", {0, 62}},
      {"F5 15~", "\x1b[15~", {0, 63}},
      {"F6 17~", "\x1b[17~", {0, 64}},
      {"F7 18~", "\x1b[18~", {0, 65}},
      {"F8 19~", "\x1b[19~", {0, 66}},
      {"F9 20~", "\x1b[20~", {0, 67}},
      {"F10 21~", "\x1b[21~", {0, 68}},
      {"F11 23~", "\x1b[23~", {0, 133}},
      {"F12 24~", "\x1b[24~", {0, 134}},
      {"linux console F1", "\x1b[[A", {0, 59}},
      {"linux console F5", "\x1b[[E", {0, 63}},
      {"shift-tab", "\x1b[Z", {0, 15}},
      // Modifiers.
      {"shift-up is up", "\x1b[1;2A", {0, 72}},
      {"ctrl-up", "\x1b[1;5A", {0, 141}},
      {"alt-down", "\x1b[1;3B", {0, 160}},
      {"ctrl-left", "\x1b[1;5D", {0, 115}},
      {"ctrl-right", "\x1b[1;5C", {0, 116}},
      {"ctrl-home", "\x1b[1;5H", {0, 119}},
      {"shift-F1 xterm", "\x1b[1;2P", {0, 84}},
      {"ctrl-F10", "\x1b[21;5~", {0, 103}},
      {"alt-F5", "\x1b[15;3~", {0, 108}},
      {"ctrl-pgup", "\x1b[5;5~", {0, 132}},
      {"old xterm shift-F1", "\x1bO2P", {0, 84}},
      {"ctrl-shift-up counts as ctrl", "\x1b[1;6A", {0, 141}},
      {"rxvt ctrl-del", "\x1b[3^", {0, 147}},
      {"rxvt shift-up", "\x1b[a", {0, 72}},
      {"rxvt ctrl-up", "\x1bOa", {0, 141}},
      // Keypad in application mode.
      {"keypad enter", "\x1bOM", {13}},
      {"keypad digits", "\x1bOp\x1bOy", {'0', '9'}},
      {"keypad operators", "\x1bOj\x1bOm", {'*', '-'}},
      // Unknown sequences are swallowed whole.
      {"unknown tilde number", "\x1b[99~x", {'x'}},
      {"private csi", "\x1b[?1;2cx", {'x'}},
      {"focus report", "\x1b[Iy", {'y'}},
      {"intermediate byte", "\x1b[1 qz", {'z'}},
      {"subparameters", "\x1b[1:2Az", {'z'}},
      {"unknown ss3", "\x1bOzq", {'q'}},
      {"unknown linux bracket", "\x1b[[Zq", {'q'}},
      {"many parameters", "\x1b[1;2;3;4;5;6;7;8;9;10;11Aq", {'q'}},
      {"huge parameter", "\x1b[99999999999999999999~q", {'q'}},
      {"cut short by a control byte", "\x1b[1;\r", {13}},
      {"cut short by Esc", "\x1b[1\x1b[B", {0, 80}},
      // Esc followed by other keys.
      {"esc esc", "\x1b\x1b[A", {27, 0, 72}},
      // Esc with a key of the main block at once is Alt with that key.
      {"alt-x", "\x1bx", {0, 45}},
      {"alt-q", "\x1bq", {0, 16}},
      {"alt-shift-q", "\x1bQ", {0, 16}},
      {"alt-n", "\x1bn", {0, 49}},
      {"alt-p", "\x1bp", {0, 25}},
      {"alt-a", "\x1b" "a", {0, 30}},
      {"alt-m", "\x1bm", {0, 50}},
      {"alt-1", "\x1b" "1", {0, 120}},
      {"alt-9", "\x1b" "9", {0, 128}},
      {"alt-0", "\x1b" "0", {0, 129}},
      {"alt-minus and alt-equals", "\x1b-\x1b=", {0, 130, 0, 131}},
      {"alt-semicolon and alt-backslash", "\x1b;\x1b\\", {0, 39, 0, 43}},
      {"alt-slash", "\x1b/", {0, 53}},
      {"esc then space", "\x1b ", {27, ' '}},
      {"esc then a shifted punctuation key", "\x1b!", {27, '!'}},
      {"esc then enter", "\x1b\r", {27, 13}},
      // Ctrl-C is no key (the driver ends the program).
      {"ctrl-c", "a\x03" "b", {'a', 'b'}},
      // Nor is Ctrl-Z (the driver suspends the program).
      {"ctrl-z", "a\x1a" "b", {'a', 'b'}},
      {"ctrl-z ends a sequence and is no key", "\x1b[1\x1a" "b", {'b'}},
      // UTF-8 and VISCII.
      {"a with breve and dot below", "\xe1\xba\xb7", {0xA3}},
      {"d with stroke", "\xc4\x91", {0xF0}},
      {"u with horn", "\xc6\xb0", {0xDF}},
      {"letter in the control range", "\xe1\xba\xb2", {0x02}},
      {"text with letters", "Vi\xe1\xbb\x87t", {'V', 'i', 0xAE, 't'}},
      {"CJK rings and is dropped", "\xe4\xb8\xad" "a", {'a'}, 1},
      {"emoji rings", "\xf0\x9f\x98\x80", {}, 1},
      {"latin-1 byte rings, next byte kept", "\xe9" "a", {'a'}, 1},
      {"stray continuation", "\x80\xbf" "b", {'b'}, 2},
      {"never-used bytes", "\xc0\xc1\xf5\xff", {}, 4},
      {"overlong slash", "\xe0\x80\xaf", {}, 1},
      {"surrogate", "\xed\xa0\x80", {}, 1},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", {}, 1},
      {"no-break space VISCII lacks", "\xc2\xa0", {}, 1},
      {"C1 CSI in UTF-8 is not a sequence", "\xc2\x9b" "A", {'A'}, 1},
      {"utf-8 cut by esc", "\xe1\xba\x1b[A", {0, 72}, 1},
  };
  return cases;
}

TEST(KeyDecoder, TableWholeFeed) {
  for (const Case& c : Cases()) {
    Result r = Decode(c.in);
    EXPECT_EQ(r.keys, c.keys) << c.name;
    EXPECT_EQ(r.bells, c.bells) << c.name;
    EXPECT_FALSE(r.pending) << c.name;
  }
}

TEST(KeyDecoder, TableByteAtATime) {
  for (const Case& c : Cases()) {
    Result r = DecodeBytewise(c.in);
    EXPECT_EQ(r.keys, c.keys) << c.name;
    EXPECT_EQ(r.bells, c.bells) << c.name;
  }
}

TEST(KeyDecoder, TableEverySplit) {
  // Every split of every input into two feeds gives the same keys.
  for (const Case& c : Cases()) {
    for (std::size_t cut = 0; cut <= c.in.size(); ++cut) {
      KeyDecoder d;
      std::deque<unsigned char> out;
      auto p = reinterpret_cast<const unsigned char*>(c.in.data());
      d.Feed(p, cut, out);
      d.Feed(p + cut, c.in.size() - cut, out);
      EXPECT_EQ(Bytes(out.begin(), out.end()), c.keys) << c.name << " cut " << cut;
      EXPECT_EQ(d.Bells(), c.bells) << c.name << " cut " << cut;
    }
  }
}

TEST(KeyDecoder, LoneEscWaitsForTheTimeout) {
  KeyDecoder d;
  std::deque<unsigned char> out;
  const unsigned char esc = 0x1B;
  d.Feed(&esc, 1, out);
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(d.Pending());
  d.Timeout(out);
  EXPECT_EQ(Bytes(out.begin(), out.end()), Bytes{27});
  EXPECT_FALSE(d.Pending());
  // A second Timeout with nothing pending adds nothing.
  d.Timeout(out);
  EXPECT_EQ(out.size(), 1u);
}

TEST(KeyDecoder, SplitSequenceWaitsForItsRest) {
  KeyDecoder d;
  std::deque<unsigned char> out;
  const unsigned char a[] = {0x1B, '[', '1', ';'};
  const unsigned char b[] = {'5', 'B', 'k'};
  d.Feed(a, sizeof a, out);
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(d.Pending());
  d.Feed(b, sizeof b, out);
  EXPECT_EQ(Bytes(out.begin(), out.end()), (Bytes{0, 145, 'k'}));
  EXPECT_FALSE(d.Pending());
}

TEST(KeyDecoder, TimeoutEndings) {
  struct T {
    const char* name;
    std::string in;
    Bytes keys;
    unsigned long bells;
  };
  const T cases[] = {
      {"alt-[", "\x1b[", {0, 26}, 0},
      {"alt-shift-o", "\x1bO", {0, 24}, 0},
      {"unfinished csi dropped", "\x1b[1;5", {}, 0},
      {"unfinished rxvt shift key dropped", "\x1b[2$", {}, 0},
      {"unfinished linux bracket dropped", "\x1b[[", {}, 0},
      {"unfinished utf-8 rings", "\xe1\xba", {}, 1},
      {"nothing pending", "ab", {'a', 'b'}, 0},
  };
  for (const T& c : cases) {
    Result r = Decode(c.in, true);
    EXPECT_EQ(r.keys, c.keys) << c.name;
    EXPECT_EQ(r.bells, c.bells) << c.name;
    EXPECT_FALSE(r.pending) << c.name;
  }
}

TEST(KeyDecoder, CtrlCIsCountedNotDelivered) {
  KeyDecoder d;
  std::deque<unsigned char> out;
  // Ctrl-C twice, and the 3 that ends Ctrl-@ (0 3), which is a key.
  const unsigned char in[] = {0x03, 'x', 0x00, 0x03};
  d.Feed(in, sizeof in, out);
  EXPECT_EQ(Bytes(out.begin(), out.end()), (Bytes{'x', 0, 3}));
  EXPECT_EQ(d.Interrupts(), 2u);
  EXPECT_EQ(d.Bells(), 0u);
}

TEST(KeyDecoder, CtrlZIsCountedNotDelivered) {
  KeyDecoder d;
  std::deque<unsigned char> out;
  // Ctrl-Z between keys, after a lone Esc that it completes as the Esc key,
  // and beside Ctrl-C, which stays counted on its own.
  const unsigned char in[] = {'x', 0x1A, 0x1B, 0x1A, 0x03, 'y'};
  d.Feed(in, sizeof in, out);
  EXPECT_EQ(Bytes(out.begin(), out.end()), (Bytes{'x', 27, 'y'}));
  EXPECT_EQ(d.Suspends(), 2u);
  EXPECT_EQ(d.Interrupts(), 1u);
  EXPECT_EQ(d.Bells(), 0u);
  EXPECT_FALSE(d.Pending());
}

TEST(KeyDecoder, StateCarriesAcrossKeys) {
  // After an unknown sequence, a bell and a lone Esc, the decoder still reads
  // the next keys correctly.
  KeyDecoder d;
  std::deque<unsigned char> out;
  std::string in = "\x1b[?25h\xe4\xb8\xad\x1b";
  d.Feed(reinterpret_cast<const unsigned char*>(in.data()), in.size(), out);
  d.Timeout(out);
  std::string more = "\x1b[B\xe1\xba\xb7q";
  d.Feed(reinterpret_cast<const unsigned char*>(more.data()), more.size(), out);
  EXPECT_EQ(Bytes(out.begin(), out.end()), (Bytes{27, 0, 80, 0xA3, 'q'}));
  EXPECT_EQ(d.Bells(), 1u);
}

TEST(KeyDecoder, EveryVisciiLetterTypedInUtf8) {
  // Every byte from 0x80 to 0xFF is a letter: typed as UTF-8 it gives that
  // byte back.
  const unsigned char letters[] = {0x02, 0x05, 0x06, 0x14, 0x19, 0x1E};
  std::vector<int> bytes(letters, letters + sizeof letters);
  for (int b = 0x80; b <= 0xFF; ++b) bytes.push_back(b);
  for (int b : bytes) {
    std::string utf8;
    AppendUtf8(utf8, VisciiToUnicode[b]);
    Result r = Decode(utf8);
    EXPECT_EQ(r.keys, Bytes{static_cast<unsigned char>(b)}) << "byte " << b;
    EXPECT_EQ(r.bells, 0u) << "byte " << b;
  }
}

TEST(KeyDecoder, RandomInputNeverStalls) {
  // Random bytes in random feeds: the decoder keeps no more than one
  // sequence pending, and after a timeout it is back at rest and decodes a
  // plain key at once.
  std::mt19937 rng(12345);
  for (int round = 0; round < 2000; ++round) {
    KeyDecoder d;
    std::deque<unsigned char> out;
    std::vector<unsigned char> buf(rng() % 64);
    for (auto& b : buf) {
      unsigned r = rng() % 8;
      b = r == 0 ? 0x1B : r == 1 ? static_cast<unsigned char>('[') : static_cast<unsigned char>(rng());
    }
    std::size_t pos = 0;
    while (pos < buf.size()) {
      std::size_t n = std::min<std::size_t>(buf.size() - pos, rng() % 5);
      d.Feed(buf.data() + pos, n, out);
      pos += n;
    }
    d.Timeout(out);
    ASSERT_FALSE(d.Pending());
    out.clear();
    const unsigned char k = 'k';
    d.Feed(&k, 1, out);
    ASSERT_EQ(Bytes(out.begin(), out.end()), Bytes{'k'});
  }
}

}  // namespace
}  // namespace kopran
