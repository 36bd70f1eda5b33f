// Run cases and runner outputs: the first byte picks the parser, the rest is
// the text. A bad file must end in CaseError, nothing else.
#include "RunCase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  try {
    if (data[0] & 1) {
      runcase::parseOutput(text, "fuzz.out");
    } else {
      runcase::Case c = runcase::parseCase(text, "/nonexistent/fuzz.case");
      // Buffers are filled the way the runners fill them, within the case's limits.
      uint64_t bytes = 0;
      for (const runcase::Arg& a : c.asArgs)
        if (a.bBuffer) bytes += uint64_t(a.uCount) * runcase::typeBytes(a.eType);
      if (bytes <= (1u << 20))
        for (const runcase::Arg& a : c.asArgs)
          if (a.bBuffer) runcase::fillBuffer(a);
    }
  } catch (const runcase::CaseError&) {
  }
  return 0;
}
