// The text screen and keyboard as the program sees them: a model of an
// 80x25 PC text screen (a byte and an attribute per cell, a cursor counted
// from (1,1), a current attribute, a cursor shape) and a queue of PC key
// bytes (an extended key is 0 followed by its scan code).
//
// The program writes only to the model. A ConsoleDriver presents the model
// (the terminal, or nothing in tests) and fills the key queue (decoded
// terminal input, or a script in tests). The model is presented before every
// blocking key read and whenever the program asks with ConPresent().
#pragma once
#include <cstdarg>
#include <deque>

namespace kopran {

constexpr int kScreenCols = 80;
constexpr int kScreenRows = 25;

struct Cell {
  unsigned char ch;
  unsigned char attr;
  bool ellipsis = false;  // shows "…" (text left out) instead of ch
  // A character that VISCII lacks, shown instead of ch (0: none; the model
  // keeps '?' as its byte). A wide one takes this cell and the next, which
  // holds kWideRight.
  char32_t shows = 0;
};
inline constexpr char32_t kWideRight = 0x110000;

enum CursorShape { CursorHidden, CursorNormal };

// Text-mode report, as the console gives it.
struct text_info {
  unsigned char winleft, wintop, winright, winbottom;
  unsigned char attribute;  // current attribute
  unsigned char normattr;   // attribute at start
  unsigned char currmode;
  unsigned char screenheight, screenwidth;
  unsigned char curx, cury;
};

struct ScreenModel {
  Cell cells[kScreenRows][kScreenCols];  // [row-1][col-1]
  int curx = 1, cury = 1;                // column, row; from 1
  unsigned char attr = 0x07;
  unsigned char normattr = 0x07;
  CursorShape cursor = CursorNormal;
  unsigned long bells = 0;    // bells rung so far
  unsigned long changes = 0;  // bumped by every change
};

extern ScreenModel Screen;

// Presents the model and supplies keys.
class ConsoleDriver {
 public:
  virtual ~ConsoleDriver() = default;
  // Shows the model as it stands now.
  virtual void Present(const ScreenModel& screen) = 0;
  // Pushes decoded key bytes with KeyPush. With block, waits until at least
  // one byte is queued; without, returns at once.
  virtual void FillKeys(bool block) = 0;
};

// Installs the driver (nullptr: none; keys come only from KeyPush).
void SetConsoleDriver(ConsoleDriver* driver);
ConsoleDriver* GetConsoleDriver();

// Model operations: the direct console writer.
void ConReset(unsigned char attr = 0x07);  // blank screen, cursor (1,1)
void ConGoto(int col, int row);
int ConCol();
int ConRow();
void ConSetAttr(unsigned char attr);
void ConHighIntensity();  // sets the foreground's high-intensity bit
// Writes in the current attribute. "\n" only moves down, "\r" only to
// column 1, "\a" rings the bell, "\b" moves left; others are stored as bytes.
void ConWrite(const char* text);
void ConPutc(unsigned char c);
// Writes one cell that shows "…", where a text was cut to fit; the model
// keeps '.' as its byte.
void ConPutEllipsis();
// Writes a character that VISCII lacks (a file's name shows as itself): in
// one cell, or in two when it is wide.
void ConPutCharacter(char32_t c, bool wide);
void ConPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ConClearEol();  // from the cursor to the end of the row, current attribute
void ConClear();     // whole screen in the current attribute, cursor (1,1)
void ConSetCursor(CursorShape shape);
void ConTextInfo(text_info* info);
void ConPresent();   // asks the driver to show the model now

// The standard-output path: writes keep the colours the cells already have;
// "\n" moves to column 1 of the next row, "\r" to column 1, "\a" rings the
// bell, "\b" moves left.
void OutWrite(const char* text);
void OutPutc(unsigned char c);
void OutPutEllipsis();
void OutPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Keyboard.
void KeyPush(unsigned char byte);
void KeyPushText(const char* bytes);  // each byte as a key
int KeyRead();       // blocking; one key byte 0..255
bool KeyWaiting();   // a key byte is ready
void KeyClear();     // drops queued keys

}  // namespace kopran
