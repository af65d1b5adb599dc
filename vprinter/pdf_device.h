// The PDF device of the PCL interpreter: its class, written by three files
// of one thing each: the file and its objects (pdf_file.cpp), the pages'
// content (pdf_page.cpp) and the fonts of the glyphs (pdf_fonts.cpp).
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sys/replace.h"
#include "vprinter/document_info.h"
#include "vprinter/glyph_table.h"
#include "vprinter/pcl.h"

namespace kopran::pcl {

// One PDF file; each page the paper's size. Glyphs are characters of one
// embedded font program whose outlines are traced along the edges of the
// downloaded rasters' dots (vprinter/outline.h): every raster is stored
// once, the pages show exactly the dots at 300 dpi and smooth shapes on a
// screen, and the text of the pages is searchable and copyable. The file
// is written as it goes: a page's content when the page ends, the fonts,
// the page tree and the cross-reference stream at the end; all pages share
// one resource dictionary. Objects that are not streams (pages, fonts, the
// page tree) are gathered into deflated object streams.
//
// The file replaces its target as sys/replace.h describes: written as a
// hidden temporary file beside the target (.NAME.XXXXXX, a symbolic link
// followed where the system would follow it) and renamed over it only once
// it is complete, so a failed job leaves the previous file as it was. A
// target that exists and is not a regular file (a device, a pipe) is
// written in place.
class PdfDevice : public Device {
 public:
  explicit PdfDevice(const std::string& path);
  ~PdfDevice() override;
  PdfDevice(const PdfDevice&) = delete;
  PdfDevice& operator=(const PdfDevice&) = delete;

  // False (with a reason) when the file cannot be written.
  bool Ok(std::string* reason = nullptr) const;

  // The document information (info's texts are not kept). The producer is
  // this printer's own.
  void SetInfo(const DocumentInfo& info);

  void BeginPage(const Paper& paper) override;
  void Glyph(const BitmapRef& glyph, int x, int y, char32_t text, double advance) override;
  void EndPage() override;

  // Completes the file. False (with a reason, such as "no space left") when
  // it could not be written; the target is then left as it was.
  bool Finish(std::string* reason = nullptr);

  // Bytes held by the file's glyphs; they stay within a fixed budget
  // (GlyphTable::kBudget).
  std::size_t GlyphBytes() const { return table_.Bytes(); }

 private:
  // A glyph as the page shows it: its index in the file's glyph table,
  // its place in this file's glyphs (-1 until first shown), its advance.
  struct RunGlyph {
    unsigned long index;
    int place;
    double advance;
    int x, y;
  };
  // A raster printed lately, by its serial, text and advance.
  struct Recent {
    std::uint64_t serial = 0;
    char32_t text = 0;
    double advance = 0;
    unsigned long index = 0;
    bool blank = false;
    int place = -1;
  };
  void Place(Recent& r, int x, int y);
  int Show(const RunGlyph& g);
  void KeepBlankLine();
  void EndText();
  void Image(const Bitmap& ink, int x, int y);
  int NewObject();
  void Mark(int object);
  void PutObject(int object, std::string_view body);
  void FlushObjects();
  void WriteXref();
  void Put(std::string_view bytes);
  void PutStream(int object, std::string_view dict, const std::string& data);
  void WriteFonts();
  int WriteFontProgram();
  std::string Widths() const;
  std::string FontDescriptor(int program) const;
  int WriteEncoding(std::size_t first, std::size_t count);
  int WriteToUnicode(std::size_t first, std::size_t count);
  bool OpenOutput(const std::string& path);
  bool WriteOut(const unsigned char* data, std::size_t n);
  bool FlushOut();

  Replacement file_;         // the file that the PDF is to become
  int fd_ = -1;              // file_'s descriptor until the file is finished
  bool may_wait_ = false;    // fd_ is no regular file: a write may wait
  int errno_ = 0;            // the first failed write, open or close
  std::string out_;          // bytes not yet written
  std::uint64_t written_ = 0;  // bytes of the file before out_
  std::string info_;          // the information dictionary's entries
  bool finished_ = false;
  bool open_ = false;        // a page is begun

  // Where each object is, from object 1: its offset in the file, or its
  // place in the object stream of that number.
  struct Where {
    std::uint64_t at;
    int stream;  // 0: at an offset; -1: in the object stream being filled
  };
  static constexpr std::size_t kObjectsPerStream = 200;
  std::vector<Where> where_;
  // The object stream being filled: its objects, its header of numbers
  // and places, and the objects' text.
  std::vector<int> packed_;
  std::string packed_head_, packed_body_;
  std::vector<int> page_objects_;
  // Glyphs of this file: the glyph table, the index of each in the order
  // first shown, and the place in that order of each index used.
  GlyphTable table_;
  std::vector<unsigned long> glyphs_;
  std::unordered_map<unsigned long, unsigned> code_of_;
  std::array<Recent, 1024> recent_{};
  const Paper* paper_ = nullptr;
  std::string content_;      // the page's content stream
  // Text state of the page: inside BT, the font, the line's origin, where
  // the next glyph of the string goes, a string open.
  bool in_text_ = false;
  int font_ = -1;
  int line_x_ = 0, line_y_ = 0;
  double next_x_ = 0;
  bool in_string_ = false;
  // The string open goes to the next line first (its operator is '), and
  // the leading set on the page, in dots.
  bool next_line_ = false;
  int leading_ = 0;
  int lead_y_ = -1 << 30;    // the baseline of the glyphs last shown
  bool line_ink_ = false;    // anything but blanks shown on it yet
  std::vector<RunGlyph> lead_;  // its blanks while it has no ink
};

}  // namespace kopran::pcl
