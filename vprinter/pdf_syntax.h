// How the PDF files write their values: the page's unit, numbers,
// characters as UTF-16 hex digits and the document information's texts.
#pragma once
#include <string>
#include <string_view>

#include "vprinter/pcl.h"

namespace kopran::pcl {

constexpr double kPointsPerDot = 72.0 / kDpi;

// A number as PDF writes it: no exponent, no trailing zeros.
std::string Num(double v);

// The character as UTF-16BE hex digits.
std::string Utf16Hex(char32_t c);

// A text of the document information as a PDF string: printable ASCII
// as a literal string, anything else as UTF-16BE with its byte order mark
// in hex. Bytes that are not UTF-8 stand for U+FFFD.
std::string InfoString(std::string_view utf8);

}  // namespace kopran::pcl
