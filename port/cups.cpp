// A CUPS queue: one raw job through the print server (the default queue
// when none is named); the job's title is the text file.
#include <cups/cups.h>
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "port/destination.h"

namespace kopran::port {

namespace {

// libcups is opened on the first CUPS job rather than linked: its libraries
// would cost every start of the program, batch runs included, several
// milliseconds.
struct CupsLibrary {
  bool tried = false;
  void* handle = nullptr;
  decltype(&::cupsLastErrorString) cupsLastErrorString = nullptr;
  decltype(&::httpClose) httpClose = nullptr;
  decltype(&::httpConnect2) httpConnect2 = nullptr;
  decltype(&::cupsServer) cupsServer = nullptr;
  decltype(&::ippPort) ippPort = nullptr;
  decltype(&::cupsEncryption) cupsEncryption = nullptr;
  decltype(&::httpSetTimeout) httpSetTimeout = nullptr;
  decltype(&::cupsGetNamedDest) cupsGetNamedDest = nullptr;
  decltype(&::cupsLastError) cupsLastError = nullptr;
  decltype(&::cupsGetOption) cupsGetOption = nullptr;
  decltype(&::cupsFreeDests) cupsFreeDests = nullptr;
  decltype(&::cupsCreateJob) cupsCreateJob = nullptr;
  decltype(&::cupsStartDocument) cupsStartDocument = nullptr;
  decltype(&::cupsCancelJob2) cupsCancelJob2 = nullptr;
  decltype(&::cupsWriteRequestData) cupsWriteRequestData = nullptr;
  decltype(&::httpError) httpError = nullptr;
  decltype(&::cupsFinishDocument) cupsFinishDocument = nullptr;
};
CupsLibrary cups;

bool LoadCups() {
  if (cups.tried) return cups.handle != nullptr;
  cups.tried = true;
  void* h = dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL);
  if (!h) return false;
  bool complete = true;
  auto bind = [&](auto& fn, const char* name) {
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(h, name));
    complete = complete && fn != nullptr;
  };
  bind(cups.cupsLastErrorString, "cupsLastErrorString");
  bind(cups.httpClose, "httpClose");
  bind(cups.httpConnect2, "httpConnect2");
  bind(cups.cupsServer, "cupsServer");
  bind(cups.ippPort, "ippPort");
  bind(cups.cupsEncryption, "cupsEncryption");
  bind(cups.httpSetTimeout, "httpSetTimeout");
  bind(cups.cupsGetNamedDest, "cupsGetNamedDest");
  bind(cups.cupsLastError, "cupsLastError");
  bind(cups.cupsGetOption, "cupsGetOption");
  bind(cups.cupsFreeDests, "cupsFreeDests");
  bind(cups.cupsCreateJob, "cupsCreateJob");
  bind(cups.cupsStartDocument, "cupsStartDocument");
  bind(cups.cupsCancelJob2, "cupsCancelJob2");
  bind(cups.cupsWriteRequestData, "cupsWriteRequestData");
  bind(cups.httpError, "httpError");
  bind(cups.cupsFinishDocument, "cupsFinishDocument");
  if (!complete) {
    dlclose(h);
    return false;
  }
  cups.handle = h;
  return true;
}


std::string IppReason(ipp_status_t status) {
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
  CupsDestination(http_t* http, std::string queue) : http_(http), queue_(std::move(queue)) {}
  ~CupsDestination() override { Close(); }

  // Sends the document: a raw job titled title. False with why when the
  // server refuses it.
  bool Start(const char* title, std::string& why) {
    const char* job_title = (title && *title) ? title : "kopran2";
    job_ = cups.cupsCreateJob(http_, queue_.c_str(), job_title, 0, nullptr);
    if (job_ <= 0) {
      why = IppReason(cups.cupsLastError());
      return false;
    }
    if (cups.cupsStartDocument(http_, queue_.c_str(), job_, job_title, CUPS_FORMAT_RAW, 1) !=
        HTTP_STATUS_CONTINUE) {
      why = IppReason(cups.cupsLastError());
      cups.cupsCancelJob2(http_, queue_.c_str(), job_, 0);
      return false;
    }
    return true;
  }

  bool Write(const unsigned char* p, std::size_t n, std::string& why) override {
    if (cups.cupsWriteRequestData(http_, reinterpret_cast<const char*>(p), n) !=
        HTTP_STATUS_CONTINUE) {
      int err = cups.httpError(http_);
      why = err ? ErrnoReason(err) : std::string("print server error");
      return false;
    }
    return true;
  }

  bool Finish(bool failed, std::string& why) override {
    ipp_status_t st = cups.cupsFinishDocument(http_, queue_.c_str());
    bool ok = true;
    if (!failed && st > IPP_STATUS_OK_EVENTS_COMPLETE) {
      why = IppReason(st);
      ok = false;
    }
    if ((failed || !ok) && job_ > 0) {
      // Whatever reached the server is not a whole job: take it back.
      http_t* h = cups.httpConnect2(cups.cupsServer(), cups.ippPort(), nullptr, AF_UNSPEC,
                                    cups.cupsEncryption(), 1, TimeoutMs(10000), nullptr);
      if (h) {
        cups.cupsCancelJob2(h, queue_.c_str(), job_, 0);
        cups.httpClose(h);
      }
    }
    Close();
    return ok;
  }

  bool KeepsFonts() const override { return false; }
  std::string Where() const override { return "CUPS queue " + queue_; }

 private:
  void Close() {
    if (http_) cups.httpClose(http_);
    http_ = nullptr;
    job_ = 0;
  }

  http_t* http_;
  std::string queue_;
  int job_ = 0;
};

}  // namespace

std::unique_ptr<Destination> OpenCupsDestination(const std::string& queue, const char* title,
                                                 std::string& why) {
  if (!LoadCups()) {
    why = "CUPS library not installed";
    return nullptr;
  }
  http_t* http = cups.httpConnect2(cups.cupsServer(), cups.ippPort(), nullptr, AF_UNSPEC,
                                   cups.cupsEncryption(), 1, TimeoutMs(10000), nullptr);
  if (!http) {
    // libcups keeps no usable cause of a failed connection.
    why = "print server not running";
    return nullptr;
  }
  // A server that stops taking the job's bytes ends the job, as a stalled
  // network printer does.
  cups.httpSetTimeout(http, TimeoutMs(30000) / 1000.0, nullptr, nullptr);
  cups_dest_t* dest =
      cups.cupsGetNamedDest(http, queue.empty() ? nullptr : queue.c_str(), nullptr);
  if (!dest) {
    ipp_status_t st = cups.cupsLastError();
    if (queue.empty() && (st == IPP_STATUS_OK || st == IPP_STATUS_ERROR_NOT_FOUND))
      why = "no default queue";
    else
      why = IppReason(st);
    cups.httpClose(http);
    return nullptr;
  }
  auto job = std::make_unique<CupsDestination>(http, dest->name);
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
  if (!job->Start(title, why)) return nullptr;
  return job;
}

}  // namespace kopran::port
