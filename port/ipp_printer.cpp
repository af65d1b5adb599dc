// One conversation with an IPP printer (ipp_printer.h). Every request names
// the printer by its URI and the user by libcups' user name. A printer that
// answers server-error-busy is asked again after a pause, until the stall
// time-out; any other error is the printer's word, its status message.
#include "port/ipp_printer.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <cstring>

#include "port/destination.h"
#include "sys/signals.h"

namespace kopran::port {

namespace {

// Carries a print job through its life over libcups: connect, ask the printer what it can do,
// validate, start the document, write its bytes, end it, then poll until the job is done. The
// calls share one connection (http_), one request path (resource_) and the number of the current
// job (job_id_), so Connect has to succeed before the rest. Queries and Create-Job go through Ask,
// which repeats them while the printer is busy; the document's bytes are sent once. Failures come
// back as false with a reason in why, worded by LastWord where libcups has one.
const char* const kPrinterAttributes[] = {
    "document-format-supported", "media-supported", "operations-supported", "printer-is-accepting-jobs",
    "printer-state",             "printer-state-reasons", "sides-supported"};

// The words of the state reasons a user can act on, or should know of.
struct ReasonWord {
  const char* keyword;
  const char* words;
};
// Keywords stand here without -report, -warning or -error, since ReasonWords strips those before
// it compares; a row that kept one would never match. The whole keyword must match, so the order
// of rows does not matter.
constexpr ReasonWord kReasonWords[] = {
    {"media-empty", "out of paper"},
    {"media-needed", "load paper"},
    {"media-low", "paper low"},
    {"media-jam", "paper jam"},
    {"toner-low", "toner low"},
    {"toner-empty", "out of toner"},
    {"marker-supply-low", "ink or toner low"},
    {"marker-supply-empty", "out of ink or toner"},
    {"marker-waste-almost-full", "waste toner almost full"},
    {"marker-waste-full", "waste toner full"},
    {"door-open", "a door is open"},
    {"cover-open", "the cover is open"},
    {"interlock-open", "a cover is open"},
    {"input-tray-missing", "a paper tray is missing"},
    {"output-tray-missing", "the output tray is missing"},
    {"output-area-almost-full", "the output tray is almost full"},
    {"output-area-full", "the output tray is full"},
    {"offline", "offline"},
    {"paused", "paused"},
    {"moving-to-paused", "pausing"},
    {"shutdown", "shutting down"},
    {"fuser-under-temp", "warming up"},
    {"fuser-over-temp", "the fuser is too hot"},
    {"connecting-to-device", "connecting to the printer"},
    {"timed-out", "not answering"},
    {"spool-area-full", "its job store is full"},
    {"other", "a fault"},
};

const char* const kJobAttributes[] = {"job-state", "job-state-reasons", "job-state-message"};

// The sleep can end early when a signal handler runs, so callers count on the clock or on another
// round, not on the full pause.
void PauseMs(int ms) { usleep(static_cast<useconds_t>(ms) * 1000); }

// IPP's success codes end at this one. An answer that says some attributes were ignored or
// substituted therefore still counts as success.
bool IsError(ipp_status_t status) { return status > IPP_STATUS_OK_EVENTS_COMPLETE; }

// Why no connection to host:port can be made within ms, "" when one can.
// libcups keeps no usable cause of a failed connection, so the printer is
// reached once by hand first.
std::string Unreachable(const char* host, int port, int ms) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const int found = getaddrinfo(host, std::to_string(port).c_str(), &hints, &list);
  if (found != 0) return found == EAI_AGAIN ? "name lookup failed" : "no such host";
  std::string why = "no answer";
  // One deadline for all the addresses of the host: a first address that never answers can use up
  // the time of the next. The name lookup above is not counted in it.
  const long long deadline = NowMs() + ms;
  for (addrinfo* a = list; a; a = a->ai_next) {
    const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) continue;
    // The socket does not block, so a connection under way shows as EINPROGRESS, and errno is kept
    // here before close can change it.
    int err = connect(fd, a->ai_addr, a->ai_addrlen) == 0 ? 0 : errno;
    if (err == EINPROGRESS) {
      // Stands when the poll runs out of time. Otherwise SO_ERROR overwrites it with the outcome
      // of the connection, 0 when it was made.
      err = ETIMEDOUT;
      if (PollUntil(fd, POLLOUT, deadline) != 0) {
        socklen_t len = sizeof err;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
      }
    }
    close(fd);
    if (err == 0) {
      why.clear();
      break;
    }
    // Each failed address replaces the reason before it, so the caller reads that of the last one
    // tried.
    why = err == ETIMEDOUT ? "no answer" : ErrnoReason(err);
  }
  freeaddrinfo(list);
  return why;
}

}  // namespace

