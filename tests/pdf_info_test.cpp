// The PDF's document information: the job's title and the creator, as a
// reader shows them (pdfinfo), whether the job comes through the printer
// port, the virtual printer's job functions or the device itself.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>

#include "port/printer_port.h"
#include "vprinter/devices.h"
#include "vprinter/vprinter.h"
#include "shell_support.h"

namespace {

namespace fs = std::filesystem;
using kopran::test::Shell;

// The value of one field of pdfinfo's report; "(none)" when it has none.
std::string InfoField(const fs::path& pdf, const std::string& field) {
  // The report goes through a shell with the path in single quotes, so the path must not contain a
  // quote itself. Error output is merged in, which means a PDF that cannot be read usually ends as
  // "(none)".
  const std::string info = Shell("pdfinfo -enc UTF-8 '" + pdf.string() + "' 2>&1");
  const std::string key = "\n" + field + ":";
  // A newline is put before the report as well as before the key, so that the first line can match
  // and a field name inside another value cannot.
  const auto at = ("\n" + info).find(key);
  if (at == std::string::npos) return "(none)";
  // The match was found in the text with the extra newline, so its end is one too far for info.
  // With "Title: x" the key has 7 characters and at is 0, so from is 6, just past the colon.
  auto from = at + key.size() - 1;
  // A field that is present but empty stops at its newline and gives "", which differs from the
  // "(none)" of an absent one.
  from = info.find_first_not_of(' ', from);
  return info.substr(from, info.find('\n', from) - from);
}

struct TitleCase {
  const char* what;
  std::string title;  // UTF-8, or bytes that are not
  std::string shown;  // as pdfinfo shows it
};

// Parentheses and backslashes need escaping in a PDF literal string, and the page symbol (U+1F4C4)
// needs a surrogate pair in UTF-16. The lone E0 byte is followed by no continuation byte, so it is
// expected as one U+FFFD.
const TitleCase kTitles[] = {
    {"plain ASCII", "letter.txt", "letter.txt"},
    {"the string's own delimiters", "a (b) \\c).txt", "a (b) \\c).txt"},
    {"Vietnamese", "Tiếng Việt – thơ.txt", "Tiếng Việt – thơ.txt"},
    {"beyond the basic plane", "\xF0\x9F\x93\x84 doc.txt", "\xF0\x9F\x93\x84 doc.txt"},
    {"bytes that are not UTF-8", "ch\xE0o.txt", "ch\xEF\xBF\xBDo.txt"},
};

class PdfInfo : public ::testing::Test {
 protected:
  void SetUp() override {
    char path[] = "/tmp/kopran2-pdfinfo-XXXXXX";
    ASSERT_NE(mkdtemp(path), nullptr);
    dir_ = path;
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(PdfInfo, TheJobsTitleAndTheCreatorThroughThePrinterPort) {
  const std::string job = "\033E" "Hello\r\n\f";
  for (const TitleCase& c : kTitles) {
    SCOPED_TRACE(c.what);
    const fs::path pdf = dir_ / "port.pdf";
    const std::string destination = "pdf:" + pdf.string();
    kopran::PortOptions options;
    options.destination = destination;
    kopran::PrinterPort port(options);
    ASSERT_TRUE(port.Open(kopran::JobMetadata{c.title})) << port.Reason();
    port.Put(job.data(), job.size());
    ASSERT_TRUE(port.Close()) << port.Reason();
    EXPECT_EQ(InfoField(pdf, "Title"), c.shown);
    EXPECT_EQ(InfoField(pdf, "Creator"), "KOPRAN2");
    EXPECT_EQ(InfoField(pdf, "Producer"), "KOPRAN2 virtual printer");
  }
}

TEST_F(PdfInfo, AJobWithoutATitleHasNone) {
  std::string reason;
  const fs::path pdf = dir_ / "untitled.pdf";
  // The job functions take no title here, yet the creator is still expected.
  ASSERT_TRUE(kopran::VPrinterJobBegin(pdf.c_str(), reason)) << reason;
  ASSERT_TRUE(kopran::VPrinterJobEnd(reason)) << reason;
  EXPECT_EQ(InfoField(pdf, "Title"), "(none)");
  EXPECT_EQ(InfoField(pdf, "Creator"), "KOPRAN2");
}

TEST_F(PdfInfo, TheDocumentInfoFillsTheDevicesInformation) {
  struct Case {
    const char* what;
    kopran::DocumentInfo info;
    std::string want_title, want_creator;
  };
  const Case cases[] = {
      {"neither", {}, "(none)", "(none)"},
      {"both empty", {.title = "", .creator = ""}, "(none)", "(none)"},
      {"a title only", {.title = "vanban.txt"}, "vanban.txt", "(none)"},
      {"a creator only", {.creator = "KOPRAN2"}, "(none)", "KOPRAN2"},
      {"both, in Vietnamese", {.title = "Văn bản.txt", .creator = "Trình soạn thảo"}, "Văn bản.txt",
       "Trình soạn thảo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path pdf = dir_ / "device.pdf";
    {
      kopran::pcl::PdfDevice device(pdf.string());
      device.SetInfo(c.info);
      ASSERT_TRUE(device.Finish());
    }
    EXPECT_EQ(InfoField(pdf, "Title"), c.want_title);
    EXPECT_EQ(InfoField(pdf, "Creator"), c.want_creator);
    EXPECT_EQ(InfoField(pdf, "Producer"), "KOPRAN2 virtual printer");
  }
}

// The information as a caller of the module built with fewer or more
// fields hands it: the job reads the fields that the caller's struct has,
// by its size, and none beyond it.
TEST_F(PdfInfo, AJobReadsTheFieldsThatTheCallersInformationHas) {
  struct Newer {
    kopran::DocumentInfo info;
    const char* later;  // a field this build does not know
  };
  Newer newer{{.title = "mới.txt", .creator = "Trình soạn thảo"}, "later"};
  newer.info.size = sizeof newer;
  kopran::DocumentInfo older{.title = "cũ.txt", .creator = "not the caller's"};
  older.size = offsetof(kopran::DocumentInfo, creator);  // a struct that ends before the creator
  kopran::DocumentInfo none{.title = "none.txt", .creator = "not the caller's"};
  none.size = 0;
  struct Case {
    const char* what;
    const kopran::DocumentInfo* info;
    std::string want_title, want_creator;
  };
  const Case cases[] = {
      {"none given", nullptr, "(none)", "KOPRAN2"},
      {"a larger struct", &newer.info, "mới.txt", "Trình soạn thảo"},
      {"a smaller struct", &older, "cũ.txt", "KOPRAN2"},
      {"a struct of no fields", &none, "(none)", "KOPRAN2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string reason;
    const fs::path pdf = dir_ / "job.pdf";
    ASSERT_TRUE(kopran::VPrinterJobBegin(pdf.c_str(), reason, c.info)) << reason;
    ASSERT_TRUE(kopran::VPrinterJobEnd(reason)) << reason;
    EXPECT_EQ(InfoField(pdf, "Title"), c.want_title);
    EXPECT_EQ(InfoField(pdf, "Creator"), c.want_creator);
  }
}

}  // namespace
