// A CUPS queue: one raw job through the print server (the default queue
// when none is named); the job's title is the text file.
#include <cstdlib>
#include <cstring>

#include "port/cups_library.h"

namespace kopran::port {

namespace {

std::string IppReason(const CupsLibrary& cups, ipp_status_t status) {
  switch (status) {
    case IPP_STATUS_ERROR_NOT_FOUND: return "queue not found";
    case IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS: return "queue not accepting jobs";
    case IPP_STATUS_ERROR_FORBIDDEN:
    case IPP_STATUS_ERROR_NOT_AUTHORIZED:
    case IPP_STATUS_ERROR_NOT_AUTHENTICATED:
    case IPP_STATUS_ERROR_CUPS_AUTHENTICATION_CANCELED: return "permission denied";
    case IPP_STATUS_ERROR_SERVICE_UNAVAILABLE: return "print server unavailable";
    case IPP_STATUS_ERROR_TIMEOUT: return "timed out";
    default: {
      std::string s = LowerFirst(cups.cupsLastErrorString());
      return s.empty() ? "print server error" : s;
    }
  }
}

class CupsDestination : public Destination {
 public:
  CupsDestination(const CupsLibrary& cups, http_t* http, std::string queue, int connect_ms)
      : cups(cups), http_(http), queue_(std::move(queue)), connect_ms_(connect_ms) {}
  ~CupsDestination() override { Close(); }

  // Sends the document: a raw job titled title. False with why when the
  // server refuses it.
  bool Start(const char* title, std::string& why) {
    const char* job_title = (title && *title) ? title : "kopran2";
    job_ = cups.cupsCreateJob(http_, queue_.c_str(), job_title, 0, nullptr);
    if (job_ <= 0) {
      why = IppReason(cups, cups.cupsLastError());
      return false;
    }
    if (cups.cupsStartDocument(http_, queue_.c_str(), job_, job_title, CUPS_FORMAT_RAW, 1) !=
        HTTP_STATUS_CONTINUE) {
      why = IppReason(cups, cups.cupsLastError());
      cups.cupsCancelJob2(http_, queue_.c_str(), job_, 0);
      return false;
    }
    return true;
  }

  Status Write(const unsigned char* p, std::size_t n) override {
    if (cups.cupsWriteRequestData(http_, reinterpret_cast<const char*>(p), n) !=
        HTTP_STATUS_CONTINUE) {
      int err = cups.httpError(http_);
      return Status::Failure(err ? ErrnoReason(err) : std::string("print server error"));
    }
    return {};
  }

  Status Finish(bool failed) override {
    ipp_status_t st = cups.cupsFinishDocument(http_, queue_.c_str());
    std::string why;
    bool ok = true;
    if (!failed && st > IPP_STATUS_OK_EVENTS_COMPLETE) {
      why = IppReason(cups, st);
      ok = false;
    }
    if ((failed || !ok) && job_ > 0) {
      // Whatever reached the server is not a whole job: take it back.
      http_t* h = cups.httpConnect2(cups.cupsServer(), cups.ippPort(), nullptr, AF_UNSPEC,
                                    cups.cupsEncryption(), 1, connect_ms_, nullptr);
      if (h) {
        cups.cupsCancelJob2(h, queue_.c_str(), job_, 0);
        cups.httpClose(h);
      }
    }
    Close();
    return Status::From(ok, why);
  }

  bool KeepsFonts() const override { return false; }
  std::string Where() const override { return "CUPS queue " + queue_; }

 private:
  void Close() {
    if (http_) cups.httpClose(http_);
    http_ = nullptr;
    job_ = 0;
  }

  const CupsLibrary& cups;
  http_t* http_;
  std::string queue_;
  int connect_ms_;
  int job_ = 0;
};

std::unique_ptr<Destination> OpenCups(const OpenRequest& request, std::string& why) {
  const std::string& queue = request.target;
  const CupsLibrary* library = Cups(request.libraries);
  if (!library) {
    why = "CUPS library not installed";
    return nullptr;
  }
  const CupsLibrary& cups = *library;
  http_t* http = cups.httpConnect2(cups.cupsServer(), cups.ippPort(), nullptr, AF_UNSPEC,
                                   cups.cupsEncryption(), 1, request.connect_ms, nullptr);
  if (!http) {
    // libcups keeps no usable cause of a failed connection.
    why = "print server not running";
    return nullptr;
  }
  // A server that stops taking the job's bytes ends the job, as a stalled
  // network printer does.
  cups.httpSetTimeout(http, request.stall_ms / 1000.0, nullptr, nullptr);
  cups_dest_t* dest =
      cups.cupsGetNamedDest(http, queue.empty() ? nullptr : queue.c_str(), nullptr);
  if (!dest) {
    ipp_status_t st = cups.cupsLastError();
    if (queue.empty() && (st == IPP_STATUS_OK || st == IPP_STATUS_ERROR_NOT_FOUND))
      why = "no default queue";
    else
      why = IppReason(cups, st);
    cups.httpClose(http);
    return nullptr;
  }
  auto job = std::make_unique<CupsDestination>(cups, http, dest->name, request.connect_ms);
  const char* state = cups.cupsGetOption("printer-state", dest->num_options, dest->options);
  const char* accepting =
      cups.cupsGetOption("printer-is-accepting-jobs", dest->num_options, dest->options);
  std::string refuse;
  if (accepting && std::strcmp(accepting, "false") == 0) refuse = "queue not accepting jobs";
  else if (state && std::atoi(state) == IPP_PSTATE_STOPPED) refuse = "queue stopped";
  cups.cupsFreeDests(1, dest);
  if (!refuse.empty()) {
    why = refuse;
    return nullptr;
  }
  if (!job->Start(request.job.title.c_str(), why)) return nullptr;
  return job;
}

std::string AnyQueue(const std::string&) { return {}; }

std::string Queue(const std::string& queue) {
  return "CUPS queue " + (queue.empty() ? std::string("(default)") : queue);
}

bool KeepsNoFonts(const std::string&) { return false; }

}  // namespace

extern const DestinationKind kCupsKind = {"cups:", "cups:QUEUE or cups: (a CUPS queue)", AnyQueue, Queue,
                                          KeepsNoFonts, OpenCups};

}  // namespace kopran::port
