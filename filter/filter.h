// filter/: kopran2-filter, the print job as a CUPS filter, and its two
// printer models. A front end beside shell/: it may include the program's
// own folders and the wings; none of them includes it.
//
// kopran2-filter: the print job as a CUPS filter.
//
//   kopran2-filter JOB USER TITLE COPIES OPTIONS [FILE]
//
// The text comes from FILE, or from standard input without one; the
// printer's data goes to standard output, and the messages for the
// scheduler ("ERROR:", "INFO:", "PAGE:") to standard error. The settings
// come from the job's options and the queue's model (the PPD file that the
// PPD variable names), never from a parameter file. The model says what the
// data is: PCL for a LaserJet, with the soft fonts downloaded in every job,
// or the virtual printer's PDF.
//
// The filter itself is a function, FilterText, given everything of its job
// as data: the program (main.cpp) only reads its arguments and environment
// into a FilterData, and turns the scheduler's SIGTERM into the answer of
// its cancel check.
#pragma once
#include <functional>
#include <string>

namespace kopran {

// A line for the scheduler: its prefix ("INFO", "WARNING", "ERROR",
// "PAGE", "ATTR") and its text, which holds no control character (each is
// given escaped, as text/escape.h shows it), so that a line is always one
// line. The program writes it to standard error as "PREFIX: TEXT" and a
// line feed.
using FilterLog = std::function<void(const char* prefix, const std::string& text)>;

// One job of the filter.
struct FilterData {
  // The arguments, as the scheduler gives them.
  std::string job_id, user, title, copies, options;
  std::string file;  // the job's file; empty: the text comes from in_fd

  // The environment; empty where it does not say.
  std::string ppd;                 // PPD: the queue's model (empty: no model)
  std::string content_type;        // CONTENT_TYPE: the job's document format
  std::string charset;             // CHARSET: the scheduler's character set
  std::string final_content_type;  // FINAL_CONTENT_TYPE: what the printer takes
  std::string fonts;               // KOPRAN2_FONTS: a font folder looked in first
  std::string tmp_dir = "/tmp";    // TMPDIR: where the temporary files go
  std::string serverbin;           // CUPS_SERVERBIN: CUPS' own program folder

  // Where the lines for the scheduler go (empty: nowhere).
  FilterLog log;
  // Asked at every page end and between the steps of the job: true once
  // the job is to stop (the scheduler cancelled it). Empty: never.
  std::function<bool()> cancelled;
  // What takes the PDF model's finished PDF on to the printer, given the
  // PDF's descriptor (read from its start; the callee closes it) and
  // out_fd; returns the exit status. The program hands it to CUPS'
  // pdftopdf (RunPdfToPdf). Empty: the PDF goes to out_fd as it is.
  std::function<int(int pdf_fd, int out_fd)> pass_pdf;
};

// The whole filter on one job: the text from data.file, or from in_fd
// without one (the caller's descriptor, never closed), the printer's data
// to out_fd. Returns the exit status: 0 when the job printed; 1 when it
// failed (with its ERROR: line) or was cancelled. A cancelled job stops at
// the next page end, as P stops a job on the menu: what went out is whole
// pages, and a PDF model's PDF is dropped, nothing of it sent.
int FilterText(int in_fd, int out_fd, const FilterData& data);

// Replaces this process with CUPS' pdftopdf (data.serverbin/filter) over
// the PDF on pdf_fd, with the job's own arguments, its output to out_fd;
// it writes the PDF out, and a PAGE: line for each page it prints. From
// here on the scheduler's SIGTERM goes to pdftopdf. Returns (1, with the
// ERROR: line) only when pdftopdf is not run.
int RunPdfToPdf(int pdf_fd, int out_fd, const FilterData& data);

}  // namespace kopran
