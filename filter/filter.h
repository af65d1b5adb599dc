// filter/: kopran2-filter, the print job as a CUPS filter, and its two
// printer models. A front end beside shell/: it may include the program's
// own folders and the wings; none of them includes it.
//
// kopran2-filter: the print job as a CUPS filter.
//
//   kopran2-filter JOB USER TITLE COPIES OPTIONS [FILE]
//
// The text comes from FILE, or from standard input without one; the
// printer's data goes to standard output, and the messages for the
// scheduler ("ERROR:", "INFO:", "PAGE:") to standard error. The settings
// come from the job's options and the queue's model (the PPD file that the
// PPD variable names), never from a parameter file. The model says what the
// data is: PCL for a LaserJet, with the soft fonts downloaded in every job,
// or the virtual printer's PDF.
#pragma once

namespace kopran {

// The whole filter; returns the exit status (0 when the job printed).
int FilterMain(int argc, char** argv);

}  // namespace kopran
