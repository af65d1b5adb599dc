#include "terminal/keydecode.h"

#include "terminal/scancodes.h"
#include "text/viscii.h"

namespace kopran {

namespace {

constexpr unsigned char kEsc = 0x1B;

// The extended keys, and their scan codes plain, with Shift, with Ctrl and
// with Alt.
enum Key { kUp, kDown, kLeft, kRight, kHome, kEnd, kPgUp, kPgDn, kIns, kDel,
           kF1, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10, kF11, kF12,
           kNoKey };

constexpr unsigned char kScan[kNoKey][4] = {
    {kScanUp, kScanUp, 141, 152},
    {kScanDown, kScanDown, 145, 160},
    {kScanLeft, kScanLeft, 115, 155},
    {kScanRight, kScanRight, 116, 157},
    {kScanHome, kScanHome, 119, 151},
    {kScanEnd, kScanEnd, 117, 159},
    {kScanPgUp, kScanPgUp, 132, 153},
    {kScanPgDn, kScanPgDn, 118, 161},
    {kScanIns, kScanIns, 146, 162},
    {kScanDel, kScanDel, 147, 163},
    {kScanF1, 84, 94, 104},  // F1
    {60, 85, 95, 105},
    {61, 86, 96, 106},
    {62, 87, 97, 107},
    {63, 88, 98, 108},
    {64, 89, 99, 109},
    {65, 90, 100, 110},
    {66, 91, 101, 111},
    {67, 92, 102, 112},
    {68, 93, 103, 113},   // F10
    {133, 135, 137, 139}, // F11
    {134, 136, 138, 140}, // F12
};

enum Mod { kPlain = 0, kShift = 1, kCtrl = 2, kAlt = 3 };

// The modifier of an xterm-style parameter: 1 + (1 shift, 2 alt, 4 ctrl,
// 8 meta); Ctrl wins over Alt, Alt over Shift.
Mod ModOf(int m) {
  if (m <= 1) return kPlain;
  int bits = m - 1;
  if (bits & 4) return kCtrl;
  if (bits & (2 | 8)) return kAlt;
  if (bits & 1) return kShift;
  return kPlain;
}

void PushKey(Key k, Mod mod, std::deque<unsigned char>& out) {
  if (k == kNoKey) return;
  out.push_back(0);
  out.push_back(kScan[k][mod]);
}

// The key of a "CSI n ~" sequence.
Key TildeKey(int n) {
  switch (n) {
    case 1: case 7: return kHome;
    case 2: return kIns;
    case 3: return kDel;
    case 4: case 8: return kEnd;
    case 5: return kPgUp;
    case 6: return kPgDn;
    case 11: return kF1;
    case 12: return kF2;
    case 13: return kF3;
    case 14: return kF4;
    case 15: return kF5;
    case 17: return kF6;
    case 18: return kF7;
    case 19: return kF8;
    case 20: return kF9;
    case 21: return kF10;
    case 23: return kF11;
    case 24: return kF12;
    default: return kNoKey;
  }
}

// The key of a final letter shared by CSI and SS3 forms.
Key LetterKey(unsigned char f) {
  switch (f) {
    case 'A': return kUp;
    case 'B': return kDown;
    case 'C': return kRight;
    case 'D': return kLeft;
    case 'H': return kHome;
    case 'F': return kEnd;
    case 'P': return kF1;
    case 'Q': return kF2;
    case 'R': return kF3;
    case 'S': return kF4;
    default: return kNoKey;
  }
}

// The PC scan code of Alt with a key that sends the printable byte b, or 0
// when the PC has none (Alt with Space or with a shifted punctuation key).
unsigned char AltScan(unsigned char b) {
  static const char kRows[] = "qwertyuiop[]" "asdfghjkl;'`" "\\zxcvbnm,./";
  if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b - 'A' + 'a');
  if (b >= '1' && b <= '9') return static_cast<unsigned char>(120 + (b - '1'));
  switch (b) {
    case '0': return 129;
    case '-': return 130;
    case '=': return 131;
    default: break;
  }
  // The three letter rows of the keyboard: Q is 16, A is 30, \ is 43.
  for (int i = 0; kRows[i]; ++i) {
    if (static_cast<unsigned char>(kRows[i]) != b) continue;
    if (i < 12) return static_cast<unsigned char>(16 + i);
    if (i < 24) return static_cast<unsigned char>(30 + (i - 12));
    return static_cast<unsigned char>(43 + (i - 24));
  }
  return 0;
}

}  // namespace

