// An IPP printer: ipp://HOST[:PORT]/PATH, or ipps:// for one over TLS (an
// IPP Everywhere or AirPrint printer, or a print server's queue by its
// URI). The job first asks the printer what it takes and sends what it
// takes, never a document of no format:
//   application/vnd.hp-PCL  the job's own PCL stream, the bytes it sends to
//                           a file, streamed as they come;
//   application/pdf         else, the virtual printer's PDF of the job,
//                           sent whole at its end;
//   anything else           refused, naming the formats the printer lists.
// The job is checked (Validate-Job) before a byte goes, then created and
// its document sent (Create-Job and Send-Document, or Print-Job where the
// printer has no Create-Job), named after the text file, on the job's
// paper (media) where the printer lists its papers: a paper it lacks is
// refused before a byte goes, naming those it has. The copies stay in the
// document (the PCL stream holds them, and the virtual printer's PDF has
// each page as often); so do the sides in PCL, while a PDF job asks the
// printer for them (sides) where it lists them. The job's end is the
// printer's word: it has ended when the printer says it is completed; an
// aborted or canceled job, or any error the printer answers, fails with
// the printer's own message. The printer's state reasons, in plain words,
// go to the port's watch when the job opens, while it waits on the printer
// and at its end. A failed job, a job interrupted, one its user stopped
// (P on the menu) and a program told to end cancel the job at the printer
// (Cancel-Job).
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "paper/papers.h"
#include "port/ipp_printer.h"
#include "vprinter/module.h"

namespace kopran::port {

namespace {

constexpr const char* kPcl = "application/vnd.hp-PCL";
constexpr const char* kPdf = "application/pdf";

// The formats a printer lists, for a refusal; application/octet-stream,
// which says nothing of a format, left out.
std::string Formats(const IppPrinterState& state) {
  std::string listed;
  for (const std::string& f : state.formats) {
    if (f == "application/octet-stream") continue;
    listed += (listed.empty() ? "" : ", ") + f;
  }
  return listed.empty() ? "none" : listed;
}

// What a paper is called to the user, by its PWG name: its name in the
// program's table of papers, else the PWG name.
std::string PaperName(const std::string& pwg) {
  for (const Paper& p : kPapers)
    if (pwg == p.pwg) return p.name;
  return pwg;
}

// The media the job asks for: its paper, where the printer lists its
// media ("" where it lists none); "" with why when the printer lacks it.
std::string Media(const IppPrinterState& state, const std::string& paper,
                  std::string& why) {
  if (paper.empty() || state.media.empty()) return "";
  if (std::find(state.media.begin(), state.media.end(), paper) != state.media.end()) return paper;
  std::string listed;
  for (const std::string& m : state.media) listed += (listed.empty() ? "" : ", ") + m;
  why = "the printer has no " + PaperName(paper) + " paper (it has " + listed + ")";
  return "";
}

// The sides a PDF job asks for, where the printer lists them; a PCL job
// holds its own.
std::string Sides(const IppPrinterState& state, const std::string& format, int sides) {
  const char* keyword = sides == 1 ? "two-sided-long-edge" : sides == 2 ? "two-sided-short-edge" : "";
  if (format != kPdf || !*keyword) return "";
  return std::find(state.sides.begin(), state.sides.end(), keyword) != state.sides.end() ? keyword : "";
}

class IppDestination : public Destination {
 public:
  IppDestination(std::unique_ptr<IppPrinter> printer, IppJobRequest job)
      : printer_(std::move(printer)), job_(std::move(job)) {}
  ~IppDestination() override {
    if (module_) module_->JobDrop();
    RemoveSpool();
  }

  // Starts the job: the document of a PCL job at once, the virtual
  // printer's rendering of a PDF job into a spool file.
  bool Start(bool create_job, Libraries& libraries, const DocumentInfo& info, std::string& why) {
    create_job_ = create_job;
    if (job_.format == kPcl) return printer_->StartDocument(job_, create_job_, why);
    module_ = LoadVPrinter(libraries.vprinter, why);
    if (!module_) return false;
    const char* tmp = getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/kopran2-ipp-XXXXXX";
    if (!mkdtemp(folder.data())) {
      why = "can't make a temporary folder: " + ErrnoReason(errno);
      module_ = nullptr;
      return false;
    }
    spool_folder_ = folder;
    spool_ = folder + "/job.pdf";
    if (!module_->JobBegin(spool_.c_str(), why, &info)) {
      if (why.empty()) why = "cannot start the virtual printer";
      module_ = nullptr;
      return false;
    }
    return true;
  }

  Status Write(const unsigned char* p, std::size_t n) override {
    if (module_) {
      module_->JobBytes(p, n);
      return {};
    }
    std::string why;
    return Status::From(printer_->Write(p, n, why), why);
  }

  void CancelAtPrinter() override { canceled_ = true; }

