#include "shell/kopran.h"

int main(int argc, char** argv) { return kopran::ProgramMain(argc, argv); }
