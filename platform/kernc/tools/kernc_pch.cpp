// kernc_pch STD OUT: precompiles the OpenCL C default header for the build.
#include "kernc/Compile.h"

#include <cstdio>
#include <string>

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: kernc_pch CL1.1|CL1.2 OUT.pch\n");
        return 1;
    }
    std::string sError;
    if (!kernc::writeDefaultHeaderPCH(argv[1], argv[2], sError)) {
        std::fprintf(stderr, "kernc_pch: %s: error: %s\n", argv[2], sError.c_str());
        return 1;
    }
    return 0;
}
