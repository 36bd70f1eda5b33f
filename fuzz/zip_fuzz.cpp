// The zip reader of the boot animation's archives: open, walk every entry,
// map the stored ones and inflate the small compressed ones.
#include <vector>

#include "fuzz_support.h"
#include "zorvi/android/assets.h"

using android::ZipFileRO;

// Saves the input as an archive and runs the reader over it, skipping an entry whose name or
// details cannot be read. An archive that does not open ends the run early.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = zorvi_fuzz::writeInput("archive.zip", data, size);
  ZipFileRO* zip = ZipFileRO::open(path.c_str());
  if (!zip) return 0;
  for (int i = 0; i < zip->getNumEntries(); ++i) {
    android::ZipEntryRO entry = zip->findEntryByIndex(i);
    char name[256];
    if (zip->getEntryFileName(entry, name, sizeof name) != 0) continue;
    int method = 0;
    size_t length = 0;
    if (!zip->getEntryInfo(entry, &method, &length, nullptr, nullptr, nullptr, nullptr)) continue;
    if (method == ZipFileRO::kCompressStored) {
      android::sp<android::FileMap> map = zip->createEntryFileMap(entry);
      // The volatile read touches the last mapped byte; the length test keeps the index from
      // wrapping on an empty entry.
      if (map != nullptr && map->getDataLength() > 0)
        (void)static_cast<const volatile char*>(map->getDataPtr())[map->getDataLength() - 1];
    } else if (length <= (1u << 20)) {
      // One spare byte keeps the buffer non-empty for a zero length.
      std::vector<char> out(length + 1);
      zip->uncompressEntry(entry, out.data(), length);
    }
  }
  zip->findEntryByName("desc.txt");
  delete zip;
  return 0;
}
