// The entry point of the virtual-printer module: the job functions of
// vprinter.h behind the table of module.h; and the termination flag as the
// module sees it, which is the program's.
//
// The module is linked with the PendingTerminateSignal below in place of
// sys/signals.cpp's, whose flag would be a copy in the module that no
// handler sets. It reads the flag through the function that the program
// hands over when it loads the module; before that, no signal is pending.
#include <atomic>

#include "sys/replace.h"
#include "sys/signals.h"
#include "vprinter/module.h"
#include "vprinter/vprinter.h"

namespace kopran {

namespace {

std::atomic<int (*)()> program_flag{nullptr};

void FollowTerminateFlag(int (*pending_signal)()) { program_flag.store(pending_signal); }

}  // namespace

namespace sys {

int PendingTerminateSignal() {
  int (*pending_signal)() = program_flag.load(std::memory_order_relaxed);
  return pending_signal ? pending_signal() : 0;
}

}  // namespace sys

}  // namespace kopran

extern "C" __attribute__((visibility("default"))) const kopran::VPrinterModule*
kopran2_vprinter_module() {
  static const kopran::VPrinterModule table{kopran::kVPrinterModuleVersion, &kopran::FollowTerminateFlag,
                                            &kopran::VPrinterJobBegin, &kopran::VPrinterJobBytes,
                                            &kopran::VPrinterJobEnd, &kopran::RemoveUnfinishedTemporaries};
  return &table;
}
