/*
 * Program entry point: the exit status is go_upld_main's, 0 or 255.
 */
#include "go_upld.h"

int main() { return go_upld_main(); }
