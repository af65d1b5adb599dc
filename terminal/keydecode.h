// Turns the bytes that a terminal sends for the keys into the key bytes of
// a PC keyboard, as the program reads them: a plain key as its byte, an
// extended key (cursor and function keys) as 0 followed by its scan code.
//
// The terminal is taken to send UTF-8. A typed letter that VISCII has
// becomes its VISCII byte; a character that VISCII lacks, and bytes that are
// not UTF-8, are dropped and counted as bells for the driver to ring.
//
// Escape sequences (CSI, SS3) are parsed by their syntax, so that a sequence
// this decoder does not know is swallowed whole and produces no key at all.
// Esc alone cannot be told from the start of a sequence until no further byte
// follows within a short delay: the driver then calls Timeout().
//
// Keys and their PC codes:
//   printable ASCII         itself
//   Enter (CR or LF)        13          Backspace (DEL or BS)   8
//   Tab                     9           Esc                     27
//   other control bytes     their value (Ctrl-A is 1, ...)
//   NUL (Ctrl-@, Ctrl-Space) 0 3, as the PC gives Ctrl-2
//   Up 0 72, Down 0 80, Left 0 75, Right 0 77, Home 0 71, End 0 79,
//   PgUp 0 73, PgDn 0 81, Ins 0 82, Del 0 83, Shift-Tab 0 15,
//   F1..F10 0 59..68, F11 0 133, F12 0 134.
// With modifiers the PC's own codes are used: Shift-F1..F10 84..93,
// Ctrl-F1..F10 94..103, Alt-F1..F10 104..113, Ctrl-Left 115, Ctrl-Right 116,
// Ctrl-End 117, Ctrl-PgDn 118, Ctrl-Home 119, Ctrl-PgUp 132, Ctrl-Up 141,
// Ctrl-Down 145, Ctrl-Ins 146, Ctrl-Del 147, Alt-Home 151, Alt-Up 152,
// Alt-PgUp 153, Alt-Left 155, Alt-Right 157, Alt-End 159, Alt-Down 160,
// Alt-PgDn 161, Alt-Ins 162, Alt-Del 163; Shift alone on a cursor key gives
// the plain key. Esc followed at once by a letter, a digit or a punctuation
// key of the main block (what most terminals send for Alt with that key) is
// Alt with the key: 0 and the PC's scan code (Alt-Q 0 16, Alt-A 0 30, Alt-Z
// 0 44, Alt-1 0 120, ...). Esc followed by anything else is Esc and then
// that byte. Ctrl-C is no key: it is counted (Interrupts) for the driver,
// which ends the program as on SIGINT. Nor is Ctrl-Z: it is counted
// (Suspends) for the driver, which suspends the program as on SIGTSTP.
#pragma once
#include <cstddef>
#include <deque>

namespace kopran {

class KeyDecoder {
 public:
  // Decodes n bytes; the keys that are complete are appended to out.
  void Feed(const unsigned char* bytes, std::size_t n, std::deque<unsigned char>& out);
  // No byte followed within the delay: a lone Esc is the Esc key, an
  // unfinished sequence is dropped.
  void Timeout(std::deque<unsigned char>& out);
  // Bytes are held back waiting for the rest of a sequence.
  bool Pending() const { return state_ != State::Ground; }
  // Bells owed so far (characters VISCII lacks, malformed UTF-8).
  unsigned long Bells() const { return bells_; }
  // Ctrl-C presses so far.
  unsigned long Interrupts() const { return interrupts_; }
  // Ctrl-Z presses so far.
  unsigned long Suspends() const { return suspends_; }

 private:
  enum class State { Ground, Esc, Csi, CsiBracket, Ss3, Utf8 };

  void Byte(unsigned char b, std::deque<unsigned char>& out);
  void Ground(unsigned char b, std::deque<unsigned char>& out);
  void FinishCsi(unsigned char final_byte, std::deque<unsigned char>& out);
  void FinishSs3(unsigned char final_byte, std::deque<unsigned char>& out);
  void FinishUtf8(std::deque<unsigned char>& out);
  void ResetParams();

  State state_ = State::Ground;
  // Parameters of the sequence being read: up to kMaxParams numbers.
  static constexpr int kMaxParams = 8;
  int params_[kMaxParams] = {};
  int nparams_ = 0;        // numbers started
  bool private_ = false;   // a private marker (< = > ?) or intermediate byte
  int seq_len_ = 0;        // bytes read after "Esc [" or "Esc O"
  // UTF-8 being collected.
  unsigned char utf8_[4] = {};
  int utf8_len_ = 0;   // bytes collected
  int utf8_need_ = 0;  // bytes the sequence has
  unsigned long bells_ = 0;
  unsigned long interrupts_ = 0;
  unsigned long suspends_ = 0;
};

}  // namespace kopran
