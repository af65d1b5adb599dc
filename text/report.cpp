#include "text/report.h"

namespace kopran {

namespace {

std::string Count(std::uint64_t n, const char* singular, const char* plural) {
  return std::to_string(n) + " " + (n == 1 ? singular : plural);
}

}  // namespace

std::string DecodingReport(const TextCounts& counts, const char* verb) {
  if (counts.read_as.empty()) return "";
  const bool replaced = counts.look_alikes || counts.left_out || counts.not_in_viscii ||
                        counts.malformed;
  if (counts.read_as == "VISCII" && !replaced && !counts.told_viscii) return "";
  const std::string as = std::string(" ") + verb + " as ";
  std::string line = "read as " + counts.read_as;
  if (counts.not_in_viscii)
    line += "; " + Count(counts.not_in_viscii, "character", "characters") + " not in VISCII" + as +
            "\"?\"";
  if (counts.malformed)
    line += "; " + Count(counts.malformed, "malformed sequence", "malformed sequences") + as +
            "\"?\"";
  if (counts.look_alikes)
    line += "; " + Count(counts.look_alikes, "character", "characters") + as +
            (counts.look_alikes == 1 ? "an ASCII look-alike" : "ASCII look-alikes");
  if (counts.left_out)
    line += "; " + Count(counts.left_out, "invisible character", "invisible characters") +
            " left out";
  return line;
}

void AddCounts(TextCounts& to, const TextCounts& more) {
  to.look_alikes += more.look_alikes;
  to.left_out += more.left_out;
  to.not_in_viscii += more.not_in_viscii;
  to.malformed += more.malformed;
}

}  // namespace kopran