  Status Finish(bool failed) override {
    std::string why;
    bool ok = false;
    if (module_) {
      const VPrinterModule* module = module_;
      module_ = nullptr;
      // A job its user stopped sends nothing: the printer has none yet.
      if (failed || canceled_) module->JobDrop();
      if (canceled_ && !failed) {
        ok = true;
        printer_->Tell("job canceled");
      } else {
        ok = module->JobEnd(why) && !failed && SendSpool(why);
        if (!ok && why.empty() && !failed) why = "cannot write the PDF";
      }
    } else if (failed) {
      printer_->CancelJob();
    } else if (canceled_) {
      // Print-Job names its job only in its answer.
      ok = printer_->EndDocument(why);
      printer_->CancelJob();
      if (ok) printer_->Tell("job canceled");
    } else {
      ok = printer_->EndDocument(why) && printer_->WaitForJob(why);
    }
    RemoveSpool();
    printer_->Disconnect();
    return Status::From(ok || failed, why);
  }

  bool KeepsFonts() const override { return false; }
  std::string Where() const override { return "printer " + printer_->Uri(); }

 private:
  // The PDF made, to the printer as the job's document.
  bool SendSpool(std::string& why) {
    std::FILE* f = std::fopen(spool_.c_str(), "rb");
    if (!f) {
      why = "can't read the PDF made: " + ErrnoReason(errno);
      return false;
    }
    bool ok = printer_->StartDocument(job_, create_job_, why);
    std::vector<char> block(64 * 1024);
    for (std::size_t n; ok && (n = std::fread(block.data(), 1, block.size(), f)) > 0;)
      ok = printer_->Write(block.data(), n, why);
    std::fclose(f);
    if (!ok) {
      printer_->CancelJob();
      return false;
    }
    return printer_->EndDocument(why) && printer_->WaitForJob(why);
  }

  void RemoveSpool() {
    if (!spool_.empty()) unlink(spool_.c_str());
    if (!spool_folder_.empty()) rmdir(spool_folder_.c_str());
    spool_.clear();
    spool_folder_.clear();
  }

  std::unique_ptr<IppPrinter> printer_;
  IppJobRequest job_;
  bool create_job_ = false;
  bool canceled_ = false;  // stopped by its user
  const VPrinterModule* module_ = nullptr;  // while a PDF job renders
  std::string spool_, spool_folder_;
};

// Asks the printer what it takes and whether it takes jobs now; the format
// the job is sent in, or "" with why.
std::string Choose(IppPrinter& printer, const IppPrinterState& state, std::string& why) {
  if (!state.accepting) {
    why = printer.Uri() + ": printer not accepting jobs";
  } else if (state.state == IPP_PSTATE_STOPPED) {
    why = printer.Uri() + ": printer stopped" + (state.reasons.empty() ? "" : " (" + state.reasons + ")");
  } else if (state.Takes(kPcl)) {
    return kPcl;
  } else if (state.Takes(kPdf)) {
    return kPdf;
  } else {
    why = printer.Uri() + ": the printer takes neither PCL nor PDF (it takes " + Formats(state) + ")";
  }
  return "";
}

std::unique_ptr<Destination> OpenIpp(const std::string& uri, const OpenRequest& request, std::string& why) {
  const CupsLibrary* cups = Cups(request.libraries);
  if (!cups) {
    why = "CUPS library not installed";
    return nullptr;
  }
  auto printer = std::make_unique<IppPrinter>(*cups, uri, request.connect_ms, request.stall_ms);
  IppPrinterState state;
  if (!printer->Connect(why) || !printer->Describe(state, why)) return nullptr;
  printer->Watch(request.calls);
  IppJobRequest job{request.job.title, Choose(*printer, state, why), "", ""};
  if (job.format.empty()) return nullptr;
  job.media = Media(state, request.job.media, why);
  if (!why.empty()) return nullptr;
  job.sides = Sides(state, job.format, request.job.sides);
  // What the printer says of itself as the job begins (toner low).
  printer->Tell(state.reasons);
  if (state.Does(IPP_OP_VALIDATE_JOB) && !printer->Validate(job, why)) return nullptr;
  const bool create_job = state.Does(IPP_OP_CREATE_JOB) && state.Does(IPP_OP_SEND_DOCUMENT);
  auto destination = std::make_unique<IppDestination>(std::move(printer), std::move(job));
  if (!destination->Start(create_job, request.libraries, request.job.Info(), why)) return nullptr;
  return destination;
}

std::unique_ptr<Destination> OpenPlain(const OpenRequest& request, std::string& why) {
  return OpenIpp("ipp://" + request.target, request, why);
}

std::unique_ptr<Destination> OpenSecure(const OpenRequest& request, std::string& why) {
  return OpenIpp("ipps://" + request.target, request, why);
}

std::string NamedHost(const std::string& target) {
  return target.empty() || target[0] == '/' ? "no host" : "";
}

std::string PlainWhere(const std::string& target) { return "printer ipp://" + target; }
std::string SecureWhere(const std::string& target) { return "printer ipps://" + target; }

bool KeepsNoFonts(const std::string&) { return false; }

}  // namespace

extern const DestinationKind kIppKind = {"ipp://", "ipp://HOST[:PORT]/PATH (an IPP printer)", NamedHost,
                                         PlainWhere, KeepsNoFonts, OpenPlain};
extern const DestinationKind kIppsKind = {"ipps://", "ipps://HOST[:PORT]/PATH (an IPP printer over TLS)",
                                          NamedHost, SecureWhere, KeepsNoFonts, OpenSecure};

}  // namespace kopran::port
