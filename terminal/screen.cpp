#include "terminal/screen.h"

#include <cstdio>
#include <cstring>

namespace kopran {

ScreenModel Screen;

namespace {

ConsoleDriver* driver = nullptr;
std::deque<unsigned char> keys;

void Scroll(unsigned char fill_attr) {
  std::memmove(&Screen.cells[0], &Screen.cells[1], sizeof(Screen.cells[0]) * (kScreenRows - 1));
  for (int c = 0; c < kScreenCols; ++c) Screen.cells[kScreenRows - 1][c] = Cell{' ', fill_attr};
}

void LineFeed(unsigned char fill_attr) {
  if (Screen.cury < kScreenRows) {
    ++Screen.cury;
  } else {
    Scroll(fill_attr);
  }
}

// Writes one byte at the cursor; keep_colour: the standard-output path;
// ellipsis: the cell shows "…"; shows: a character VISCII lacks.
void Put(unsigned char c, bool keep_colour, bool ellipsis = false, char32_t shows = 0) {
  ++Screen.changes;
  switch (c) {
    case '\a':
      ++Screen.bells;
      return;
    case '\b':
      if (Screen.curx > 1) --Screen.curx;
      return;
    case '\r':
      Screen.curx = 1;
      return;
    case '\n':
      if (keep_colour) Screen.curx = 1;
      LineFeed(Screen.attr);
      return;
    default:
      break;
  }
  Cell& cell = Screen.cells[Screen.cury - 1][Screen.curx - 1];
  cell.ch = c;
  cell.ellipsis = ellipsis;
  cell.shows = shows;
  if (!keep_colour) cell.attr = Screen.attr;
  if (++Screen.curx > kScreenCols) {
    Screen.curx = 1;
    LineFeed(Screen.attr);
  }
}

void Write(const char* text, bool keep_colour) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
    Put(*p, keep_colour);
}

void VFormat(bool keep_colour, const char* format, va_list ap) {
  char buf[512];
  std::vsnprintf(buf, sizeof buf, format, ap);
  Write(buf, keep_colour);
}

}  // namespace

void SetConsoleDriver(ConsoleDriver* d) { driver = d; }
ConsoleDriver* GetConsoleDriver() { return driver; }

void ConReset(unsigned char attr) {
  for (auto& row : Screen.cells)
    for (auto& cell : row) cell = Cell{' ', attr};
  Screen.curx = Screen.cury = 1;
  Screen.attr = Screen.normattr = attr;
  Screen.cursor = CursorNormal;
  Screen.bells = 0;
  ++Screen.changes;
}

void ConGoto(int col, int row) {
  if (col < 1 || col > kScreenCols || row < 1 || row > kScreenRows) return;
  Screen.curx = col;
  Screen.cury = row;
  ++Screen.changes;
}

int ConCol() { return Screen.curx; }
int ConRow() { return Screen.cury; }

void ConSetAttr(unsigned char attr) { Screen.attr = attr & 0x7F; }
void ConHighIntensity() { Screen.attr |= 0x08; }

void ConWrite(const char* text) { Write(text, false); }
void ConPutc(unsigned char c) { Put(c, false); }
void ConPutEllipsis() { Put('.', false, true); }

void ConPutCharacter(char32_t c, bool wide) {
  Put('?', false, false, c);
  if (wide) Put('?', false, false, kWideRight);
}

void ConPrintf(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  VFormat(false, format, ap);
  va_end(ap);
}

void ConClearEol() {
  for (int c = Screen.curx; c <= kScreenCols; ++c)
    Screen.cells[Screen.cury - 1][c - 1] = Cell{' ', Screen.attr};
  ++Screen.changes;
}

void ConClear() {
  for (auto& row : Screen.cells)
    for (auto& cell : row) cell = Cell{' ', Screen.attr};
  Screen.curx = Screen.cury = 1;
  ++Screen.changes;
}

void ConSetCursor(CursorShape shape) {
  Screen.cursor = shape;
  ++Screen.changes;
}

void ConTextInfo(text_info* info) {
  info->winleft = info->wintop = 1;
  info->winright = kScreenCols;
  info->winbottom = kScreenRows;
  info->attribute = Screen.attr;
  info->normattr = Screen.normattr;
  info->currmode = 3;  // 80-column colour text
  info->screenheight = kScreenRows;
  info->screenwidth = kScreenCols;
  info->curx = static_cast<unsigned char>(Screen.curx);
  info->cury = static_cast<unsigned char>(Screen.cury);
}

void ConPresent() {
  if (driver) driver->Present(Screen);
}

void OutWrite(const char* text) { Write(text, true); }
void OutPutc(unsigned char c) { Put(c, true); }
void OutPutEllipsis() { Put('.', true, true); }

void OutPrintf(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  VFormat(true, format, ap);
  va_end(ap);
}

void KeyPush(unsigned char byte) { keys.push_back(byte); }

void KeyPushText(const char* bytes) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes); *p; ++p)
    keys.push_back(*p);
}

int KeyRead() {
  while (keys.empty()) {
    if (!driver) return 27;  // no keyboard at all: every question is abandoned
    driver->Present(Screen);
    driver->FillKeys(true);
  }
  int k = keys.front();
  keys.pop_front();
  return k;
}

bool KeyWaiting() {
  if (keys.empty() && driver) driver->FillKeys(false);
  return !keys.empty();
}

void KeyClear() { keys.clear(); }

}  // namespace kopran
