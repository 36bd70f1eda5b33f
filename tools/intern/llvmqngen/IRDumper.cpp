// IR Dumper: the whole of the IR-only path after SPIR import. Stores a malloc'd
// copy of the module's bitcode in the program record for the host.
#include "ZSKPasses.h"
#include "ZSKRecords.h"

#include "llvm/ADT/SmallVector.h"
#include "llvm/Bitcode/BitcodeWriter.h"
#include "llvm/IR/Module.h"
#include "llvm/Pass.h"
#include "llvm/Support/raw_ostream.h"

#include <cstring>

using namespace llvm;

namespace {

class IRDumper : public ModulePass {
public:
    static char ID;
    IRDumper() : ModulePass(ID) { initializeIRDumperPass(*PassRegistry::getPassRegistry()); }

    StringRef getPassName() const override { return "IR Dumper"; }

    void getAnalysisUsage(AnalysisUsage &sAU) const override { sAU.setPreservesAll(); }

    bool runOnModule(Module &sModule) override {
        SmallVector<char, 4096> acBuffer;
        raw_svector_ostream sStream(acBuffer);
        WriteBitcodeToFile(sModule, sStream);

        g_psOCLProgram->ui32BitcodeSize = static_cast<uint32_t>(acBuffer.size());
        if (acBuffer.empty())
            return false;
        void *pvCopy = zsk::RecordMalloc(acBuffer.size());
        if (!pvCopy) {
            // The host must never see a size without data.
            g_psOCLProgram->pui8Bitcode = nullptr;
            g_psOCLProgram->ui32BitcodeSize = 0;
            return false;
        }
        std::memcpy(pvCopy, acBuffer.data(), acBuffer.size());
        g_psOCLProgram->pui8Bitcode = static_cast<uint8_t *>(pvCopy);
        return false;
    }
};

} // namespace

char IRDumper::ID = 0;

INITIALIZE_PASS(IRDumper, "zsk-ir-dumper", "IR Dumper", false, false)

ModulePass *llvm::createIRDumperPass() { return new IRDumper(); }
