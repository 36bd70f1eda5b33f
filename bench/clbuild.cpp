// clbuild: builds OpenCL C files with clBuildProgram in one warm process, on
// request, so that a benchmark can interleave it with other compilers. Reads
// lines "FILE<TAB>OPTIONS" and answers each with the build's seconds (-1 when
// it failed); the line "peak" is answered with the process's peak resident
// size in KB. A benchmark helper, run by scripts/bench only.
#define CL_TARGET_OPENCL_VERSION 120
#include <CL/cl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>

namespace {

[[noreturn]] void fail(const std::string &s) {
    std::fprintf(stderr, "clbuild: %s\n", s.c_str());
    std::exit(1);
}

std::string readFile(const std::string &sPath) {
    std::ifstream sIn(sPath);
    if (!sIn)
        fail(sPath + ": cannot read");
    std::stringstream s;
    s << sIn.rdbuf();
    return s.str();
}

} // namespace

int main() {
    cl_platform_id psPlatform;
    cl_device_id psDevice;
    if (clGetPlatformIDs(1, &psPlatform, nullptr) != CL_SUCCESS ||
        clGetDeviceIDs(psPlatform, CL_DEVICE_TYPE_ALL, 1, &psDevice, nullptr) != CL_SUCCESS)
        fail("no OpenCL device");
    cl_int iErr;
    cl_context psCtx = clCreateContext(nullptr, 1, &psDevice, nullptr, nullptr, &iErr);
    if (iErr != CL_SUCCESS)
        fail("clCreateContext");
    char acLine[8192];
    while (std::fgets(acLine, sizeof acLine, stdin)) {
        std::string sLine(acLine);
        while (!sLine.empty() && (sLine.back() == '\n' || sLine.back() == '\r'))
            sLine.pop_back();
        if (sLine == "peak") {
            struct rusage sUsage;
            getrusage(RUSAGE_SELF, &sUsage);
            std::printf("%ld\n", sUsage.ru_maxrss);
            std::fflush(stdout);
            continue;
        }
        size_t uTab = sLine.find('\t');
        const std::string sSource = readFile(sLine.substr(0, uTab));
        const std::string sOptions =
            "-cl-std=CL1.2 -cl-kernel-arg-info " + (uTab == std::string::npos ? "" : sLine.substr(uTab + 1));
        const char *psz = sSource.c_str();
        size_t uLen = sSource.size();
        auto t0 = std::chrono::steady_clock::now();
        cl_program psProgram = clCreateProgramWithSource(psCtx, 1, &psz, &uLen, &iErr);
        cl_int iBuild = clBuildProgram(psProgram, 1, &psDevice, sOptions.c_str(), nullptr, nullptr);
        auto t1 = std::chrono::steady_clock::now();
        clReleaseProgram(psProgram);
        std::printf("%.6f\n", iBuild == CL_SUCCESS ? std::chrono::duration<double>(t1 - t0).count() : -1.0);
        std::fflush(stdout);
    }
    clReleaseContext(psCtx);
    return 0;
}
