#include "filter/printer_options.h"

#include <cstdlib>

#include "filter/option_text.h"

namespace kopran {

namespace {

// An option that a text job on PCL cannot honour, with the values that
// change nothing and are let through.
struct Unsupported {
  const char* name;
  const char* harmless[3];
  const char* why;
};

const Unsupported kUnsupported[] = {
    {"outputorder", {"normal"}, "the pages come out in their order only"},
    {"mirror", {"false", "off", "no"}, "the printer cannot mirror the text"},
};

}  // namespace

void PclPageOptions(OptionList& job, std::vector<std::string>& dropped) {
  dropped.clear();
  bool landscape = false, two_up = false;
  if (auto it = job.find("landscape"); it != job.end()) {
    const std::string v = Lower(it->second);
    if (v != "true" && v != "false" && v != "on" && v != "off" && v != "yes" && v != "no")
      dropped.push_back("landscape=" + it->second + ": not true or false");
    landscape = v == "true" || v == "on" || v == "yes";
    job.erase(it);
  }
  if (auto it = job.find("orientation-requested"); it != job.end()) {
    const std::string v = Lower(it->second);
    if (v == "4" || v == "landscape")
      landscape = true;
    else if (v != "3" && v != "portrait" && v != "none")
      dropped.push_back("orientation-requested=" + it->second +
                        ": the text is printed upright (3) or in landscape (4) only");
    job.erase(it);
  }
  if (auto it = job.find("number-up"); it != job.end()) {
    if (it->second != "1" && it->second != "2")
      dropped.push_back("number-up=" + it->second + ": one or two pages a sheet, or more on a PDF printer");
    two_up = it->second == "2";
    job.erase(it);
  }
  if (landscape) job["kopran-landscape"] = "True";
  if (two_up) job["kopran-two-up"] = "True";
}

void PclJobOptions(const OptionList& job, const OptionList& model, PclJob* out, std::vector<std::string>& dropped) {
  dropped.clear();
  for (const Unsupported& u : kUnsupported) {
    auto it = job.find(u.name);
    if (it == job.end()) continue;
    bool harmless = false;
    for (const char* h : u.harmless) harmless = harmless || (h && Lower(it->second) == h);
    if (!harmless) dropped.push_back(std::string(u.name) + "=" + it->second + ": " + u.why);
  }
  *out = PclJob();
  if (auto it = job.find("collate"); it != job.end()) {
    const std::string v = Lower(it->second);
    out->collate = v == "true" || v == "on" || v == "yes";
  } else if (auto m = job.find("multiple-document-handling"); m != job.end()) {
    out->collate = Lower(m->second) == "separate-documents-collated-copies";
  }
  static const struct {
    bool ipp;  // sides=, else the PPD's Duplex
    const char* value;
    Sides sides;
  } kSides[] = {
      {true, "one-sided", Sides::kOne},
      {true, "two-sided-long-edge", Sides::kLongEdge},
      {true, "two-sided-short-edge", Sides::kShortEdge},
      {false, "none", Sides::kOne},
      {false, "duplexnotumble", Sides::kLongEdge},
      {false, "duplextumble", Sides::kShortEdge},
  };
  // The job's sides=, its Duplex=, the queue's Duplex default: the first
  // that is one of the values.
  const struct {
    const OptionList& list;
    const char* key;
    const char* name;
  } sources[] = {{job, "sides", "sides"}, {job, "duplex", "Duplex"}, {model, "duplex", "Duplex"}};
  for (const auto& source : sources) {
    auto it = source.list.find(source.key);
    if (it == source.list.end()) continue;
    const bool ipp = std::string(source.key) == "sides";
    for (const auto& s : kSides) {
      if (ipp == s.ipp && Lower(it->second) == s.value) {
        out->sides = s.sides;
        return;
      }
    }
    dropped.push_back(std::string(source.name) + "=" + it->second + (&source.list == &model ? " (the queue's default)" : "") +
                      ": " +
                      (ipp ? "the sides are one-sided, two-sided-long-edge or two-sided-short-edge"
                           : "the sides are None, DuplexNoTumble or DuplexTumble"));
  }
}

}  // namespace kopran