void KeyDecoder::ResetParams() {
  for (int& p : params_) p = 0;
  nparams_ = 0;
  private_ = false;
  seq_len_ = 0;
}

void KeyDecoder::Feed(const unsigned char* bytes, std::size_t n, std::deque<unsigned char>& out) {
  if (!bytes) return;
  for (std::size_t i = 0; i < n; ++i) Byte(bytes[i], out);
}

void KeyDecoder::Timeout(std::deque<unsigned char>& out) {
  switch (state_) {
    case State::Ground:
      break;
    case State::Esc:
      out.push_back(27);
      break;
    case State::Csi:
    case State::Ss3:
      // "Esc [" or "Esc O" and nothing more: Alt with [ or O, not a
      // sequence.
      if (seq_len_ == 0) {
        out.push_back(0);
        out.push_back(AltScan(state_ == State::Csi ? '[' : 'O'));
      }
      break;
    case State::CsiBracket:
      break;
    case State::Utf8:
      ++bells_;
      break;
  }
  state_ = State::Ground;
}

void KeyDecoder::Byte(unsigned char b, std::deque<unsigned char>& out) {
  switch (state_) {
    case State::Ground:
      Ground(b, out);
      return;

    case State::Esc:
      if (b == '[') {
        ResetParams();
        state_ = State::Csi;
      } else if (b == 'O') {
        ResetParams();
        state_ = State::Ss3;
      } else if (b == kEsc) {
        out.push_back(27);  // the first Esc was a key; the second starts anew
      } else if (AltScan(b) != 0) {
        // Esc and a key in one go: Alt with that key, an extended key.
        state_ = State::Ground;
        out.push_back(0);
        out.push_back(AltScan(b));
      } else {
        out.push_back(27);
        state_ = State::Ground;
        Ground(b, out);
      }
      return;

    case State::Csi:
    case State::Ss3:
      if (b >= '0' && b <= '9') {
        if (nparams_ == 0) nparams_ = 1;
        int& p = params_[nparams_ - 1];
        if (p < 10000) p = p * 10 + (b - '0');
      } else if (b == ';') {
        if (nparams_ == 0) nparams_ = 1;
        if (nparams_ < kMaxParams) ++nparams_;
        else private_ = true;
      } else if (b == ':' || (b >= 0x3C && b <= 0x3F) || (b >= 0x20 && b <= 0x2F)) {
        private_ = true;  // sub-parameters, private markers, intermediates
      } else if (b == '[' && state_ == State::Csi && seq_len_ == 0) {
        state_ = State::CsiBracket;
        return;
      } else if (b >= 0x40 && b <= 0x7E) {
        State s = state_;
        state_ = State::Ground;
        if (s == State::Csi) FinishCsi(b, out);
        else FinishSs3(b, out);
        return;
      } else {
        // A control byte or a non-ASCII byte cuts the sequence short: what
        // was read is dropped and the byte counts on its own.
        state_ = State::Ground;
        Ground(b, out);
        return;
      }
      if (seq_len_ < 1000) ++seq_len_;
      return;

    case State::CsiBracket:
      state_ = State::Ground;
      if (b >= 0x20 && b <= 0x7E) {
        // Linux console: Esc [ [ A .. E are F1 .. F5.
        if (b >= 'A' && b <= 'E') PushKey(static_cast<Key>(kF1 + (b - 'A')), kPlain, out);
      } else {
        Ground(b, out);
      }
      return;

    case State::Utf8:
      if ((b & 0xC0) != 0x80) {
        ++bells_;  // the sequence broke off: drop it, then take b afresh
        state_ = State::Ground;
        Ground(b, out);
        return;
      }
      utf8_[utf8_len_++] = b;
      if (utf8_len_ == utf8_need_) {
        state_ = State::Ground;
        FinishUtf8(out);
      }
      return;
  }
}

