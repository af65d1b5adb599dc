/*
 * Maps one character to a short string that can be printed in its place. The full-width range is
 * answered by an offset into a table, the rest by a switch of fixed cases. A caller has three
 * outcomes to tell apart: a string, an empty string for a character that leaves nothing behind,
 * and nullptr when nothing stands in for it. The strings live as long as the program, so the
 * pointer may be kept and must not be freed.
 */
#include "text/lookalike.h"

namespace kopran {

namespace {

// One two-byte string for each of the 94 visible ASCII characters, 0x21 to 0x7E. The zero fill
// leaves the second byte of each as its terminator.
struct FullWidth {
  char ascii[0x5E][2] = {};
  FullWidth() {
    for (int i = 0; i < 0x5E; ++i) ascii[i][0] = static_cast<char>(0x21 + i);
  }
};

}  // namespace

const char* LookAlike(char32_t c) {
  if (c >= 0xFF01 && c <= 0xFF5E) {  // full-width ASCII
    // Built by the first call that needs it, and once only even when threads race here. U+FF21 is
    // entry 0x20, which holds 0x21 + 0x20 = 0x41, the letter A.
    static const FullWidth full_width;
    return full_width.ascii[c - 0xFF01];
  }
  switch (c) {
    case 0x00A0: case 0x2000: case 0x2001: case 0x2002: case 0x2003: case 0x2004:
    case 0x2005: case 0x2006: case 0x2007: case 0x2008: case 0x2009: case 0x200A:
    case 0x202F: case 0x205F: case 0x3000:
      return " ";
    case 0x00AD: case 0x200B: case 0x200C: case 0x200D: case 0x2060: case 0xFEFF:
      return "";
    case 0x2010: case 0x2011: case 0x2012: case 0x2013: case 0x2212: case 0x2043:
      return "-";
    case 0x2014: case 0x2015:
      return "--";
    case 0x2018: case 0x2019: case 0x201A: case 0x201B: case 0x2032: case 0x02BC:
    case 0x00B4:
      return "'";
    case 0x201C: case 0x201D: case 0x201E: case 0x201F: case 0x2033: case 0x00AB:
    case 0x00BB:
      return "\"";
    case 0x2039: return "<";
    case 0x203A: return ">";
    case 0x2026: return "...";
    case 0x2022: case 0x2023: case 0x2219: case 0x25E6: return "*";
    case 0x00B7: return ".";
    case 0x2044: case 0x2215: return "/";
    case 0x00D7: return "x";
    case 0x02C6: return "^";
    case 0x02DC: return "~";
    case 0x00A9: return "(c)";
    case 0x00AE: return "(R)";
    case 0x2122: return "(TM)";
    // The signs of office texts: money, measures, arithmetic, arrows,
    // marks of lists.
    case 0x20AB: return "\xF0";  // the dong sign as the letter d with its stroke
    case 0x20AC: return "EUR";
    case 0x00A3: return "GBP";
    case 0x00A5: return "JPY";
    case 0x00A2: return "c";
    case 0x00B0: case 0x00BA: return "o";
    case 0x00AA: return "a";
    case 0x00B5: return "u";
    case 0x00B9: return "1";
    case 0x00B2: return "2";
    case 0x00B3: return "3";
    case 0x00BD: return "1/2";
    case 0x00BC: return "1/4";
    case 0x00BE: return "3/4";
    case 0x2153: return "1/3";
    case 0x2154: return "2/3";
    case 0x2030: return "o/oo";
    case 0x00F7: return "/";
    case 0x00B1: return "+/-";
    case 0x2264: return "<=";
    case 0x2265: return ">=";
    case 0x2260: return "!=";
    case 0x2248: return "~";
    case 0x221E: return "oo";
    case 0x2192: return "->";
    case 0x2190: return "<-";
    case 0x2194: return "<->";
    case 0x21D2: return "=>";
    // Shares its string with U+2264, so the output does not tell which character stood there.
    case 0x21D0: return "<=";
    case 0x2191: return "^";
    case 0x2193: return "v";
    case 0x2605: case 0x2606: case 0x25CF: case 0x25A0: case 0x25AA: case 0x2217:
      return "*";
    case 0x25CB: return "o";
    case 0x25BA: case 0x25B6: case 0x27A2: case 0x2794: return ">";
    case 0x2713: case 0x2714: return "v";
    case 0x2717: case 0x2718: return "x";
    case 0x00A7: return "S.";
    case 0x2116: return "No.";
    case 0x2020: return "+";
    default: return nullptr;
  }
}

}  // namespace kopran