// Each keyword loses its ending, is looked up, and joins the list if its words are new. For
// example media-low-warning, media-low-report and none give just "paper low".
std::string ReasonWords(const std::vector<std::string>& keywords) {
  std::vector<std::string> said;
  for (std::string k : keywords) {
    for (const char* ending : {"-report", "-warning", "-error"}) {
      // An ending goes only when something stands before it, so a keyword is never stripped to
      // nothing.
      const std::size_t n = std::strlen(ending);
      if (k.size() > n && k.compare(k.size() - n, n, ending) == 0) k.resize(k.size() - n);
    }
    if (k.empty() || k == "none") continue;
    std::string words;
    for (const ReasonWord& r : kReasonWords)
      if (k == r.keyword) words = r.words;
    // No row matched: developer-low, say, is told as "developer low" rather than dropped.
    if (words.empty()) {
      words = k;
      std::replace(words.begin(), words.end(), '-', ' ');
    }
    // Compares the words, not the keywords, so two keywords with the same meaning are said once,
    // in the order they first came.
    if (std::find(said.begin(), said.end(), words) == said.end()) said.push_back(words);
  }
  std::string joined;
  for (const std::string& w : said) joined += (joined.empty() ? "" : ", ") + w;
  return joined;
}

// An exact comparison, case included. A printer that listed no formats takes none by this test.
bool IppPrinterState::Takes(const std::string& format) const {
  return std::find(formats.begin(), formats.end(), format) != formats.end();
}

bool IppPrinterState::Does(ipp_op_t op) const {
  return std::find(operations.begin(), operations.end(), static_cast<int>(op)) != operations.end();
}

// The old connection goes first, so after a failure http_ is null. libcups reads a null connection
// as its default server, which is why no request may follow a failed Connect.
bool IppPrinter::Connect(std::string& why) {
  Disconnect();
  char scheme[32], user[256], host[256], resource[1024];
  int port = 0;
  // Only statuses below OK are errors; those above it are warnings, such as a missing path, and
  // pass. A part too long for its buffer is an error and ends as "bad address".
  if (cups_.httpSeparateURI(HTTP_URI_CODING_ALL, uri_.c_str(), scheme, sizeof scheme, user, sizeof user,
                            host, sizeof host, &port, resource, sizeof resource) < HTTP_URI_STATUS_OK ||
      !*host) {
    why = uri_ + ": bad address";
    return false;
  }
  resource_ = resource;
  const http_encryption_t encryption =
      std::strcmp(scheme, "ipps") == 0 ? HTTP_ENCRYPTION_ALWAYS : HTTP_ENCRYPTION_IF_REQUESTED;
  // The probe and httpConnect2 each get the whole of connect_ms_, so a slow printer can take about
  // twice that, besides the name lookup.
  if (const std::string cause = Unreachable(host, port, connect_ms_); !cause.empty()) {
    why = uri_ + ": " + cause;
    return false;
  }
  http_ = cups_.httpConnect2(host, port, nullptr, AF_UNSPEC, encryption, 1, connect_ms_, nullptr);
  if (!http_) {
    const std::string said = LowerFirst(cups_.cupsLastErrorString() ? cups_.cupsLastErrorString() : "");
    why = uri_ + ": " + (said.empty() ? std::string("no connection") : said);
    return false;
  }
  // A printer that stops taking the job's bytes, or answering, ends it.
  cups_.httpSetTimeout(http_, stall_ms_ / 1000.0, nullptr, nullptr);
  return true;
}

