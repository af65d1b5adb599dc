// The result of an operation that can fail: success, or a failure with its
// reason in a few plain words ("no space left", "connection refused"), as
// the messages put it after "printer not ready: ". The program's one result
// type for such operations.
#pragma once
#include <string>
#include <utility>

namespace kopran::sys {

class [[nodiscard]] Status {
 public:
  Status() = default;  // success
  static Status Failure(std::string why) {
    Status s;
    s.failed_ = true;
    s.why_ = std::move(why);
    return s;
  }
  // Success when ok, else a failure for why.
  static Status From(bool ok, std::string why) { return ok ? Status() : Failure(std::move(why)); }

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& why() const { return why_; }

 private:
  bool failed_ = false;
  std::string why_;
};

}  // namespace kopran::sys
