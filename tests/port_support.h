// The printer port of a test, set up as the program's front end sets it
// up: at each open, the destination and time-out of the environment
// (KOPRAN2_PRINTER, KOPRAN2_PRINTER_TIMEOUT, as UsePrinter sets them). The
// calls keep the port's own words: PortOpen is PrinterPort::Open, and so on.
#pragma once
#include <cstddef>
#include <string>

#include "port/printer_port.h"
#include "shell/jobs.h"

namespace kopran::test {

inline PrinterPort& TestPort() {
  static PrinterPort port;
  return port;
}
inline bool& TestPortOpen() {
  static bool open = false;
  return open;
}
inline bool PortOpen(const char* title) {
  TestPort().Use(EnvironmentPortOptions());
  TestPortOpen() = TestPort().Open(JobMetadata{title});
  return TestPortOpen();
}
inline void PortPut(const void* data, std::size_t n) { TestPort().Put(data, n); }
inline void PortFlush() { TestPort().Flush(); }
inline void PortPageEnd() { TestPort().PageEnd(); }
inline bool PortClose() {
  TestPortOpen() = false;
  return TestPort().Close();
}
inline bool PortFailed() { return TestPort().Failed(); }
inline const char* PortReason() { return TestPort().Reason(); }
inline const char* PortWhere() { return TestPort().Where(); }
// Between jobs, for the destination the environment names now.
inline bool PortKeepsFonts() {
  if (!TestPortOpen()) TestPort().Use(EnvironmentPortOptions());
  return TestPort().KeepsFonts();
}

}  // namespace kopran::test