// Clearing the pointer makes a second call harmless, as when the destructor follows an explicit
// Disconnect.
void IppPrinter::Disconnect() {
  if (http_) cups_.httpClose(http_);
  http_ = nullptr;
}

// The caller owns the request until it is sent: cupsDoRequest frees it, cupsSendRequest does not.
ipp_t* IppPrinter::NewRequest(ipp_op_t op) const {
  ipp_t* request = cups_.ippNewRequest(op);
  cups_.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri_.c_str());
  cups_.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                     cups_.cupsUser());
  return request;
}

// The job's name and format, and what it asks of the printer; only the
// operation's attributes for Send-Document.
void IppPrinter::AddJob(ipp_t* request, const IppJobRequest& job, bool operation_only) const {
  const char* name = job.name.empty() ? "kopran2" : job.name.c_str();
  if (!operation_only)
    cups_.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, name);
  cups_.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "document-name", nullptr, name);
  cups_.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
                     job.format.c_str());
  // Job attributes come after all the operation's, as IPP wants its groups in order. An empty
  // media or sides is not sent, which leaves the choice to the printer.
  if (!operation_only && !job.media.empty())
    cups_.ippAddString(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, "media", nullptr, job.media.c_str());
  if (!operation_only && !job.sides.empty())
    cups_.ippAddString(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, "sides", nullptr, job.sides.c_str());
}

ipp_t* IppPrinter::Ask(const std::function<ipp_t*()>& build) {
  // Pauses run 250, 500, 1000, then 2000 ms. With a stall time of 1000 ms and instant answers, the
  // printer is asked at 0, 250 and 750; the next pause would pass the deadline, so the busy answer
  // is returned.
  const long long deadline = NowMs() + stall_ms_;
  int pause = 250;
  for (;;) {
    // Each round needs a request built anew, because cupsDoRequest frees the one it is given.
    ipp_t* answer = cups_.cupsDoRequest(http_, build(), resource_.c_str());
    const ipp_status_t status = answer ? cups_.ippGetStatusCode(answer) : cups_.cupsLastError();
    if (status != IPP_STATUS_ERROR_BUSY || NowMs() + pause > deadline || sys::TerminatePending())
      return answer;
    if (answer) cups_.ippDelete(answer);
    PauseMs(pause);
    pause = std::min(pause * 2, 2000);
  }
}

// Reads libcups' record of the last request, so it must be called before another one is made:
// failing methods fill why first and call CancelJob after.
std::string IppPrinter::LastWord() const {
  std::string said = cups_.cupsLastErrorString() ? LowerFirst(cups_.cupsLastErrorString()) : "";
  return said.empty() ? "printer error" : said;
}

// Expects a fresh state: operations are added to the list, and a single value the printer leaves
// out keeps its default, such as accepting being true.
bool IppPrinter::Describe(IppPrinterState& state, std::string& why) {
  ipp_t* answer = Ask([&] {
    ipp_t* request = NewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    cups_.ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                        static_cast<int>(std::size(kPrinterAttributes)), nullptr, kPrinterAttributes);
    return request;
  });
  if (!answer || IsError(cups_.ippGetStatusCode(answer))) {
    why = uri_ + ": " + LastWord();
    if (answer) cups_.ippDelete(answer);
    return false;
  }
  auto strings = [&](const char* name) {
    std::vector<std::string> values;
    // IPP_TAG_ZERO matches a value of any type, as media names may come as keywords or as plain
    // names.
    if (ipp_attribute_t* a = cups_.ippFindAttribute(answer, name, IPP_TAG_ZERO))
      for (int i = 0; i < cups_.ippGetCount(a); ++i)
        if (const char* v = cups_.ippGetString(a, i, nullptr)) values.push_back(v);
    return values;
  };
  state.formats = strings("document-format-supported");
  state.media = strings("media-supported");
  state.sides = strings("sides-supported");
  if (ipp_attribute_t* a = cups_.ippFindAttribute(answer, "operations-supported", IPP_TAG_ENUM))
    for (int i = 0; i < cups_.ippGetCount(a); ++i) state.operations.push_back(cups_.ippGetInteger(a, i));
  if (ipp_attribute_t* a = cups_.ippFindAttribute(answer, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN))
    state.accepting = cups_.ippGetBoolean(a, 0) != 0;
  if (ipp_attribute_t* a = cups_.ippFindAttribute(answer, "printer-state", IPP_TAG_ENUM))
    state.state = cups_.ippGetInteger(a, 0);
  state.reasons = ReasonWords(strings("printer-state-reasons"));
  cups_.ippDelete(answer);
  return true;
}

