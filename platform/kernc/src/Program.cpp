// The exported program record and its release. The code generator allocates
// every block with malloc/calloc/strdup; the host frees them here.
#include "kernc/OCLProgram.h"

#include <cstdlib>
#include <cstring>

namespace {
// Static storage starts out zeroed, so releasing the record before any compile finds only null
// pointers and zero counts.
tagOCLProgram gsProgram;
}

extern "C" {

tagOCLProgram *g_psOCLProgram = &gsProgram;

// Frees what the record points to but not the record itself, which may be the static one above.
// Nested blocks go before the table that holds their pointers.
void OCLReleaseProgramContents(tagOCLProgram *psProgram) {
    if (!psProgram)
        return;
    for (uint32_t k = 0; psProgram->psComputeKernel && k < psProgram->ui32NumKernels; k++) {
        tagComputeKernel *psK = &psProgram->psComputeKernel[k];
        std::free(psK->pszKernelName);
        for (uint32_t a = 0; psK->psArgs && a < psK->ui32NumArgs; a++) {
            std::free(psK->psArgs[a].pszTypeName);
            std::free(psK->psArgs[a].pszArgName);
        }
        std::free(psK->psArgs);
        std::free(psK->pui32ConstFilledMask);
        std::free(psK->pui32ConstData);
        std::free(psK->pui32ImageArgIndex);
        std::free(psK->pui32SamplerList);
        std::free(psK->pui32SamplerImage);
        std::free(psK->pbImageIntCoords);
        std::free(psK->pbSamplerIntCoords);
        for (uint32_t s = 0; psK->ppszStrings && s < psK->ui32NumStrings; s++)
            std::free(psK->ppszStrings[s]);
        std::free(psK->ppszStrings);
        std::free(psK->psImageFormats);
        for (uint32_t c = 0; psK->u.sCL.psBufferedConstants && c < psK->u.sCL.ui32NumBufferedConstants; c++)
            std::free(psK->u.sCL.psBufferedConstants[c].pvData);
        std::free(psK->u.sCL.psBufferedConstants);
        // A single free for the whole chain: psILink is not followed, so the records must share
        // one allocation.
        std::free(psK->sInterface.psZSKInst);
        std::free(psK->psConstRanges);
        std::free(psK->psSamplerParams);
        std::free(psK->psImageParams);
    }
    std::free(psProgram->psComputeKernel);
    std::free(psProgram->pui8Bitcode);
    // Clears the dangling pointers and counts, so a second release does nothing and the record can
    // be filled again.
    std::memset(psProgram, 0, sizeof(*psProgram));
}

} // extern "C"
