// Runs of plain characters: the inner loops of the print job and of the TANU
// conversion, a block at a time.
//
// A text byte translates to its code through a 256-byte table. The bytes
// whose code is a line feed, a carriage return or the tab code are not plain:
// a run stops in front of the first of them. A plain code c prints from the
// primary soft font at c when c AND 0x60 is not 0, else from the secondary
// soft font at c OR 0x20; SI (0x0F) selects the primary font and SO (0x0E)
// the secondary one before the first character that needs the other font.
//
// Both functions are pure: they read the table, the input and the font
// state, and write the output. On x86-64 processors with AVX2 they take 32
// bytes at a step (the codes by a vector look-up, the font of each byte and
// the stops by masks over the step); elsewhere a byte at a time. Either way
// the output is the same.
#pragma once
#include <cstddef>

namespace kopran {

// The tables of one translation, made once.
struct RunTables {
  explicit RunTables(const unsigned char* translate);

  unsigned char translate[256];
  bool stop[256];           // the byte ends a run
  unsigned char kind[256];  // 0 primary, 1 secondary, 2 not plain
  // The code when the byte prints from font f (0 or 1) without a shift;
  // 0 (no such code is 0) when it needs a shift or is not plain.
  unsigned char same[2][256];
  // The table's sixteen rows of sixteen codes, each twice (a vector look-up
  // reads both halves of a 32-byte register).
  alignas(32) unsigned char rows[16][32];
  // The printable ASCII bytes 0x20 to 0x7F translate to themselves (the
  // vector look-up then needs ten rows).
  bool ascii_same;
};

// Room a run may write beyond its own output: a run of n input bytes
// writes into out[0, 2 n + kRunSlack) (what lies past its result is
// scratch).
constexpr std::size_t kRunSlack = 64;

struct PrintRunEnd {
  std::size_t read;     // input bytes taken: all n, or up to the first stop
  std::size_t written;  // output bytes
  int font;             // the font selected after them (0 or 1)
};

// The font codes of the plain bytes at the start of in[0, n), with the font
// shifts, starting in font `font`.
PrintRunEnd PrintRun(const RunTables& tables, const unsigned char* in, std::size_t n,
                     unsigned char* out, int font);

// The translated bytes of the plain bytes at the start of in[0, n); returns
// how many (each writes one byte, and out needs n + kRunSlack bytes).
std::size_t CopyRun(const RunTables& tables, const unsigned char* in, std::size_t n,
                    unsigned char* out);

// The same, a byte at a time, whatever the processor.
PrintRunEnd PrintRunBytewise(const RunTables& tables, const unsigned char* in, std::size_t n,
                             unsigned char* out, int font);
std::size_t CopyRunBytewise(const RunTables& tables, const unsigned char* in, std::size_t n,
                            unsigned char* out);

}  // namespace kopran
