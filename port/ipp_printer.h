// Inside the printer port: one conversation with an IPP printer through
// libcups' IPP calls, for the ipp:// and ipps:// destinations (ipp.cpp):
// what the printer says of itself, the requests of a job, and the job's
// state until the printer has done with it.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "port/cups_library.h"

namespace kopran::port {

// What the printer says of itself (Get-Printer-Attributes).
struct IppPrinterState {
  std::vector<std::string> formats;  // document-format-supported
  std::vector<std::string> media;    // media-supported
  std::vector<std::string> sides;    // sides-supported
  std::vector<int> operations;       // operations-supported
  bool accepting = true;             // printer-is-accepting-jobs
  int state = IPP_PSTATE_IDLE;       // printer-state
  std::string reasons;               // printer-state-reasons in plain words (ReasonWords)

  bool Takes(const std::string& format) const;
  bool Does(ipp_op_t op) const;
};

// The attributes of the job a request carries.
struct IppJobRequest {
  std::string name;    // job-name and document-name
  std::string format;  // document-format
  std::string media;   // media, "" for none
  std::string sides;   // sides, "" for none
};

// The printer's state reasons (printer-state-reasons keywords) in plain
// words, joined by ", ": media-empty is "out of paper", toner-low "toner
// low"; the -report, -warning and -error endings left off, "none" and
// repeats left out, a keyword of no known words with its dashes as
// blanks. "" for none.
std::string ReasonWords(const std::vector<std::string>& keywords);

class IppPrinter {
 public:
  IppPrinter(const CupsLibrary& cups, std::string uri, int connect_ms, int stall_ms)
      : cups_(cups), uri_(std::move(uri)), connect_ms_(connect_ms), stall_ms_(stall_ms) {}
  ~IppPrinter() { Disconnect(); }
  IppPrinter(const IppPrinter&) = delete;
  IppPrinter& operator=(const IppPrinter&) = delete;

  // Connects (again). False with why: "ipp://HOST/PATH: connection refused".
  bool Connect(std::string& why);
  void Disconnect();

  // Get-Printer-Attributes. False with why when the printer does not answer.
  bool Describe(IppPrinterState& state, std::string& why);
  // Validate-Job, where the printer does it. False with the printer's word.
  bool Validate(const IppJobRequest& job, std::string& why);
  // Starts the document of a job: Create-Job and Send-Document where the
  // printer has them, else Print-Job, its data to follow by Write.
  bool StartDocument(const IppJobRequest& job, bool create_job, std::string& why);
  // Hands on the document's bytes. False with why when they cannot go.
  bool Write(const void* p, std::size_t n, std::string& why);
  // Ends the document and reads the printer's answer to it.
  bool EndDocument(std::string& why);
  // Waits until the printer has done with the job: true when it completed,
  // false with why when it aborted or canceled it, or stopped answering. A
  // program told to end, and a stop that the watch wants, cancel the job
  // (true: the job ended as its user asked). The printer's state goes to
  // the watch as it changes, and once more at the end.
  bool WaitForJob(std::string& why);
  // What the printer's state is told to, and the stop asked, while the job
  // waits on it.
  void Watch(PrinterWatch watch) { watch_ = std::move(watch); }
  // Tells the watch the printer's word, when it differs from the last told.
  void Tell(const std::string& words);
  // Cancel-Job of the job started, on a connection of its own.
  void CancelJob();

  const std::string& Uri() const { return uri_; }

 private:
  ipp_t* NewRequest(ipp_op_t op) const;
  void AddJob(ipp_t* request, const IppJobRequest& job, bool operation_only) const;
  // Sends the request that build makes; a busy printer is asked again
  // until the stall time-out. The answer (nullptr when none came), which the
  // caller frees.
  ipp_t* Ask(const std::function<ipp_t*()>& build);
  // The printer's word on the last answer: its status message, or the
  // status's name.
  std::string LastWord() const;
  std::string PrinterReasons();

  const CupsLibrary& cups_;
  std::string uri_;
  std::string resource_;
  int connect_ms_, stall_ms_;
  http_t* http_ = nullptr;
  int job_id_ = 0;
  PrinterWatch watch_;
  std::string told_;
};

}  // namespace kopran::port