void KeyDecoder::Ground(unsigned char b, std::deque<unsigned char>& out) {
  if (b >= 0x80) {
    const int need = Utf8Length(b);
    if (need == 0) {
      ++bells_;  // a stray continuation byte or a byte UTF-8 never uses
      return;
    }
    utf8_[0] = b;
    utf8_len_ = 1;
    utf8_need_ = need;
    state_ = State::Utf8;
    return;
  }
  switch (b) {
    case kEsc:
      state_ = State::Esc;
      return;
    case 0x03:  // Ctrl-C: the program is asked to end, as by SIGINT
      ++interrupts_;
      return;
    case 0x1A:  // Ctrl-Z: the program is asked to suspend, as by SIGTSTP
      ++suspends_;
      return;
    case 0x00:  // Ctrl-@: the PC gives it as an extended key
      out.push_back(0);
      out.push_back(3);
      return;
    case '\r':
    case '\n':
      out.push_back(13);
      return;
    case 0x7F:
    case 0x08:
      out.push_back(8);
      return;
    default:
      out.push_back(b);
      return;
  }
}

void KeyDecoder::FinishCsi(unsigned char f, std::deque<unsigned char>& out) {
  if (private_) return;  // not a key this decoder knows
  int p0 = nparams_ >= 1 ? params_[0] : 0;
  int m = nparams_ >= 2 ? params_[1] : 1;
  switch (f) {
    case '~':
      PushKey(TildeKey(p0), ModOf(m), out);
      return;
    case '^':  // rxvt: Ctrl with a "~" key
    case '@':  // rxvt: Ctrl-Shift with a "~" key
      PushKey(TildeKey(p0), kCtrl, out);
      return;
    case 'Z':
      out.push_back(0);
      out.push_back(kScanShiftTab);
      return;
    case 'a': case 'b': case 'c': case 'd':  // rxvt: Shift with an arrow
      PushKey(LetterKey(static_cast<unsigned char>(f - 'a' + 'A')), kShift, out);
      return;
    default:
      PushKey(LetterKey(f), ModOf(m), out);
      return;
  }
}

void KeyDecoder::FinishSs3(unsigned char f, std::deque<unsigned char>& out) {
  if (private_) return;
  // Old xterms send the modifier as the only parameter ("Esc O 5 P").
  int m = nparams_ >= 2 ? params_[1] : nparams_ == 1 ? params_[0] : 1;
  if (f >= 'j' && f <= 'y') {
    // The keypad in application mode: * + , - . / and the digits.
    static const char kPad[] = "*+,-./0123456789";
    out.push_back(static_cast<unsigned char>(kPad[f - 'j']));
    return;
  }
  switch (f) {
    case 'M':
      out.push_back(13);  // keypad Enter
      return;
    case 'X':
      out.push_back('=');
      return;
    case 'a': case 'b': case 'c': case 'd':  // rxvt: Ctrl with an arrow
      PushKey(LetterKey(static_cast<unsigned char>(f - 'a' + 'A')), kCtrl, out);
      return;
    default:
      PushKey(LetterKey(f), ModOf(m), out);
      return;
  }
}

void KeyDecoder::FinishUtf8(std::deque<unsigned char>& out) {
  char32_t c = 0;
  int len = DecodeUtf8(utf8_, static_cast<std::size_t>(utf8_len_), &c);
  if (len != utf8_len_) {
    ++bells_;  // overlong, surrogate or beyond U+10FFFF
    return;
  }
  int v = UnicodeToViscii(c);
  if (v < 0 || v > 255 || c < 0x80) {
    ++bells_;
    return;
  }
  out.push_back(static_cast<unsigned char>(v));
}

}  // namespace kopran
