// Placeholder until the PCL renderer lands: the virtual printer refuses jobs.
#include "platform/vprinter.h"

namespace kopran {

bool VPrinterJobBegin(const char*, std::string& reason) {
  reason = "virtual printer not available";
  return false;
}
void VPrinterJobBytes(const void*, std::size_t) {}
bool VPrinterJobEnd(std::string& reason) {
  reason = "virtual printer not available";
  return false;
}

}  // namespace kopran
