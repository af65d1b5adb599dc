// vprinter/: the virtual LaserJet: the PCL interpreter (pcl.h), its PDF and
// PNG devices (devices.h), the virtual-printer job of a run (this file), the
// module that the printer port loads (module.h) and kopran2-render. A wing:
// it includes only sys/, text/, libpng, zlib and the system's libraries.
//
// The built-in virtual printer: a LaserJet-family PCL 5 interpreter that
// renders the printer stream of a job to PDF. Its state (permanent soft
// fonts) lasts for the whole run, as a real printer's lasts until power-off.
#pragma once
#include <cstddef>
#include <string>

#include "vprinter/document_info.h"

namespace kopran {

// Starts a job whose pages go to the PDF file pdf_path (replaced), with
// the document information *info (its known fields: KnownFields) in the
// PDF; its creator, unless it names one, is KOPRAN2.
bool VPrinterJobBegin(const char* pdf_path, std::string& reason, const DocumentInfo* info = nullptr);
// Feeds printer-stream bytes of the job, in order.
void VPrinterJobBytes(const void* data, std::size_t n);
// Ends the job and completes the PDF. False (with reason) when it could not
// be written, and when the printer's work allowance cut the job short
// (pcl::CutReport's words): the PDF then holds the pages as far as they were
// rendered.
bool VPrinterJobEnd(std::string& reason);

// The character behind code `code` of soft font `font_id` as this program
// downloads its fonts: font 0 holds font code `code`, font 1 font code
// `code` with bit 5 cleared; a font code stands for the VISCII character
// that translates to it. The fonts from kExtraFontFirst on hold the
// characters beyond VISCII, two fonts (narrow, wide) for each block of 256
// code points: font kExtraFontFirst + 2 b (+ 1) holds U+b00 + code. 0 when
// there is none.
constexpr int kExtraFontFirst = 0x4000;
constexpr int kExtraFontEnd = kExtraFontFirst + 2 * (0x110000 >> 8);
char32_t VPrinterCharText(int font_id, int code);

}  // namespace kopran
