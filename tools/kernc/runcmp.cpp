// runcmp: compares two outputs of a run case (kernc --run and clrun): the same
// buffers, integers equal, floats within the case's "tolerance". Prints the
// first differing element with both values and exits 1.
#include "RunCase.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

using namespace runcase;

namespace {

// Reads in binary mode, so the bytes reach parseOutput unchanged.
std::string readFile(const std::string &sPath) {
    std::ifstream sIn(sPath, std::ios::binary);
    // The message is built from errno at once, before another library call can change it.
    if (!sIn)
        throw CaseError(sPath + ": " + std::strerror(errno));
    std::ostringstream s;
    s << sIn.rdbuf();
    return s.str();
}

// Cuts after the last slash: "out/ocl.txt" gives "ocl.txt", and a path without a slash comes back
// whole.
std::string baseName(const std::string &sPath) {
    const size_t u = sPath.rfind('/');
    return u == std::string::npos ? sPath : sPath.substr(u + 1);
}

} // namespace

// Exit status 0 means the outputs agree, 1 that they differ, and 2 a wrong argument count or a
// CaseError, so a script can tell a mismatch from a run that compared nothing.
int main(int argc, char **argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::cout << "usage: runcmp CASE EXPECTED ACTUAL\n\n"
                     "Compares two outputs of the run case CASE; the first difference is\n"
                     "printed and the exit status is 1.\n";
        return 0;
    }
    if (argc != 4) {
        std::cerr << "runcmp: usage: runcmp CASE EXPECTED ACTUAL\n";
        return 2;
    }
    try {
        const Case sCase = loadCase(argv[1]);
        const std::string sNameA = baseName(argv[2]), sNameB = baseName(argv[3]);
        // Parse errors carry the full path, while the difference text uses the short names.
        const std::vector<OutputBuffer> asA = parseOutput(readFile(argv[2]), argv[2]);
        const std::vector<OutputBuffer> asB = parseOutput(readFile(argv[3]), argv[3]);
        const std::string sDiff = compareOutputs(sCase, asA, sNameA, asB, sNameB);
        // An empty string is how compareOutputs reports agreement.
        if (!sDiff.empty()) {
            std::cerr << "runcmp: " << sCase.sPath << ": " << sDiff << "\n";
            return 1;
        }
    } catch (const CaseError &e) {
        std::cerr << "runcmp: " << e.what() << "\n";
        return 2;
    }
    return 0;
}
