// Placeholder: the destinations land with the printer port.
#include "platform/printer_port.h"

namespace kopran {

namespace {
std::string* capture = nullptr;
}

bool PortOpen(const char*) { return capture != nullptr; }
void PortPut(const void* data, std::size_t n) {
  if (capture) capture->append(static_cast<const char*>(data), n);
}
void PortFlush() {}
bool PortClose() { return true; }
bool PortFailed() { return false; }
const char* PortReason() { return "not ready"; }
bool PortKeepsFonts() { return true; }
void PortCaptureTo(std::string* sink) { capture = sink; }

}  // namespace kopran
