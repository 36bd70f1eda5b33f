// buildgate: refuses (exit status 1) an update built before the running system.
#pragma once

// Reads text as a decimal number into value. False unless the whole text is
// decimal digits (an empty text reads as 0) within the range of long.
bool parse_build_time(const char* text, long* value);

// The program: 0 to accept, 1 to refuse, 2 for a wrong argument count.
int buildgate_main(int argc, char** argv);
