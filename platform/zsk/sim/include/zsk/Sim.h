// Quarnex simulator (a test tool standing in for the GPU): runs a kernel's
// QUARNEX_INST records for a grid of work-items. Semantics: ../../SEMANTICS.md.
#ifndef ZSK_SIM_H
#define ZSK_SIM_H

#include "zsk/Half.h"
#include "zsk/Quarnex.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct tagComputeKernel;

namespace zsksim {

// Device memory: host buffers at fixed device addresses. Global and constant
// memory are both reached through it.
class Memory {
public:
    // Places a copy of the bytes and returns its device address.
    uint64_t AddBuffer(const void *pvData, size_t uBytes);
    std::vector<uint8_t> &Buffer(uint64_t uAddress);
    // The start of the buffer that holds the address; false outside every one.
    bool Locate(uint64_t uAddress, uint64_t &uBase) const;
    uint32_t ReadWord(uint64_t uAddress) const;
    void WriteWord(uint64_t uAddress, uint32_t uWord);
    // The low uBytes (1, 2 or 4) bytes of uValue, little-endian.
    void WriteBytes(uint64_t uAddress, uint32_t uValue, unsigned uBytes);

private:
    std::map<uint64_t, std::vector<uint8_t>> asBuffers;
    uint64_t uNext = 0x0000000100001000ull;
    std::vector<uint8_t> *Find(uint64_t uAddress, uint64_t &uOffset);
    const std::vector<uint8_t> *Find(uint64_t uAddress, uint64_t &uOffset) const;
};

// Registers of one kind, one 32-bit word per component; unwritten words read
// as kPoison so a test sees a read of something nobody wrote.
class RegisterFile {
public:
    static const uint32_t kPoison = 0xDEADBEEFu;
    uint32_t Read(uint32_t uWord) const;
    void Write(uint32_t uWord, uint32_t uValue);
    bool Written(uint32_t uWord) const;
    size_t Size() const { return auWords.size(); }

private:
    std::vector<uint32_t> auWords;
    std::vector<bool> abWritten;
};

struct WorkGroup;

// Instances run in chunks of this many, lock-step inside a chunk; chunks
// advance independently.
const uint32_t kChunkSize = 32;
// The largest work-group the target runs.
const uint32_t kMaxWorkGroupSize = 1024;

// A vector clock over the instances of one work-group: entry j is the last
// step of instance j known to have happened before.
typedef std::vector<uint32_t> Clock;

// One instance (work-item or padding instance) of a work-group.
struct Instance {
    // AtFence and AtCounter wait for the rest of the chunk; CounterWait for
    // the counter to reach its wait count; AtLock for a lock another chunk
    // holds.
    enum State { Running, AtFence, AtCounter, CounterWait, AtLock, Returned, CutOff };
    State eState = Running;
    size_t uPC = 0;
    std::vector<size_t> auCallStack;
    RegisterFile sTemp, sID, sPrivate, sVectorScratch;
    uint32_t uNumber = 0;
    // The barrier counter word (or the lock) it waits on, and the wait count.
    uint32_t uWaitOn = 0, uWaitCount = 0;
    // Locks held, for the check at the end.
    std::vector<uint32_t> auLocks;
    uint32_t auGlobalID[3] = {0, 0, 0};
    Clock sClock;
    uint32_t Chunk() const { return uNumber / kChunkSize; }
};

struct Lock {
    // The chunk holding the lock and which of its instances hold it.
    int64_t iChunk = -1;
    std::vector<uint32_t> auHolders;
    Clock sClock;
};

struct WorkGroup {
    RegisterFile sCoeff;
    std::vector<Instance> asInstances;
    uint32_t auGroupID[3] = {0, 0, 0};
    // Number of the group in the dispatch (flat), for the race detector.
    uint32_t uFlatGroup = 0;
    std::map<uint32_t, Lock> asLocks;
    // Barrier counters: the clock released into each counter word.
    std::map<uint32_t, Clock> asCounterClocks;
    // The coefficient word of the first of the two barrier counters, or
    // 0xFFFFFFFF.
    uint32_t uBarrierCoeff = 0xFFFFFFFFu;
};

// A data race: two accesses to one word by two work-items that nothing
// orders. Global words count within their buffer.
struct Race {
    bool bLocal = false;
    uint64_t uWord = 0;
    uint32_t auItemA[3] = {0, 0, 0}, auItemB[3] = {0, 0, 0};
    size_t uRecordA = 0, uRecordB = 0;
};

class RaceDetector;

class Program;

// The texture state of a dispatch: per image number the parameter block as
// the host completed it and the device address of the texels; per sampler
// number its block. The integer-coordinate flags and sampler sources come
// from the kernel record.
struct ImageBinding {
    uint32_t auParams[4] = {};
    uint64_t uAddress = 0;
};
struct SamplerBinding {
    uint32_t auParams[6] = {};
};
struct TextureState {
    std::vector<ImageBinding> asImages;
    std::vector<bool> abImageIntCoords;
    std::vector<SamplerBinding> asSamplers;
    std::vector<bool> abSamplerIntCoords;
    std::vector<uint32_t> auSamplerSource;
};

// What an opcode does to one instance for one record.
struct ExecContext {
    const Program &sProgram;
    const QUARNEX_INST &sRec;
    Instance &sInst;
    WorkGroup &sGroup;
    RegisterFile &sConst;
    Memory &sMemory;
    size_t uIndex = 0;
    RaceDetector *psRaces = nullptr;
    // Set by the atomic opcodes around their memory access, and by the
    // block copies, which the chunk makes as one transfer.
    bool bAtomic = false, bChunkOp = false;
    const TextureState *psTextures = nullptr;
};
typedef void (*OpHandler)(ExecContext &sCtx);

// Opcode handlers live in one file per family and register themselves.
struct OpRegistrar {
    OpRegistrar(uint32_t eOpcode, OpHandler pfnHandler, bool bControl = false);
};
#define ZSKSIM_OP(opcode)                                                                  \
    static void ZsksimOp_##opcode(::zsksim::ExecContext &sCtx);                            \
    static ::zsksim::OpRegistrar gsZsksimReg_##opcode(opcode, ZsksimOp_##opcode);          \
    static void ZsksimOp_##opcode(::zsksim::ExecContext &sCtx)

// The records of one kernel with their structure resolved.
class Program {
public:
    explicit Program(const QUARNEX_INST *psFirst);
    const std::vector<const QUARNEX_INST *> &Records() const { return apsRecords; }
    // Index of the record that matches a structured instruction: the ELSE or
    // ENDIF of an IFNZ, the ENDIF of an ELSE, the ENDSWITCH of a case arm.
    size_t Match(size_t uIndex) const;
    size_t BlockOfLabel(size_t uFunctionStart, uint32_t uLabel) const;
    size_t FunctionOfLabel(uint32_t uLabel) const;
    size_t FunctionStart(size_t uIndex) const;
    // Case arms of the SWITCH at uIndex: (value record, first record of arm).
    const std::vector<std::pair<size_t, size_t>> &Cases(size_t uIndex) const;

private:
    std::vector<const QUARNEX_INST *> apsRecords;
    std::map<size_t, size_t> asMatch;
    std::map<std::pair<size_t, uint32_t>, size_t> asBlocks;
    std::map<uint32_t, size_t> asFunctions;
    std::vector<size_t> auFunctionStart;
    std::map<size_t, std::vector<std::pair<size_t, size_t>>> asCases;
};

// Operand access shared by the opcode handlers.
struct Number {
    bool bFloat = false;
    double dValue = 0; // float domain
    int64_t iValue = 0; // integer domain
};
uint32_t ReadRaw(ExecContext &sCtx, const QN_REGISTER &sOp, unsigned uChannel);
Number ReadNumber(ExecContext &sCtx, const QN_REGISTER &sOp, unsigned uChannel);
// Converts to the destination's format and writes the masked channels.
void WriteNumber(ExecContext &sCtx, const QN_REGISTER &sDest, unsigned uChannel, Number sValue,
                 bool bRoundNearest = false);
void WriteRaw(ExecContext &sCtx, const QN_REGISTER &sDest, unsigned uChannel, uint32_t uValue);
bool ChannelWritten(const QN_REGISTER &sDest, unsigned uChannel);
bool IsFloatFormat(uint32_t eFormat);
bool IsSignedFormat(uint32_t eFormat);
Number AsDomain(Number sValue, bool bFloat);
// The register word that channel uChannel of a register operand names.
uint32_t OperandWord(ExecContext &sCtx, const QN_REGISTER &sOp, unsigned uChannel);
// Global memory accesses of the memory opcodes, for the race detector.
void NoteGlobal(ExecContext &sCtx, uint64_t uAddress, unsigned uBytes, bool bWrite);
[[noreturn]] void Fail(const std::string &sMessage);
// Source uSource (counted from 0) of the running record must be the
// immediate uValue: operands with one meaning only, where any other value
// would mean something the GPU does not define.
void RequireImmediate(ExecContext &sCtx, const char *pszOp, unsigned uSource, uint32_t uValue);

// Where the running dispatch stood when it failed.
struct FaultPlace {
    const tagComputeKernel *psKernel = nullptr;
    const struct Dispatch *psDispatch = nullptr;
    const WorkGroup *psGroup = nullptr;
    const Instance *psInstance = nullptr;
    size_t uRecord = 0;
    // "in kernel K at work-item (x, y, z), record N", as far as it is known.
    std::string Describe() const;
};
// A run fault goes to this handler, when one is set, in place of printing
// and aborting; the handler must not return (it may throw).
typedef void (*FaultHandler)(const std::string &sWhat, const FaultPlace &sPlace);
void SetFaultHandler(FaultHandler pfnHandler);

// A kernel run as the host would dispatch it.
struct Dispatch {
    uint32_t uWorkDim = 1;
    uint32_t auGlobalSize[3] = {1, 1, 1};
    uint32_t auLocalSize[3] = {1, 1, 1};
    uint32_t auGlobalOffset[3] = {0, 0, 0};
    // Register words of the kernel arguments, by argument index (a memory
    // pointer is two words: the address' high half, then its low half).
    std::map<unsigned, std::vector<uint32_t>> asArgWords;
    uint64_t uPrintfBuffer = 0;
    uint32_t uPrintfStride = 0;
    // By image and sampler number (SimOpsImage.cpp).
    std::vector<ImageBinding> asImages;
    std::vector<SamplerBinding> asSamplers;
    // Called for each work-group after it ran (for inspection).
    std::function<void(const WorkGroup &)> pfnAfterGroup;
};

// The order in which the chunks of a work-group run: each chunk runs until
// it waits or ends before the next (lowest, or highest, numbered) starts, or
// the chunks take turns after every record.
enum class Schedule { Forward, Reverse, Interleaved };
const char *ScheduleName(Schedule eSchedule);

// Shadow state of memory words for the race detector.
class RaceDetector {
public:
    struct Access {
        uint32_t uGroup = 0, uInstance = 0, uClock = 0, uChunk = 0;
        uint32_t auItem[3] = {0, 0, 0};
        size_t uRecord = 0;
        bool bAtomic = false, bChunkOp = false;
    };
    // The last write, the reads since then in the current work-group, and
    // one read of an earlier work-group (which nothing orders).
    struct Shadow {
        bool bWritten = false, bOldRead = false;
        Access sWrite, sOldRead;
        std::vector<Access> asReads;
    };
    std::vector<Race> asRaces;
    // The last write of every global byte, also with races found.
    std::unordered_map<uint64_t, Shadow> asGlobal;
    std::unordered_map<uint32_t, Shadow> asLocal;

    void Note(ExecContext &sCtx, Shadow &sShadow, bool bLocal, uint64_t uWord, bool bWrite);
};
// Fills the texture state from the kernel record and the dispatch, and each
// image-format register with its image's channel type code.
void BindTextures(const tagComputeKernel &sKernel, const Dispatch &sDispatch, TextureState &sOut,
                  RegisterFile &sConst);

class Simulator {
public:
    Memory sMemory;
    RegisterFile sConst;
    Schedule eSchedule = Schedule::Forward;
    RaceDetector sRaces;
    bool bDetectRaces = true;
    TextureState sTextures;

    // Runs one work-group of the program to the end of every instance.
    void RunGroup(const Program &sProgram, WorkGroup &sGroup);
    // Fills constants, IDs and coefficients from the kernel record and runs
    // every work-group of the dispatch.
    void Run(const tagComputeKernel &sKernel, const Dispatch &sDispatch);

    size_t uStepLimit = 10000000;

private:
    bool StepChunk(const Program &sProgram, WorkGroup &sGroup, uint32_t uChunk, size_t &uSteps);
};

} // namespace zsksim

#endif
