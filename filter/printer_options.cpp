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

bool PclPageOptions(OptionList& job, std::string& why) {
  bool landscape = false, two_up = false;
  if (auto it = job.find("landscape"); it != job.end()) {
    const std::string v = Lower(it->second);
    if (v != "true" && v != "false" && v != "on" && v != "off" && v != "yes" && v != "no") {
      why = "landscape=" + it->second + ": not true or false";
      return false;
    }
    landscape = v == "true" || v == "on" || v == "yes";
    job.erase(it);
  }
  if (auto it = job.find("orientation-requested"); it != job.end()) {
    const std::string v = Lower(it->second);
    if (v == "4" || v == "landscape") {
      landscape = true;
    } else if (v != "3" && v != "portrait" && v != "none") {
      why = "orientation-requested=" + it->second + ": the text is printed upright (3) or in landscape (4) only";
      return false;
    }
    job.erase(it);
  }
  if (auto it = job.find("number-up"); it != job.end()) {
    if (it->second != "1" && it->second != "2") {
      why = "number-up=" + it->second + ": one or two pages a sheet, or more on a PDF printer";
      return false;
    }
    two_up = it->second == "2";
    job.erase(it);
  }
  if (landscape) job["kopran-landscape"] = "True";
  if (two_up) job["kopran-two-up"] = "True";
  return true;
}

bool PclJobOptions(const OptionList& job, const OptionList& model, PclJob* out, std::string& why) {
  for (const Unsupported& u : kUnsupported) {
    auto it = job.find(u.name);
    if (it == job.end()) continue;
    bool harmless = false;
    for (const char* h : u.harmless) harmless = harmless || (h && Lower(it->second) == h);
    if (!harmless) {
      why = std::string(u.name) + "=" + it->second + ": " + u.why;
      return false;
    }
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
  std::string name = "sides", value;
  if (auto it = job.find("sides"); it != job.end()) value = it->second;
  else if (auto d = job.find("duplex"); d != job.end()) name = "Duplex", value = d->second;
  else if (auto m = model.find("duplex"); m != model.end()) name = "Duplex", value = m->second;
  else return true;
  const bool ipp = name == "sides";
  for (const auto& s : kSides) {
    if (ipp == s.ipp && Lower(value) == s.value) {
      out->sides = s.sides;
      return true;
    }
  }
  why = name + "=" + value + ": " +
        (ipp ? "the sides are one-sided, two-sided-long-edge or two-sided-short-edge"
             : "the sides are None, DuplexNoTumble or DuplexTumble");
  return false;
}

}  // namespace kopran