// A full round trip to the printer, with Ask's pauses if it is busy. A failed query looks the same
// as no reasons.
std::string IppPrinter::PrinterReasons() {
  IppPrinterState state;
  std::string ignored;
  return Describe(state, ignored) ? state.reasons : "";
}

// Sends the same attributes as the real job, so format, media and sides are judged before any data
// goes.
bool IppPrinter::Validate(const IppJobRequest& job, std::string& why) {
  ipp_t* answer = Ask([&] {
    ipp_t* request = NewRequest(IPP_OP_VALIDATE_JOB);
    AddJob(request, job, false);
    return request;
  });
  const bool ok = answer && !IsError(cups_.ippGetStatusCode(answer));
  if (!ok) why = "the printer refuses the job: " + LastWord();
  if (answer) cups_.ippDelete(answer);
  return ok;
}

bool IppPrinter::StartDocument(const IppJobRequest& job, bool create_job, std::string& why) {
  // Forgets the job before, so that a failure below cannot cancel it.
  job_id_ = 0;
  if (create_job) {
    ipp_t* answer = Ask([&] {
      ipp_t* request = NewRequest(IPP_OP_CREATE_JOB);
      AddJob(request, job, false);
      return request;
    });
    // The attribute belongs to the answer, so its number is read before the answer is freed.
    // Success without a job-id counts as a refusal, as Send-Document could not name its job.
    ipp_attribute_t* id = answer ? cups_.ippFindAttribute(answer, "job-id", IPP_TAG_INTEGER) : nullptr;
    if (!answer || IsError(cups_.ippGetStatusCode(answer)) || !id) {
      why = "the printer refuses the job: " + LastWord();
      if (answer) cups_.ippDelete(answer);
      return false;
    }
    job_id_ = cups_.ippGetInteger(id, 0);
    cups_.ippDelete(answer);
  }
  ipp_t* request = NewRequest(create_job ? IPP_OP_SEND_DOCUMENT : IPP_OP_PRINT_JOB);
  if (create_job) {
    cups_.ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job_id_);
    cups_.ippAddBoolean(request, IPP_TAG_OPERATION, "last-document", 1);
  }
  // After Create-Job the media and sides are already with the printer, so only the document's own
  // attributes go here.
  AddJob(request, job, create_job);
  // The length is not known yet, so the body is sent in chunks; CONTINUE means the printer is
  // ready for Write.
  const http_status_t sent = cups_.cupsSendRequest(http_, request, resource_.c_str(), CUPS_LENGTH_VARIABLE);
  cups_.ippDelete(request);
  if (sent != HTTP_STATUS_CONTINUE) {
    why = "the printer refuses the job: " + LastWord();
    // Create-Job may have left an empty job at the printer. For Print-Job the number is still 0
    // and this does nothing.
    CancelJob();
    return false;
  }
  return true;
}

// A failure leaves the job standing; unlike StartDocument and EndDocument, this does not cancel
// it.
bool IppPrinter::Write(const void* p, std::size_t n, std::string& why) {
  if (cups_.cupsWriteRequestData(http_, static_cast<const char*>(p), n) == HTTP_STATUS_CONTINUE) return true;
  const int err = cups_.httpError(http_);
  why = err ? ErrnoReason(err) : std::string("printer error");
  return false;
}

bool IppPrinter::EndDocument(std::string& why) {
  ipp_t* answer = cups_.cupsGetResponse(http_, resource_.c_str());
  const ipp_status_t status = answer ? cups_.ippGetStatusCode(answer) : cups_.cupsLastError();
  // Print-Job's number is first learned here, and WaitForJob and CancelJob need it; one from
  // Create-Job is kept.
  if (answer && !job_id_)
    if (ipp_attribute_t* id = cups_.ippFindAttribute(answer, "job-id", IPP_TAG_INTEGER))
      job_id_ = cups_.ippGetInteger(id, 0);
  if (answer) cups_.ippDelete(answer);
  if (!answer || IsError(status)) {
    why = "the printer refuses the job: " + LastWord();
    CancelJob();
    return false;
  }
  return true;
}

