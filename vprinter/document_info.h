// The document information of a job to the virtual printer: what the PDF's
// information dictionary says of the document. The printer port fills it
// and the module (module.h) hands it whole to the PDF file, so that a field
// added here is set where the port fills it and written where the PDF
// writes its information, and nowhere else.
//
// It crosses the module's boundary, so it is a plain C struct: named
// fields of UTF-8 texts, each left out while it is null or empty, after
// `size`, which its maker leaves at the size of the struct as it knew it.
// A module reads only the fields its caller's struct has (KnownFields), so
// that a program and a module built with different fields still agree.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

namespace kopran {

struct DocumentInfo {
  std::size_t size = sizeof(DocumentInfo);
  const char* title = nullptr;    // the document's name: the printed text file's
  const char* creator = nullptr;  // the program that made it
};

// The fields of *given that this build knows of, the others null; all null
// for nullptr.
inline DocumentInfo KnownFields(const DocumentInfo* given) {
  DocumentInfo known;
  if (given) std::memcpy(&known, given, std::min(given->size, sizeof known));
  known.size = sizeof known;
  return known;
}

// What a job tells its destination about itself, as the front end fills
// it; the virtual printer's PDF takes it as its DocumentInfo (Info), a CUPS
// queue its title.
struct JobMetadata {
  std::string title;  // the job's name (the text file's, UTF-8): the CUPS job's and the PDF's title
  // What a printer that takes job attributes (an IPP printer) is asked for:
  // the paper's PWG name (paper/papers.h; "" for none), and the sides
  // (0 one side, 1 both along the long edge, 2 along the short edge).
  std::string media;
  int sides = 0;

  // The document information of these fields, valid while this lives.
  DocumentInfo Info() const { return DocumentInfo{.title = title.c_str()}; }
};

}  // namespace kopran
