/* Stand-in for libkernc, the host OpenCL compiler library: the program record it exports and the records hung from it. */
#ifndef KERNC_OCLPROGRAM_H
#define KERNC_OCLPROGRAM_H

/* Field names and order are the host's; offsets are those of 32-bit ARM. */

#include <stdint.h>

#include "zsk/Quarnex.h"

#ifdef __cplusplus
extern "C" {
#endif

/* "BLIB" in memory order: a built-in library build. */
#define OCL_PROGRAM_TAG_BLIB 0x42494C42u

/* ID slots, the index of aui16IDLocation. */
typedef enum tagCLIDs {
    CL_LOCAL_ID0 = 0,
    CL_LOCAL_ID1 = 1,
    CL_LOCAL_ID2 = 2,
    CL_GROUP_ID0 = 3,
    CL_GROUP_ID1 = 4,
    CL_GROUP_ID2 = 5,
    CL_GLOBAL_ID0 = 6,
    CL_GLOBAL_ID1 = 7,
    CL_GLOBAL_ID2 = 8,
    CL_IDS_MAX = 9
} tagCLIDs;

typedef struct tagComputeArg {
    uint32_t ui32RegNum;
    uint32_t ui32ElementSize;
    uint32_t ui32NumElements;
    uint32_t bIsPointer;
    uint32_t bByVal;
    uint32_t bUsed;
    uint32_t eArgKind;
    uint32_t ui32AddressSpace;
    uint32_t bSpilled;
    uint32_t eAccessQualifier;
    uint32_t ui32TypeQualifiers;
    char *pszTypeName;
    char *pszArgName;
    uint32_t aui32Reserved[3];
} tagComputeArg;

typedef struct tagOCLBufferedConstants {
    uint32_t ui32ConstOffset;
    uint32_t ui32Size;
    void *pvData;
} tagOCLBufferedConstants;

typedef struct tagOCLImageFormat {
    uint32_t ui32ArgIndex;
    uint32_t ui32ConstOffset;
} tagOCLImageFormat;

typedef struct tagOCLConstRange {
    uint32_t ui32Start;
    uint32_t ui32End;
} tagOCLConstRange;

typedef struct tagComputeKernel {
    char *pszKernelName;
    uint32_t ui32NumArgs;
    tagComputeArg *psArgs;
    uint32_t aui32StackSize[2];
    uint32_t ui32LocalMemSize;
    uint16_t aui16IDLocation[CL_IDS_MAX];
    uint16_t ui16Reserved0;
    uint32_t ui32IDUseFlags;
    uint32_t bUsesGlobalAtomics;
    uint32_t ui32NumConstWords;
    uint32_t *pui32ConstFilledMask;
    uint32_t *pui32ConstData;
    uint32_t bUseExtraInstances;
    uint32_t aui32Reserved1[2];
    uint32_t *pui32ImageArgIndex;
    uint32_t *pui32SamplerList;
    uint32_t *pui32SamplerImage;
    uint32_t ui32NumImages;
    uint32_t ui32NumSamplers;
    uint32_t *pbImageIntCoords;
    uint32_t *pbSamplerIntCoords;
    uint32_t aui32Reserved2[2];
    uint32_t aui32ReqdWGSize[3];
    char **ppszStrings;
    uint32_t ui32NumStrings;
    uint32_t ui32BarrierCoeff;
    tagOCLImageFormat *psImageFormats;
    uint32_t ui32NumImageFormats;
    union {
        struct {
            tagOCLBufferedConstants *psBufferedConstants;
            uint32_t ui32NumBufferedConstants;
        } sCL;
    } u;
    char acVecTypeHint[16];
    uint32_t aui32WGSizeHint[3];
    struct {
        QUARNEX_INST *psZSKInst;
    } sInterface;
    uint32_t ui32NumConstRanges;
    tagOCLConstRange *psConstRanges;
    uint8_t *psSamplerParams;
    uint8_t *psImageParams;
} tagComputeKernel;

typedef struct tagOCLProgram {
    uint32_t ui32NumKernels;
    tagComputeKernel *psComputeKernel;
    uint32_t ui32HostReserved0;
    uint8_t *pui8Bitcode;
    uint32_t ui32BitcodeSize;
    uint32_t aui32HostReserved1[2];
    uint32_t ui32ProgramTag;
    uint32_t bCompileKernels;
} tagOCLProgram;

extern tagOCLProgram *g_psOCLProgram;

/* Frees every block hung from the record (not the record itself) and zeroes it. */
void OCLReleaseProgramContents(tagOCLProgram *psProgram);

#ifdef __cplusplus
}
#endif

#endif