// "out of paper" twice and then "" reaches the watch as two calls, the second saying the trouble
// is over. A first "" is not told, since told_ starts empty.
void IppPrinter::Tell(const std::string& words) {
  if (words == told_) return;
  told_ = words;
  if (watch_.said) watch_.said(words);
}

// Each round looks for a stop, tells the printer's state, then asks for the job's. The pause
// doubles from 100 ms up to 1000, and there is no time limit on a job that stays pending or
// stopped.
bool IppPrinter::WaitForJob(std::string& why) {
  if (job_id_ <= 0) {  // a printer that names no job has taken it whole
    Tell(PrinterReasons());
    return true;
  }
  int pause = 100;
  for (;;) {
    if (sys::TerminatePending() || (watch_.stop_wanted && watch_.stop_wanted())) {
      // Taken before CancelJob, so a signal that lands during the cancel does not change the
      // result. A stop the watch wanted returns true, a program told to end returns false with
      // why.
      const bool told_to_end = sys::TerminatePending();
      CancelJob();
      Tell("job canceled");
      if (told_to_end) why = "job canceled";
      return !told_to_end;
    }
    // The printer's word on its state while the job waits on it.
    Tell(PrinterReasons());
    ipp_t* answer = Ask([&] {
      ipp_t* request = NewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
      cups_.ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job_id_);
      cups_.ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                          static_cast<int>(std::size(kJobAttributes)), nullptr, kJobAttributes);
      return request;
    });
    if (!answer || IsError(cups_.ippGetStatusCode(answer))) {
      why = "the printer lost the job: " + LastWord();
      if (answer) cups_.ippDelete(answer);
      return false;
    }
    ipp_attribute_t* state = cups_.ippFindAttribute(answer, "job-state", IPP_TAG_ENUM);
    // An answer without a job-state counts as pending, and the job is asked about again.
    const int job_state = state ? cups_.ippGetInteger(state, 0) : IPP_JSTATE_PENDING;
    std::string told;
    if (ipp_attribute_t* m = cups_.ippFindAttribute(answer, "job-state-message", IPP_TAG_TEXT))
      told = cups_.ippGetString(m, 0, nullptr) ? LowerFirst(cups_.ippGetString(m, 0, nullptr)) : "";
    cups_.ippDelete(answer);
    if (job_state == IPP_JSTATE_COMPLETED) {
      Tell(PrinterReasons());
      return true;
    }
    if (job_state == IPP_JSTATE_ABORTED || job_state == IPP_JSTATE_CANCELED) {
      // Builds, for example, "the printer aborted the job: MESSAGE (paper jam)", leaving out
      // whichever part is empty.
      why = std::string(job_state == IPP_JSTATE_ABORTED ? "the printer aborted the job" : "the job was canceled");
      if (!told.empty()) why += ": " + told;
      const std::string reasons = PrinterReasons();
      Tell(reasons);
      if (!reasons.empty()) why += " (" + reasons + ")";
      return false;
    }
    PauseMs(pause);
    pause = std::min(pause * 2, 1000);
  }
}

void IppPrinter::CancelJob() {
  // No job, or one already canceled: nothing to do, and the connection stays as it is.
  if (job_id_ <= 0) return;
  std::string ignored;
  // The job's own connection may be in the middle of its document.
  if (!Connect(ignored)) return;
  ipp_t* request = NewRequest(IPP_OP_CANCEL_JOB);
  cups_.ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job_id_);
  if (ipp_t* answer = cups_.cupsDoRequest(http_, request, resource_.c_str())) cups_.ippDelete(answer);
  // Cleared whatever the printer answered, so a second call does nothing. When Connect failed
  // above, the number stays and a later call can try again.
  job_id_ = 0;
}

}  // namespace kopran::port
