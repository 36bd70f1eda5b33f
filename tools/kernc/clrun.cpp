// clrun: runs a run case through the OpenCL API (in the tests: on the CPU
// implementation) and prints every buffer argument after the run, in the same
// format as kernc --run, so the two can be compared.
#define CL_TARGET_OPENCL_VERSION 120
#include <CL/cl.h>

#include "RunCase.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

using namespace runcase;

namespace {

// Loads a run case, builds its kernel with OpenCL, runs it once and prints what the kernel left in
// its arguments. main parses the command line and hands the loaded case to run, which writes into
// a text stream that main puts out only when everything went well. In run, one index i ties
// together the case's argument, its host bytes in asBytes and its memory object in Objects; the
// bytes first hold the initial contents and later the results. Errors are thrown as Failure from
// any depth, so the destructor of Objects cleans up on the way to main, which prints one message
// and returns 1.
const char kUsage[] =
    "usage: clrun CASE [-o OUT]\n"
    "\n"
    "Builds the kernel that the run case CASE names with the first OpenCL\n"
    "platform that has a device (OpenCL C 1.2), runs it over the case's grid and\n"
    "arguments, and prints the kernel's printf text (\"# printf N\", then the N\n"
    "lines), every buffer argument after the run (\"# arg I TYPE[N]\", then one\n"
    "value a line) and every image argument (\"# arg I image2d ORDER TYPE W H\"\n"
    "and its kin, then one pixel a line).\n";

// Thrown by fail and caught in main. The message is complete apart from the program name, which
// main puts in front.
struct Failure {
    std::string sMsg;
};

[[noreturn]] void fail(const std::string &sMsg) { throw Failure{sMsg}; }

// Turns an OpenCL status into a Failure. A handle should be stored in its owner before its status
// is checked here, since the throw leaves the function at once.
void check(cl_int iErr, const std::string &sWhat) {
    if (iErr != CL_SUCCESS)
        fail(sWhat + " failed (OpenCL error " + std::to_string(iErr) + ")");
}

std::string readFile(const std::string &sPath) {
    std::ifstream sIn(sPath, std::ios::binary);
    if (!sIn)
        fail(sPath + ": " + std::strerror(errno));
    // The bytes are kept as they are, line ends included, because run passes the length along with
    // the text to OpenCL.
    std::ostringstream s;
    s << sIn.rdbuf();
    return s.str();
}

// Asks twice: first for the size, then for the text. The size counts the closing null, which is
// dropped so that the string can be joined into messages. If the first query fails, u stays 0 and
// the result is empty.
std::string platformInfo(cl_platform_id psP, cl_platform_info eWhat) {
    size_t u = 0;
    clGetPlatformInfo(psP, eWhat, 0, nullptr, &u);
    std::string s(u, '\0');
    clGetPlatformInfo(psP, eWhat, u, &s[0], nullptr);
    if (!s.empty() && s.back() == '\0')
        s.pop_back();
    return s;
}

// Asks twice like platformInfo, but gives an empty string when the information is not available.
// The type checks in run then see a name without '*' that matches no image or sampler type.
std::string argInfo(cl_kernel psK, cl_uint i, cl_kernel_arg_info eWhat) {
    size_t u = 0;
    if (clGetKernelArgInfo(psK, i, eWhat, 0, nullptr, &u) != CL_SUCCESS)
        return std::string();
    std::string s(u, '\0');
    clGetKernelArgInfo(psK, i, eWhat, u, &s[0], nullptr);
    if (!s.empty() && s.back() == '\0')
        s.pop_back();
    return s;
}

// Released in reverse order of creation whatever happens.
struct Objects {
    cl_context psCtx = nullptr;
    cl_command_queue psQueue = nullptr;
    cl_program psProgram = nullptr;
    cl_kernel psKernel = nullptr;
    // One slot for each kernel argument, images included, so that the argument index finds the
    // object. Slots of scalars, samplers and local memory stay null, and the destructor skips
    // them.
    std::vector<cl_mem> apsBuffers;
    // Unlike the buffers this list is filled in order of appearance, so its positions are not
    // argument indices.
    std::vector<cl_sampler> apsSamplers;
    ~Objects() {
        for (cl_sampler ps : apsSamplers)
            if (ps)
                clReleaseSampler(ps);
        for (cl_mem ps : apsBuffers)
            if (ps)
                clReleaseMemObject(ps);
        if (psKernel)
            clReleaseKernel(psKernel);
        if (psProgram)
            clReleaseProgram(psProgram);
        if (psQueue)
            clReleaseCommandQueue(psQueue);
        if (psCtx)
            clReleaseContext(psCtx);
    }
};

cl_image_desc imageDesc(const Arg &sArg) {
    cl_image_desc s;
    // The zeroes matter: pitches of 0 mean tightly packed rows and layers, the mip level and
    // sample counts have to be 0, and createImage tests the buffer field against null to see
    // whether it owns a buffer.
    std::memset(&s, 0, sizeof(s));
    switch (sArg.eImageKind) {
    case ImageKind::Image1D:
        s.image_type = CL_MEM_OBJECT_IMAGE1D;
        break;
    case ImageKind::Image1DBuffer:
        s.image_type = CL_MEM_OBJECT_IMAGE1D_BUFFER;
        break;
    case ImageKind::Image1DArray:
        s.image_type = CL_MEM_OBJECT_IMAGE1D_ARRAY;
        break;
    case ImageKind::Image2D:
        s.image_type = CL_MEM_OBJECT_IMAGE2D;
        break;
    case ImageKind::Image2DArray:
        s.image_type = CL_MEM_OBJECT_IMAGE2D_ARRAY;
        break;
    }
    s.image_width = sArg.uWidth;
    // Height and layer count are set just for the kinds that have them and are 0 otherwise,
    // whatever the case's argument holds in those fields.
    s.image_height = sArg.eImageKind == ImageKind::Image2D || sArg.eImageKind == ImageKind::Image2DArray ? sArg.uHeight : 0;
    s.image_array_size =
        sArg.eImageKind == ImageKind::Image1DArray || sArg.eImageKind == ImageKind::Image2DArray ? sArg.uLayers : 0;
    return s;
}

// The region to transfer, where an unused dimension must be 1 and not 0 as in imageDesc. The
// layers of a 1D array go into the second place, those of a 2D array into the third: a 1D array of
// width 8 with 4 layers gives {8, 4, 1}, a 2D array of 8 by 6 with 4 layers gives {8, 6, 4}.
void imageRegion(const Arg &sArg, size_t auRegion[3]) {
    const bool b2D = sArg.eImageKind == ImageKind::Image2D || sArg.eImageKind == ImageKind::Image2DArray;
    auRegion[0] = sArg.uWidth;
    auRegion[1] = b2D ? sArg.uHeight : sArg.eImageKind == ImageKind::Image1DArray ? sArg.uLayers : 1;
    auRegion[2] = sArg.eImageKind == ImageKind::Image2DArray ? sArg.uLayers : 1;
}

// Makes an image that starts with the texels in sBytes. The caller owns the result. The bytes are
// copied at creation, so the same vector can take the results later.
cl_mem createImage(cl_context psCtx, const Arg &sArg, std::vector<uint8_t> &sBytes, const std::string &sWhat) {
    cl_image_format sFormat;
    sFormat.image_channel_order = imageOrder(sArg.uOrder).uCLOrder;
    sFormat.image_channel_data_type = imageType(sArg.uImageType).uCLType;
    cl_image_desc sDesc = imageDesc(sArg);
    cl_int iErr = CL_SUCCESS;
    cl_uint uFormats = 0;
    // The format is looked up before creation so that an unsupported one is reported by its order,
    // type and image kind rather than by an error number. If the query fails the count stays 0,
    // and the format counts as unsupported.
    clGetSupportedImageFormats(psCtx, CL_MEM_READ_WRITE, sDesc.image_type, 0, nullptr, &uFormats);
    std::vector<cl_image_format> asFormats(uFormats);
    if (uFormats)
        clGetSupportedImageFormats(psCtx, CL_MEM_READ_WRITE, sDesc.image_type, uFormats, asFormats.data(), nullptr);
    bool bSupported = false;
    for (const cl_image_format &sF : asFormats)
        bSupported |= sF.image_channel_order == sFormat.image_channel_order &&
                      sF.image_channel_data_type == sFormat.image_channel_data_type;
    if (!bSupported)
        fail(std::string("the OpenCL device has no ") + imageOrder(sArg.uOrder).pszName + " " +
             imageType(sArg.uImageType).pszName + " " + imageKindName(sArg.eImageKind) + " images (" + sWhat + ")");
    void *pvHost = sBytes.data();
    cl_mem_flags uFlags = CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR;
    if (sArg.eImageKind == ImageKind::Image1DBuffer) {
        // The texels live in a buffer of their own, released with the image.
        sDesc.buffer = clCreateBuffer(psCtx, uFlags, sBytes.size(), pvHost, &iErr);
        check(iErr, "clCreateBuffer for " + sWhat);
        // The buffer has already taken the texels, so the image gets no host pointer, and the copy
        // flag has to go with it: OpenCL refuses that flag with a null pointer.
        pvHost = nullptr;
        uFlags = CL_MEM_READ_WRITE;
    }
    cl_mem ps = clCreateImage(psCtx, uFlags, &sFormat, &sDesc, pvHost, &iErr);
    // Gives up this function's own reference; a created image keeps its buffer alive. This comes
    // before the check so that the buffer is also released when the image could not be made.
    if (sDesc.buffer)
        clReleaseMemObject(sDesc.buffer);
    check(iErr, "clCreateImage for " + sWhat);
    return ps;
}

void readImage(cl_command_queue psQueue, cl_mem psImage, const Arg &sArg, std::vector<uint8_t> &sBytes,
               const std::string &sWhat) {
    const size_t auOrigin[3] = {0, 0, 0};
    size_t auRegion[3];
    imageRegion(sArg, auRegion);
    // The read blocks until the data has arrived, so sBytes can be used on return. Pitches of 0
    // ask for packed rows, the same layout createImage took the texels in.
    check(clEnqueueReadImage(psQueue, psImage, CL_TRUE, auOrigin, auRegion, 0, 0, sBytes.data(), 0, nullptr, nullptr),
          "clEnqueueReadImage for " + sWhat);
}

// A sampler from OpenCL C's CLK_ bits.
cl_sampler createSampler(cl_context psCtx, uint32_t uBits, const std::string &sWhat) {
    static const cl_addressing_mode aeAddress[5] = {CL_ADDRESS_NONE, CL_ADDRESS_CLAMP_TO_EDGE, CL_ADDRESS_CLAMP,
                                                     CL_ADDRESS_REPEAT, CL_ADDRESS_MIRRORED_REPEAT};
    cl_int iErr = CL_SUCCESS;
    // Bit 0 selects normalized coordinates, bits 1 to 3 index the addressing table and bit 5
    // selects linear filtering. For 0x25 the index is (0x25 >> 1) & 7 = 2, so the sampler is
    // normalized, CL_ADDRESS_CLAMP and linear. The remainder by 5 keeps the index inside the
    // table.
    cl_sampler ps = clCreateSampler(psCtx, (uBits & 1) ? CL_TRUE : CL_FALSE, aeAddress[((uBits >> 1) & 7) % 5],
                                    (uBits & 0x20) ? CL_FILTER_LINEAR : CL_FILTER_NEAREST, &iErr);
    check(iErr, "clCreateSampler for " + sWhat);
    return ps;
}

// Goes through the whole life of one run: pick a device, build, bind the arguments, enqueue, read
// back, print. Nothing is written to sOut before the kernel has finished and all results have been
// read.
void run(const Case &sCase, std::ostream &sOut) {
    const std::string sSource = readFile(sCase.sSource);

    cl_uint uPlatforms = 0;
    if (clGetPlatformIDs(0, nullptr, &uPlatforms) != CL_SUCCESS || uPlatforms == 0)
        fail("no OpenCL platform (is an ICD installed under /etc/OpenCL/vendors?)");
    std::vector<cl_platform_id> apsPlatforms(uPlatforms);
    check(clGetPlatformIDs(uPlatforms, apsPlatforms.data(), nullptr), "clGetPlatformIDs");
    cl_platform_id psPlatform = nullptr;
    cl_device_id psDevice = nullptr;
    for (cl_platform_id ps : apsPlatforms) {
        cl_uint uDevices = 0;
        // Takes the first device of whatever type; the count may be larger, but a single entry is
        // asked for. A platform without devices returns an error here and is passed over.
        if (clGetDeviceIDs(ps, CL_DEVICE_TYPE_ALL, 1, &psDevice, &uDevices) == CL_SUCCESS && uDevices) {
            psPlatform = ps;
            break;
        }
    }
    if (!psPlatform)
        fail("no OpenCL device on any of " + std::to_string(uPlatforms) + " platforms (" +
             platformInfo(apsPlatforms[0], CL_PLATFORM_NAME) + ", ...)");

    // Each handle goes into this object before its status is checked, so a throw at any later step
    // releases what exists by then.
    Objects s;
    cl_int iErr = CL_SUCCESS;
    s.psCtx = clCreateContext(nullptr, 1, &psDevice, nullptr, nullptr, &iErr);
    check(iErr, "clCreateContext");
    s.psQueue = clCreateCommandQueue(s.psCtx, psDevice, 0, &iErr);
    check(iErr, "clCreateCommandQueue");
    const char *pszSource = sSource.c_str();
    const size_t uLen = sSource.size();
    s.psProgram = clCreateProgramWithSource(s.psCtx, 1, &pszSource, &uLen, &iErr);
    check(iErr, "clCreateProgramWithSource");
    // The argument information has to be requested at build time, or the type names that the
    // argument checks below compare could be missing.
    const std::string sBuildOptions = "-cl-std=CL1.2 -cl-kernel-arg-info " + sCase.sOptions;
    iErr = clBuildProgram(s.psProgram, 1, &psDevice, sBuildOptions.c_str(), nullptr, nullptr);
    if (iErr != CL_SUCCESS) {
        size_t u = 0;
        clGetProgramBuildInfo(s.psProgram, psDevice, CL_PROGRAM_BUILD_LOG, 0, nullptr, &u);
        std::string sLog(u, '\0');
        clGetProgramBuildInfo(s.psProgram, psDevice, CL_PROGRAM_BUILD_LOG, u, &sLog[0], nullptr);
        // The build log ends in a null that is part of sLog; c_str() ends the text there, so the
        // null does not get into the message.
        fail(sCase.sSource + ": the OpenCL build failed (error " + std::to_string(iErr) + "):\n" + sLog.c_str());
    }
    s.psKernel = clCreateKernel(s.psProgram, sCase.sKernel.c_str(), &iErr);
    if (iErr == CL_INVALID_KERNEL_NAME)
        fail(sCase.sPath + ": no kernel \"" + sCase.sKernel + "\" in " + sCase.sSource);
    check(iErr, "clCreateKernel");
    cl_uint uNumArgs = 0;
    check(clGetKernelInfo(s.psKernel, CL_KERNEL_NUM_ARGS, sizeof(uNumArgs), &uNumArgs, nullptr), "clGetKernelInfo");
    // The counts must agree before the loop below, which uses the kernel's argument number as an
    // index into the case's arguments.
    if (uNumArgs != sCase.asArgs.size())
        fail(sCase.sPath + ": kernel " + sCase.sKernel + " takes " + std::to_string(uNumArgs) +
             " arguments, the case gives " + std::to_string(sCase.asArgs.size()));

    s.apsBuffers.assign(sCase.asArgs.size(), nullptr);
    std::vector<std::vector<uint8_t>> asBytes(sCase.asArgs.size());
    for (cl_uint i = 0; i < uNumArgs; ++i) {
        const Arg &sArg = sCase.asArgs[i];
        const std::string sWhere =
            sCase.sPath + ":" + std::to_string(sArg.uLine) + ": argument " + std::to_string(i) + " of " + sCase.sKernel;
        // Starts as 0, which is none of the qualifiers, so a failed query makes the address space
        // tests below refuse the argument.
        cl_kernel_arg_address_qualifier eSpace = 0;
        clGetKernelArgInfo(s.psKernel, i, CL_KERNEL_ARG_ADDRESS_QUALIFIER, sizeof(eSpace), &eSpace, nullptr);
        const std::string sType = argInfo(s.psKernel, i, CL_KERNEL_ARG_TYPE_NAME);
        const bool bPointer = sType.find('*') != std::string::npos;
        // The first flag that is set decides how the argument is bound; with none set it is a
        // scalar or vector. Each branch compares the kernel's declared type first, so that a
        // mismatch is reported with the line of the case file.
        if (sArg.bLocal) {
            if (!bPointer || eSpace != CL_KERNEL_ARG_ADDRESS_LOCAL)
                fail(sWhere + " is not a __local pointer (" + sType + "); the case gives local memory");
            // Local memory has no contents to pass: a size with a null pointer makes OpenCL
            // reserve that many bytes for each work-group.
            check(clSetKernelArg(s.psKernel, i, sArg.uLocalBytes, nullptr),
                  "clSetKernelArg for argument " + std::to_string(i));
        } else if (sArg.bImage) {
            const std::string sWant = std::string(imageKindName(sArg.eImageKind)) + "_t";
            if (sType != sWant)
                fail(sWhere + " is not an " + sWant + " (" + sType + "); the case gives one");
            asBytes[i] = fillImage(sArg);
            s.apsBuffers[i] = createImage(s.psCtx, sArg, asBytes[i], "argument " + std::to_string(i));
            check(clSetKernelArg(s.psKernel, i, sizeof(cl_mem), &s.apsBuffers[i]),
                  "clSetKernelArg for argument " + std::to_string(i));
        } else if (sArg.bSampler) {
            if (sType != "sampler_t")
                fail(sWhere + " is not a sampler_t (" + sType + "); the case gives a sampler");
            s.apsSamplers.push_back(createSampler(s.psCtx, sArg.uSamplerBits, "argument " + std::to_string(i)));
            // OpenCL copies the handle during the call, so it does no harm that a later push_back
            // may move the vector's elements.
            check(clSetKernelArg(s.psKernel, i, sizeof(cl_sampler), &s.apsSamplers.back()),
                  "clSetKernelArg for argument " + std::to_string(i));
        } else if (sArg.bBuffer) {
            if (!bPointer)
                fail(sWhere + " is not a pointer (" + sType + "); the case gives a buffer");
            if (eSpace != CL_KERNEL_ARG_ADDRESS_GLOBAL && eSpace != CL_KERNEL_ARG_ADDRESS_CONSTANT)
                fail(sWhere + " is not a __global or __constant pointer (" + sType + ")");
            asBytes[i] = fillBuffer(sArg);
            s.apsBuffers[i] = clCreateBuffer(s.psCtx, CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, asBytes[i].size(),
                                             asBytes[i].data(), &iErr);
            check(iErr, "clCreateBuffer for argument " + std::to_string(i));
            check(clSetKernelArg(s.psKernel, i, sizeof(cl_mem), &s.apsBuffers[i]),
                  "clSetKernelArg for argument " + std::to_string(i));
        } else {
            if (bPointer)
                fail(sWhere + " is a pointer (" + sType + "); the case gives a scalar");
            // A 3-element vector is passed as four.
            std::vector<uint32_t> auWords = sArg.auBits.empty() ? std::vector<uint32_t>{sArg.uBits} : sArg.auBits;
            // OpenCL gives 3-element vectors the size of four, so float3 needs 16 bytes; the three
            // words alone would make 12 and be refused as a wrong size.
            if (sArg.uLanes == 3)
                auWords.push_back(0);
            // The size is the test of the type here: one word passes for a 4-byte parameter, eight
            // words for a 32-byte one. Any other size comes back as CL_INVALID_ARG_SIZE and is
            // reported with the type the kernel declares.
            iErr = clSetKernelArg(s.psKernel, i, 4 * auWords.size(), auWords.data());
            if (iErr == CL_INVALID_ARG_SIZE)
                fail(sWhere + " is not a " +
                     (sArg.uLanes == 1 ? std::string("4-byte scalar")
                                       : "vector of " + std::to_string(sArg.uLanes) + " 4-byte elements") +
                     " (" + sType + ")");
            check(iErr, "clSetKernelArg for argument " + std::to_string(i));
        }
    }

    size_t auGlobal[3], auLocal[3], auOffset[3];
    // Only the first uWorkDim entries are filled, and OpenCL reads no more than those.
    for (unsigned d = 0; d < sCase.uWorkDim; ++d) {
        auGlobal[d] = sCase.auGlobal[d];
        auLocal[d] = sCase.auLocal[d];
        auOffset[d] = sCase.auOffset[d];
    }
    // Without a "local" line a required size is taken (OpenCL refuses none),
    // else the implementation picks.
    size_t auReqd[3] = {0, 0, 0};
    clGetKernelWorkGroupInfo(s.psKernel, psDevice, CL_KERNEL_COMPILE_WORK_GROUP_SIZE, sizeof(auReqd), auReqd, nullptr);
    bool bLocal = sCase.bLocal;
    // The query leaves zeroes when the kernel requires no size, so the first entry tells the two
    // cases apart. A kernel that requires 8 by 4 by 1, run in two dimensions, gets a local size of
    // {8, 4}.
    if (!bLocal && auReqd[0]) {
        bLocal = true;
        for (unsigned d = 0; d < sCase.uWorkDim; ++d)
            auLocal[d] = auReqd[d];
    }
    // The implementation prints the kernel's printf text on standard output:
    // it is caught in a file until the kernel is done.
    std::fflush(stdout);
    FILE *psPrintf = std::tmpfile();
    // Keeps a second descriptor for the real standard output, so that it can be put back after the
    // run. Text still buffered was flushed before this, or it would end up in the file.
    const int iSaved = psPrintf ? dup(STDOUT_FILENO) : -1;
    if (iSaved < 0 || dup2(fileno(psPrintf), STDOUT_FILENO) < 0)
        fail(std::string("cannot catch the printf output: ") + std::strerror(errno));
    // The flush has to come first, while the descriptor still leads to the file; afterwards the
    // kernel's last text would go to the real standard output.
    auto Restore = [&]() {
        std::fflush(stdout);
        dup2(iSaved, STDOUT_FILENO);
        close(iSaved);
    };
    iErr = clEnqueueNDRangeKernel(s.psQueue, s.psKernel, sCase.uWorkDim, auOffset, auGlobal,
                                  bLocal ? auLocal : nullptr, 0, nullptr, nullptr);
    // Enqueueing only starts the kernel. Waiting here makes sure that its text is written before
    // standard output is switched back.
    if (iErr == CL_SUCCESS)
        iErr = clFinish(s.psQueue);
    // Done before the status is looked at, so standard output is back in place on the failing path
    // as well.
    Restore();
    std::string sPrintf;
    // The redirected descriptor shares its position with this file, which now stands after the
    // text just written.
    std::rewind(psPrintf);
    for (int c; (c = std::fgetc(psPrintf)) != EOF;)
        sPrintf += static_cast<char>(c);
    std::fclose(psPrintf);
    // Singled out to point at the case's "local" line when there is one; otherwise the size came
    // from the kernel or the implementation, and the message names the case alone.
    if (iErr == CL_INVALID_WORK_GROUP_SIZE)
        fail((sCase.bLocal ? sCase.sPath + ":" + std::to_string(sCase.uLocalLine) + ": " : sCase.sPath + ": ") +
             "the work-group size does not suit kernel " + sCase.sKernel);
    check(iErr, "clEnqueueNDRangeKernel");
    // The results overwrite the initial contents in asBytes, which already has the right size for
    // each argument.
    for (cl_uint i = 0; i < uNumArgs; ++i)
        if (sCase.asArgs[i].bImage)
            readImage(s.psQueue, s.apsBuffers[i], sCase.asArgs[i], asBytes[i], "argument " + std::to_string(i));
    for (cl_uint i = 0; i < uNumArgs; ++i)
        if (sCase.asArgs[i].bBuffer)
            check(clEnqueueReadBuffer(s.psQueue, s.apsBuffers[i], CL_TRUE, 0, asBytes[i].size(), asBytes[i].data(), 0,
                                      nullptr, nullptr),
                  "clEnqueueReadBuffer for argument " + std::to_string(i));
    check(clFinish(s.psQueue), "clFinish");
    // The printf text comes first, then buffers and images in argument order. Scalars, samplers
    // and local memory are left out, but the numbers printed remain the kernel's argument numbers.
    printPrintf(sOut, splitLines(sPrintf));
    for (cl_uint i = 0; i < uNumArgs; ++i)
        if (sCase.asArgs[i].bBuffer)
            printBuffer(sOut, i, sCase.asArgs[i], asBytes[i]);
        else if (sCase.asArgs[i].bImage)
            printImage(sOut, i, sCase.asArgs[i], asBytes[i]);
}

} // namespace

