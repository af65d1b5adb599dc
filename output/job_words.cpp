/*
 * Turns the counts and flags of a JobSummary into clauses. What has nothing to report comes out
 * empty and stays empty through AsSentence, so JobEndLine joins the results without testing them.
 */
#include "output/job_words.h"

#include "job/settings.h"

namespace kopran {

namespace {

// "1 line was WHAT1" or "N lines were WHATN".
std::string Lines(int n, const char* one, const char* many) {
  if (n <= 0) return {};
  return n == 1 ? std::string("1 line was ") + one : std::to_string(n) + " lines were " + many;
}

}  // namespace

std::string WrappedLinesWords(const JobSummary& job) { return Lines(job.WrappedLines, "wrapped", "wrapped"); }

// The second verb is inside each text because Lines supplies only the first "was" or "were".
std::string CutLinesWords(const JobSummary& job) {
  return Lines(job.CutLines, "longer than the page and was cut at the right edge",
               "longer than the page and were cut at the right edge");
}

std::string StoppedAfterWords(const JobSummary& job) {
  if (job.StoppedAfter == 0) return {};
  return "stopped after page " + std::to_string(job.StoppedAfter);
}

// PageEnd sets the flag only when text is left after the last page.
std::string LastPageWords(const JobSummary& job) {
  if (!job.StoppedAtLastPage) return {};
  return "the job stopped at page " + std::to_string(kLastPage) +
         ", the last page the program numbers; the rest of the text was not printed";
}

std::string PrinterSaysWords(const std::string& said) {
  return said.empty() ? std::string() : "the printer says: " + said;
}

std::string AsSentence(const std::string& clause) {
  if (clause.empty()) return {};
  std::string s = " " + clause + ".";
  // The clause starts at s[1], behind the blank; a digit stays as it is: "3 lines were wrapped"
  // gives " 3 lines were wrapped."
  if (s[1] >= 'a' && s[1] <= 'z') s[1] = static_cast<char>(s[1] - 'a' + 'A');
  return s;
}

}  // namespace kopran
