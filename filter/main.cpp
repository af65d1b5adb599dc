/*
 * Hands the command line to FilterMain and returns its result.
 */
#include "filter/filter.h"

int main(int argc, char** argv) { return kopran::FilterMain(argc, argv); }
