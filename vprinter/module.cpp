// The entry point of the virtual-printer module: the job functions of
// vprinter.h behind the table of module.h.
#include "sys/replace.h"
#include "vprinter/module.h"
#include "vprinter/vprinter.h"

extern "C" __attribute__((visibility("default"))) const kopran::VPrinterModule*
kopran2_vprinter_module() {
  static const kopran::VPrinterModule table{kopran::kVPrinterModuleVersion, &kopran::VPrinterJobBegin,
                                            &kopran::VPrinterJobBytes, &kopran::VPrinterJobEnd,
                                            &kopran::RemoveUnfinishedTemporaries};
  return &table;
}
