// Stands for Android's libandroidfw as the boot animation uses it: read-only
// zip archives (ZipFileRO) with mapped entries, and the asset manager with the
// framework's default assets.
//
// The archive reader checks every offset and size against the file, so a
// damaged archive fails to open or its damaged entries fail, never read
// outside the mapping. Zip64 archives are not read.
#pragma once

#include <memory>
#include <vector>

#include "zorvi/android/utils.h"

namespace android {

// A read-only view of bytes inside a mapped file; keeps the mapping alive.
class FileMap : public RefBase {
 public:
  FileMap(std::shared_ptr<const void> mapping, const void* data, size_t length)
      : mapping_(std::move(mapping)), data_(data), length_(length) {}
  const void* getDataPtr() const { return data_; }
  size_t getDataLength() const { return length_; }

 private:
  std::shared_ptr<const void> mapping_;
  const void* data_;
  size_t length_;
};

typedef const void* ZipEntryRO;

class ZipFileRO {
 public:
  enum { kCompressStored = 0, kCompressDeflated = 8 };

  // Null when the file cannot be read or is not a zip archive.
  static ZipFileRO* open(const char* path);
  ~ZipFileRO();

  int getNumEntries() const { return int(entries_.size()); }
  ZipEntryRO findEntryByIndex(int idx) const;
  ZipEntryRO findEntryByName(const char* name) const;
  // 0 when the name and its terminator fit in bufLen bytes; else the length
  // needed, and buf is left alone.
  int getEntryFileName(ZipEntryRO entry, char* buf, size_t bufLen) const;
  // False when the entry's data lies outside the archive.
  bool getEntryInfo(ZipEntryRO entry, int* pMethod, size_t* pUncompLen, size_t* pCompLen,
                    off_t* pOffset, long* pModWhen, long* pCrc32) const;
  // The entry's bytes as stored in the archive (compressed ones compressed).
  sp<FileMap> createEntryFileMap(ZipEntryRO entry) const;
  // Writes exactly the uncompressed length into buffer; false on a size,
  // method, stream or checksum mismatch.
  bool uncompressEntry(ZipEntryRO entry, void* buffer, size_t size) const;

  struct Entry {
    std::string name;
    uint16_t method;
    uint32_t crc;
    uint32_t compLen;
    uint32_t uncompLen;
    uint32_t localOffset;
    uint16_t modTime, modDate;
  };

 private:
  ZipFileRO() = default;
  const Entry* entryOf(ZipEntryRO e) const;
  bool dataOffset(const Entry& e, size_t* offset) const;

  std::shared_ptr<const void> mapping_;
  const uint8_t* base_ = nullptr;
  size_t size_ = 0;
  std::vector<Entry> entries_;
};

class Asset {
 public:
  enum AccessMode { ACCESS_UNKNOWN, ACCESS_RANDOM, ACCESS_STREAMING, ACCESS_BUFFER };
  explicit Asset(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  const void* getBuffer(bool wordAligned) const { return bytes_.data(); }
  off_t getLength() const { return off_t(bytes_.size()); }
  void close() {}

 private:
  std::vector<uint8_t> bytes_;
};

class AssetManager {
 public:
  AssetManager();
  ~AssetManager();
  // Adds the framework resources "/system/framework/framework-res.apk".
  bool addDefaultAssets();
  // The named file of the added archives' "assets/" folder; null when none
  // has it. The caller deletes the asset.
  Asset* open(const char* fileName, Asset::AccessMode mode);

 private:
  std::vector<std::unique_ptr<ZipFileRO>> zips_;
};

}  // namespace android
