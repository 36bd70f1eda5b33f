/* Offsets and sizes of the records shared with the host, as the 32-bit ARM
 * host lays them out. Compiled for armv7a only; nothing runs. */
#include <stddef.h>

#include "kernc/OCLProgram.h"
#include "zsk/Quarnex.h"

/* Turns each listed offset and size into a static assertion, so a moved field stops the
   compilation with a message naming the record and field. Fields left out of the lists are covered
   indirectly, since a change in their size shifts the next listed offset or the total. */
#define AT(type, field, offset) _Static_assert(offsetof(type, field) == (offset), #type "." #field)
#define SIZE(type, size) _Static_assert(sizeof(type) == (size), "sizeof " #type)

/* The offsets below count each pointer as 4 bytes, so a 64-bit build would fail on most of them;
   this gives the reason first. */
_Static_assert(sizeof(void *) == 4, "compile this for 32-bit ARM");

AT(tagOCLProgram, ui32NumKernels, 0);
AT(tagOCLProgram, psComputeKernel, 4);
AT(tagOCLProgram, pui8Bitcode, 12);
AT(tagOCLProgram, ui32BitcodeSize, 16);
AT(tagOCLProgram, ui32ProgramTag, 28);
AT(tagOCLProgram, bCompileKernels, 32);

/* The last field, psImageParams at 196, ends at 200, so nothing can be appended without changing
   this size. */
SIZE(tagComputeKernel, 200);
AT(tagComputeKernel, pszKernelName, 0);
AT(tagComputeKernel, ui32NumArgs, 4);
AT(tagComputeKernel, psArgs, 8);
AT(tagComputeKernel, aui32StackSize, 12);
AT(tagComputeKernel, ui32LocalMemSize, 20);
AT(tagComputeKernel, aui16IDLocation, 24);
AT(tagComputeKernel, ui32IDUseFlags, 44);
AT(tagComputeKernel, bUsesGlobalAtomics, 48);
AT(tagComputeKernel, ui32NumConstWords, 52);
AT(tagComputeKernel, pui32ConstFilledMask, 56);
AT(tagComputeKernel, pui32ConstData, 60);
AT(tagComputeKernel, bUseExtraInstances, 64);
AT(tagComputeKernel, pui32ImageArgIndex, 76);
AT(tagComputeKernel, pui32SamplerList, 80);
AT(tagComputeKernel, pui32SamplerImage, 84);
AT(tagComputeKernel, ui32NumImages, 88);
AT(tagComputeKernel, ui32NumSamplers, 92);
AT(tagComputeKernel, pbImageIntCoords, 96);
AT(tagComputeKernel, pbSamplerIntCoords, 100);
AT(tagComputeKernel, aui32ReqdWGSize, 112);
AT(tagComputeKernel, ppszStrings, 124);
AT(tagComputeKernel, ui32NumStrings, 128);
AT(tagComputeKernel, ui32BarrierCoeff, 132);
AT(tagComputeKernel, psImageFormats, 136);
AT(tagComputeKernel, ui32NumImageFormats, 140);
/* offsetof follows nested members, and the result still counts from the start of the outer record. */
AT(tagComputeKernel, u.sCL.psBufferedConstants, 144);
AT(tagComputeKernel, u.sCL.ui32NumBufferedConstants, 148);
AT(tagComputeKernel, acVecTypeHint, 152);
AT(tagComputeKernel, aui32WGSizeHint, 168);
AT(tagComputeKernel, sInterface.psZSKInst, 180);
AT(tagComputeKernel, ui32NumConstRanges, 184);
AT(tagComputeKernel, psConstRanges, 188);
AT(tagComputeKernel, psSamplerParams, 192);
AT(tagComputeKernel, psImageParams, 196);

/* The last offset checked below ends at 52; the remaining 12 bytes are held by this size alone. */
SIZE(tagComputeArg, 64);
AT(tagComputeArg, ui32RegNum, 0);
AT(tagComputeArg, ui32ElementSize, 4);
AT(tagComputeArg, ui32NumElements, 8);
AT(tagComputeArg, bIsPointer, 12);
AT(tagComputeArg, bByVal, 16);
AT(tagComputeArg, bUsed, 20);
AT(tagComputeArg, eArgKind, 24);
AT(tagComputeArg, ui32AddressSpace, 28);
AT(tagComputeArg, bSpilled, 32);
AT(tagComputeArg, eAccessQualifier, 36);
AT(tagComputeArg, ui32TypeQualifiers, 40);
AT(tagComputeArg, pszTypeName, 44);
AT(tagComputeArg, pszArgName, 48);

SIZE(tagOCLBufferedConstants, 12);
AT(tagOCLBufferedConstants, ui32ConstOffset, 0);
AT(tagOCLBufferedConstants, ui32Size, 4);
AT(tagOCLBufferedConstants, pvData, 8);
SIZE(tagOCLImageFormat, 8);
SIZE(tagOCLConstRange, 8);

_Static_assert(QN_IMAGE_PARAMS_SIZE == 16, "image parameter block");
_Static_assert(QN_SAMPLER_PARAMS_SIZE == 24, "sampler parameter block");

/* This size also fixes the instruction record below, which embeds registers: sDest at 4 plus 40
   gives sDest2 at 44, and 40 more gives asSrc at 84. */
SIZE(QN_REGISTER, 40);
AT(QN_REGISTER, uNum, 0);
AT(QN_REGISTER, eType, 4);
AT(QN_REGISTER, eFormat, 8);
AT(QN_REGISTER, u16Swizzle, 12);
AT(QN_REGISTER, u8Modifiers, 14);
AT(QN_REGISTER, eIndexType, 16);
AT(QN_REGISTER, uIndexNum, 24);
AT(QN_REGISTER, uRangeTag, 32);
AT(QN_REGISTER, uStride, 36);

SIZE(QUARNEX_INST, 420);
AT(QUARNEX_INST, eOpCode, 0);
AT(QUARNEX_INST, sDest, 4);
AT(QUARNEX_INST, sDest2, 44);
AT(QUARNEX_INST, asSrc, 84);
AT(QUARNEX_INST, psILink, 408);
AT(QUARNEX_INST, psBLink, 412);

#ifdef ZSK_LAYOUT_WRONG_OFFSET
/* Contradicts the offset 16 asserted above, so a build with this macro must fail; that shows the
   assertions are really evaluated. */
AT(tagOCLProgram, ui32BitcodeSize, 20);
#endif
