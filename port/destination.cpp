#include "port/destination.h"

#include <cstdlib>

namespace kopran::port {

int TimeoutMs(int fallback_ms) {
  const char* env = std::getenv("KOPRAN2_PRINTER_TIMEOUT");
  if (!env || !*env) return fallback_ms;
  char* end = nullptr;
  double seconds = std::strtod(env, &end);
  if (end == env || *end || !(seconds > 0) || seconds > 86400) return fallback_ms;
  return static_cast<int>(seconds * 1000 + 0.5) > 0 ? static_cast<int>(seconds * 1000 + 0.5) : 1;
}

}  // namespace kopran::port
