#include "console/prompt.h"

#include <cstring>
#include <vector>

#include "text/viscii.h"

namespace kopran {

void NormalBackground() { ConSetAttr(kNormalAttr); }
void ReverseBackground() { ConSetAttr(kReverseAttr); }

void ErasePrompt() {
  ConGoto(1, 25);
  ConClearEol();
  ConGoto(1, 24);
  ConClearEol();
}

void AbsorbChar(char Ch) {
  if (Ch == 0 && KeyWaiting()) KeyRead();
}

void EraseLastChar() {
  if (ConCol() > 1) {
    ConGoto(ConCol() - 1, ConRow());
    ConWrite(" \b");
  } else if (ConRow() > 1) {
    // A long entry ran on into the next row: back to the last cell above.
    const int row = ConRow() - 1;
    ConGoto(kScreenCols, row);
    ConPutc(' ');
    ConGoto(kScreenCols, row);
  }
}

void Beep() { OutPutc(kBell); }

namespace {
std::string left_message;
}  // namespace

void LeaveMessage(const std::string& utf8) { left_message = utf8; }

void ShowLeftMessage() {
  if (left_message.empty()) return;
  std::string text;
  text.swap(left_message);
  std::vector<int> cells;  // VISCII bytes; -1 for "…"
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t n = text.size();
  while (n > 0) {
    char32_t c = 0;
    int len = DecodeUtf8(p, n, &c);
    if (len <= 0) {
      len = 1;
      c = U'?';
    }
    p += len;
    n -= static_cast<std::size_t>(len);
    const int v = c == U'\u2026' ? -1 : UnicodeToViscii(c);
    const bool control = v >= 0 && v < 0x20 && VisciiToUnicode[v] == static_cast<char32_t>(v);
    cells.push_back(v < -1 || control ? '?' : v);
  }
  // A line longer than row 24 goes on on row 25, broken at the last blank
  // that leaves row 24's part within the row (the blank itself becomes the
  // blank that begins row 25, as the line began with one). Where that
  // would leave more than row 25 holds, and always for a word longer than
  // the row, it is broken where the row ends, so that no more is lost than
  // must be.
  // Row 25 less its last cell, which would scroll the screen.
  constexpr std::size_t kSecondRoom = kScreenCols - 1;
  std::vector<int> second;
  if (cells.size() > static_cast<std::size_t>(kScreenCols)) {
    std::size_t cut = kScreenCols;
    for (std::size_t i = kScreenCols; i > 0; --i)
      if (cells[i] == ' ') {
        if (cells.size() - i <= kSecondRoom) cut = i;
        break;
      }
    second.assign(cells.begin() + static_cast<std::ptrdiff_t>(cut), cells.end());
    cells.resize(cut);
  }
  if (second.size() > kSecondRoom) {
    second.resize(kSecondRoom);
    second.back() = -1;
  }
  const auto write = [](const std::vector<int>& row) {
    for (int v : row) {
      if (v < 0) OutPutEllipsis();
      else OutPutc(static_cast<unsigned char>(v));
    }
  };
  ConGoto(1, 24);
  write(cells);
  if (second.empty()) return;
  ConGoto(1, 25);
  write(second);
}

void ReadNumber(Int* Number, int NumDigits) {
  const Int old = *Number;
  int digits = 0;
  *Number = 0;
  for (;;) {
    const char ch = static_cast<char>(KeyRead());
    if (ch >= '0' && ch <= '9') {
      OutPutc(static_cast<unsigned char>(ch));
      *Number = static_cast<Int>(*Number * 10 + (ch - '0'));
      ++digits;
    } else if (ch == 8) {
      if (digits == 0) {
        *Number = old;
        return;
      }
      EraseLastChar();
      *Number = static_cast<Int>(*Number / 10);
      --digits;
    } else if (ch == 13) {
      if (digits == 0) *Number = old;
      return;
    } else if (ch == 27) {
      *Number = old;
      return;
    } else {
      Beep();
      AbsorbChar(ch);
    }
    if (digits >= NumDigits) return;
  }
}

namespace {

// The mark of an entry that ran past its field, near the end of row 25:
// the echo of a full field ends before it whatever the question.
constexpr char kTooLong[] = "(too long)";
constexpr int kTooLongCol = 80 - (sizeof kTooLong - 1);  // the last cell would scroll

void MarkTooLong(bool on) {
  const int col = ConCol(), row = ConRow();
  ConGoto(kTooLongCol, 25);
  ConWrite(on ? kTooLong : "          ");
  ConGoto(col, row);
}

}  // namespace

int ReadString(char* String, int NumChars) {
  char old[80];
  const int size = NumChars < 80 ? NumChars : 80;
  std::memcpy(old, String, static_cast<std::size_t>(size));
  old[size - 1] = '\0';
  String[NumChars - 1] = '\0';
  int count = 0;
  // A name never gets cut: on a full field a further character is refused
  // with the bell and "(too long)", and Enter then refuses the whole entry
  // as Esc does, until Backspace shortens it.
  bool overlong = false;
  for (;;) {
    const char ch = static_cast<char>(KeyRead());
    if (ch == 27) {
      if (overlong) MarkTooLong(false);
      std::strcpy(String, old);
      return 0;
    } else if (ch == 0) {
      Beep();
      AbsorbChar(ch);
    } else if (ch == 8) {
      if (count == 0) {
        std::strcpy(String, old);
        return 1;
      }
      if (overlong) {
        MarkTooLong(false);
        overlong = false;
      }
      EraseLastChar();
      --count;
    } else if (ch == 13) {
      if (overlong) {
        MarkTooLong(false);
        std::strcpy(String, old);
        return 0;
      }
      if (count == 0) {
        std::strcpy(String, old);
      } else {
        String[count] = '\0';
      }
      return 1;
    } else if (count >= NumChars - 1) {
      Beep();
      if (!overlong) MarkTooLong(true);
      overlong = true;
    } else {
      OutPutc(static_cast<unsigned char>(ch));
      String[count++] = ch;
    }
  }
}

}  // namespace kopran
