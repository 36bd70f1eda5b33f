/*
 * Opens the platform's framework package beneath ZORVI_ROOT and serves its files as assets held
 * wholly in memory. addDefaultAssets has to succeed first, because open searches the archives it
 * put into zips_. Both log their outcome, so a test can tell a missing package from a missing
 * entry.
 */
#include <unistd.h>

#include "zorvi/android/assets.h"
#include "zorvi/android/host.h"

namespace android {

namespace {
// Larger assets are refused rather than inflated into memory.
const size_t kMaxAsset = 64u << 20;
}  // namespace

AssetManager::AssetManager() = default;
AssetManager::~AssetManager() = default;

bool AssetManager::addDefaultAssets() {
  const char* fixed = "/system/framework/framework-res.apk";
  std::string path = host::rootPath(fixed);
  ZipFileRO* zip = path.empty() ? nullptr : ZipFileRO::open(path.c_str());
  host::record(std::string("assets addDefaultAssets ") + fixed + (zip ? "" : " missing"));
  if (!zip) return false;
  zips_.emplace_back(zip);
  return true;
}

Asset* AssetManager::open(const char* fileName, Asset::AccessMode) {
  std::string name = std::string("assets/") + (fileName ? fileName : "");
  // Goes from the last archive added to the first, so a later one hides equal names in earlier
  // ones. An entry that is damaged, too large or fails to unpack is passed over, not fatal.
  for (auto it = zips_.rbegin(); it != zips_.rend(); ++it) {
    ZipFileRO& zip = **it;
    ZipEntryRO entry = zip.findEntryByName(name.c_str());
    size_t length;
    if (!entry || !zip.getEntryInfo(entry, nullptr, &length, nullptr, nullptr, nullptr, nullptr) ||
        length > kMaxAsset)
      continue;
    std::vector<uint8_t> bytes(length);
    if (!zip.uncompressEntry(entry, bytes.data(), length)) continue;
    host::record("assets open " + std::string(fileName));
    return new Asset(std::move(bytes));
  }
  host::record("assets open " + std::string(fileName ? fileName : "") + " missing");
  return nullptr;
}

}  // namespace android
