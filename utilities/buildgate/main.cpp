/*
 * Hands the command line to buildgate_main and returns its exit status.
 */
#include "buildgate.h"

int main(int argc, char** argv) { return buildgate_main(argc, argv); }