int main(int argc, char **argv) {
    std::string sCasePath, sOutput;
    for (int i = 1; i < argc; ++i) {
        const std::string sArg = argv[i];
        if (sArg == "--help" || sArg == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (sArg == "-o") {
            if (i + 1 >= argc) {
                std::cerr << "clrun: -o needs a file name\n";
                return 1;
            }
            // Takes the next word whatever it looks like and steps over it. A repeated -o replaces
            // the earlier name.
            sOutput = argv[++i];
        } else if (sArg.size() > 1 && sArg[0] == '-') {
            std::cerr << "clrun: unknown option " << sArg << " (see clrun --help)\n";
            return 1;
        } else if (sCasePath.empty()) {
            sCasePath = sArg;
        } else {
            std::cerr << "clrun: only one case file is accepted\n";
            return 1;
        }
    }
    if (sCasePath.empty()) {
        std::cerr << "clrun: no case file (see clrun --help)\n";
        return 1;
    }
    try {
        const Case sCase = loadCase(sCasePath);
        // The output is collected in memory, and the output file is opened only after the run, so
        // a failed run prints no partial results and leaves an existing file untouched.
        std::ostringstream sText;
        run(sCase, sText);
        if (sOutput.empty()) {
            std::cout << sText.str();
        } else {
            std::ofstream sOut(sOutput);
            if (!(sOut << sText.str()))
                fail(sOutput + ": cannot write");
        }
    } catch (const CaseError &e) {
        std::cerr << "clrun: " << e.what() << "\n";
        return 1;
    } catch (const Failure &e) {
        std::cerr << "clrun: " << e.sMsg << "\n";
        return 1;
    }
    return 0;
}
