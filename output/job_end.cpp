#include "output/printjob.h"
#include "output/job_words.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace kopran {

namespace {

// Characters (not bytes) of a UTF-8 text.
std::size_t Characters(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// The first n characters of a UTF-8 text, and the last n.
std::string Head(const std::string& s, std::size_t n) {
  std::size_t i = 0;
  for (; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && n-- == 0) break;
  return s.substr(0, i);
}
std::string Tail(const std::string& s, std::size_t n) {
  std::size_t total = Characters(s);
  return n >= total ? s : s.substr(Head(s, total - n).size());
}

// A path shortened to width characters: its start, "…", and its last
// component, which is kept whole as long as it fits.
std::string ShortenPath(const std::string& path, std::size_t width) {
  if (Characters(path) <= width || width < 2) return path;
  const std::size_t slash = path.rfind('/');
  const std::string last = slash == std::string::npos ? path : path.substr(slash);
  if (Characters(last) + 2 <= width)
    return Head(path, width - 1 - Characters(last)) + "\u2026" + last;
  return "\u2026" + Tail(path, width - 1);
}

std::string PrintedPart(const JobSummary& job, bool for_screen) {
  const char* pages = job.Pages == 1 ? "page" : "pages";
  char head[64];
  std::snprintf(head, sizeof head, " Printed %d %s to ", job.Pages, pages);
  std::string where = job.Where;
  // The prompt line holds 79 characters without wrapping.
  constexpr std::size_t kLine = 79;
  const std::size_t fixed = std::strlen(head) + 1;
  if (for_screen && fixed + Characters(where) > kLine) where = ShortenPath(where, kLine - fixed);
  return head + where + ".";
}

}  // namespace

std::string JobEndLine(const JobSummary& job, bool for_screen, const std::string& read_part) {
  std::string line;
  for (const std::string& part : {PrintedPart(job, for_screen), AsSentence(StoppedAfterWords(job)),
                                  AsSentence(WrappedLinesWords(job)), AsSentence(CutLinesWords(job))})
    line += part;
  // A stop at the last page it numbers is said after --print; the menu's
  // line has no room for it.
  if (for_screen) line += read_part;
  else line += AsSentence(LastPageWords(job));
  return line;
}
}  // namespace kopran
