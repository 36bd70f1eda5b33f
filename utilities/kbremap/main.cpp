/*
 * Program entry point: the exit status is kbremap_main's, 0 or 255.
 */
#include "kbremap.h"

int main() { return kbremap_main(); }
