// The table of the kinds of destination: each row lives in the file of its
// kind. A new kind is a file of its own and a row here.
#include "port/destination.h"

namespace kopran::port {

extern const DestinationKind kFileKind, kSocketKind, kIppKind, kIppsKind, kCupsKind, kPdfKind, kPathKind,
    kStdoutKind;

const DestinationKind* const kKinds[] = {&kFileKind, &kSocketKind, &kIppKind,  &kIppsKind,
                                         &kCupsKind, &kPdfKind,    &kPathKind, &kStdoutKind};
const std::size_t kKindCount = sizeof kKinds / sizeof kKinds[0];

}  // namespace kopran::port
