// A command's standard output, for the tests that read a PDF or a page back
// with poppler's or ghostscript's tools.
#pragma once
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace kopran::test {

// What cmd (run by the shell) writes on its standard output; its exit
// status in *rc when asked (-1 when it did not exit).
inline std::string Shell(const std::string& cmd, int* rc = nullptr) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int st = pclose(p);
  if (rc) *rc = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

}  // namespace kopran::test
