// An in-memory destination, for tests: every job appended to a string, as
// to a capture file that keeps the fonts from one job to the next.
#include "port/destination.h"

namespace kopran {

namespace {

class MemoryJob : public port::Destination {
 public:
  explicit MemoryJob(std::string& sink) : sink_(sink) {}
  port::Status Write(const unsigned char* p, std::size_t n) override {
    sink_.append(reinterpret_cast<const char*>(p), n);
    return {};
  }
  port::Status Finish(bool) override { return {}; }
  bool KeepsFonts() const override { return true; }

 private:
  std::string& sink_;
};

}  // namespace

PortOptions MemoryDestination(std::string& sink) {
  PortOptions options;
  options.open = [&sink](const JobMetadata&, std::string&) -> std::unique_ptr<port::Destination> {
    return std::make_unique<MemoryJob>(sink);
  };
  options.where = "the capture";
  options.keeps_fonts = true;
  return options;
}

}  // namespace kopran
