/*
 * Reads zip archives through a read-only memory mapping. open finds the end record, walks the
 * central directory and copies it into entries_; the lookups then hand out pointers into that
 * vector as entry handles. Before an entry's data is used, dataOffset checks its local header and
 * bounds against the file. The data is then either exposed in place as a FileMap or unpacked and
 * checked against its CRC.
 */
#include <fcntl.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "zorvi/android/assets.h"

namespace android {

namespace {

const uint32_t kEndSignature = 0x06054b50;
const uint32_t kCentralSignature = 0x02014b50;
const uint32_t kLocalSignature = 0x04034b50;
// Sizes of the three records without their variable-length names, extra fields and comments.
const size_t kEndSize = 22;
const size_t kCentralSize = 46;
const size_t kLocalSize = 30;
const size_t kMaxComment = 0xffff;

// Zip numbers are little-endian and may lie at odd addresses, so they are put together byte by
// byte: 0x34, 0x12 gives 0x1234.
uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
// The top byte is widened to unsigned first, because shifting a byte of 0x80 or more by 24 would
// not fit a signed int.
uint32_t get32(const uint8_t* p) { return uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24); }

}  // namespace

ZipFileRO* ZipFileRO::open(const char* path) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  // The minimum size keeps `size - kEndSize` below from wrapping around.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < off_t(kEndSize)) {
    ::close(fd);
    return nullptr;
  }
  size_t size = size_t(st.st_size);
  void* base = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (base == MAP_FAILED) return nullptr;

  std::unique_ptr<ZipFileRO> zip(new ZipFileRO);
  // Shared ownership: file maps made from this archive receive mapping_ too, so the memory can
  // stay mapped after the ZipFileRO is gone.
  zip->mapping_ = std::shared_ptr<const void>(base, [size](const void* p) {
    munmap(const_cast<void*>(p), size);
  });
  zip->base_ = static_cast<const uint8_t*>(base);
  zip->size_ = size;
  const uint8_t* b = zip->base_;

  // The end record sits within the last 64 KiB + 22 bytes; its comment must
  // reach exactly to the end of the file.
  size_t lowest = size > kEndSize + kMaxComment ? size - kEndSize - kMaxComment : 0;
  // The value `size` means not found, as no record can begin there.
  size_t end = size;
  // Goes backwards from the last place where the record fits. In a 100-byte file the first
  // position tried is 78, and without a comment 78 + 22 + 0 reaches 100 exactly.
  for (size_t at = size - kEndSize + 1; at-- > lowest;) {
    if (get32(b + at) == kEndSignature && at + kEndSize + get16(b + at + 20) == size) {
      end = at;
      break;
    }
  }
  if (end == size) return nullptr;
  const uint8_t* e = b + end;
  uint16_t disk = get16(e + 4), cdDisk = get16(e + 6);
  uint16_t onDisk = get16(e + 8), total = get16(e + 10);
  uint32_t cdSize = get32(e + 12), cdOffset = get32(e + 16);
  // Archives split over several disks are refused.
  if (disk != 0 || cdDisk != 0 || onDisk != total) return nullptr;
  // Written as a subtraction after the first test, so that a huge offset plus size cannot overflow
  // and pass.
  if (cdOffset > end || cdSize > end - cdOffset) return nullptr;

  size_t at = cdOffset, cdEnd = size_t(cdOffset) + cdSize;
  for (unsigned i = 0; i < total; ++i) {
    // `at` never passes cdEnd, because each entry was checked in full before the step forward, so
    // the difference cannot wrap.
    if (cdEnd - at < kCentralSize || get32(b + at) != kCentralSignature) return nullptr;
    const uint8_t* c = b + at;
    size_t nameLen = get16(c + 28), extraLen = get16(c + 30), commentLen = get16(c + 32);
    if (cdEnd - at - kCentralSize < nameLen + extraLen + commentLen) return nullptr;
    Entry entry;
    entry.method = get16(c + 10);
    entry.modTime = get16(c + 12);
    entry.modDate = get16(c + 14);
    entry.crc = get32(c + 16);
    entry.compLen = get32(c + 20);
    entry.uncompLen = get32(c + 24);
    // Taken over unchecked; dataOffset tests it when the entry is used, so one bad offset does not
    // spoil the whole archive.
    entry.localOffset = get32(c + 42);
    entry.name.assign(reinterpret_cast<const char*>(c + kCentralSize), nameLen);
    // Handles are addresses inside entries_, so the vector must not grow once open has returned.
    zip->entries_.push_back(std::move(entry));
    at += kCentralSize + nameLen + extraLen + commentLen;
  }
  return zip.release();
}

ZipFileRO::~ZipFileRO() = default;

const ZipFileRO::Entry* ZipFileRO::entryOf(ZipEntryRO e) const {
  const Entry* entry = static_cast<const Entry*>(e);
  // Turns away null and pointers outside the vector, such as a handle from another archive;
  // callers see a null entry.
  if (!entry || entries_.empty() || entry < &entries_.front() || entry > &entries_.back())
    return nullptr;
  return entry;
}

ZipEntryRO ZipFileRO::findEntryByIndex(int idx) const {
  if (idx < 0 || size_t(idx) >= entries_.size()) return nullptr;
  return &entries_[size_t(idx)];
}

ZipEntryRO ZipFileRO::findEntryByName(const char* name) const {
  if (!name) return nullptr;
  // The match is exact and case-sensitive, and the first of several equal names wins.
  for (const Entry& e : entries_)
    if (e.name == name) return &e;
  return nullptr;
}

int ZipFileRO::getEntryFileName(ZipEntryRO entry, char* buf, size_t bufLen) const {
  const Entry* e = entryOf(entry);
  if (!e) return -1;
  // A positive result is the buffer size needed, with the final null: "a.png" in a 4-byte buffer
  // gives 6 and copies nothing. 0 means copied, and -1 means a bad handle.
  if (!buf || e->name.size() + 1 > bufLen) return int(e->name.size() + 1);
  memcpy(buf, e->name.c_str(), e->name.size() + 1);
  return 0;
}

// Where the entry's data begins; false when the local header or the data
// does not lie wholly inside the file.
bool ZipFileRO::dataOffset(const Entry& e, size_t* offset) const {
  size_t local = e.localOffset;
  if (local > size_ || size_ - local < kLocalSize) return false;
  const uint8_t* l = base_ + local;
  if (get32(l) != kLocalSignature) return false;
  // Uses the local header's own name and extra lengths, which may differ from the central
  // directory's. A header at 0 with a 5-byte name and no extra field puts the data at 35.
  size_t start = local + kLocalSize + get16(l + 26) + get16(l + 28);
  if (start > size_ || size_ - start < e.compLen) return false;
  // uncompressEntry copies uncompLen bytes of a stored entry, while the bounds test above covered
  // compLen, so the two must agree.
  if (e.method == kCompressStored && e.compLen != e.uncompLen) return false;
  *offset = start;
  return true;
}

bool ZipFileRO::getEntryInfo(ZipEntryRO entry, int* pMethod, size_t* pUncompLen,
                             size_t* pCompLen, off_t* pOffset, long* pModWhen,
                             long* pCrc32) const {
  const Entry* e = entryOf(entry);
  size_t offset;
  if (!e || !dataOffset(*e, &offset)) return false;
  if (pMethod) *pMethod = e->method;
  if (pUncompLen) *pUncompLen = e->uncompLen;
  if (pCompLen) *pCompLen = e->compLen;
  if (pOffset) *pOffset = off_t(offset);
  // The DOS date goes in the upper 16 bits and the time in the lower, so later stamps compare
  // greater as unsigned 32-bit values.
  if (pModWhen) *pModWhen = long(uint32_t(e->modDate) << 16 | e->modTime);
  if (pCrc32) *pCrc32 = long(e->crc);
  return true;
}

sp<FileMap> ZipFileRO::createEntryFileMap(ZipEntryRO entry) const {
  const Entry* e = entryOf(entry);
  size_t offset;
  if (!e || !dataOffset(*e, &offset)) return nullptr;
  // Maps the bytes as they are in the file; a deflated entry stays compressed.
  return new FileMap(mapping_, base_ + offset, e->compLen);
}

bool ZipFileRO::uncompressEntry(ZipEntryRO entry, void* buffer, size_t size) const {
  const Entry* e = entryOf(entry);
  size_t offset;
  // The size must match exactly; a larger buffer is refused as well.
  if (!e || !dataOffset(*e, &offset) || size != e->uncompLen || (size && !buffer)) return false;
  if (e->method == kCompressStored) {
    memcpy(buffer, base_ + offset, size);
  } else if (e->method == kCompressDeflated) {
    z_stream z;
    memset(&z, 0, sizeof z);
    // Negative window bits select raw deflate, since zip entries carry no zlib header or trailer.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
    z.next_in = const_cast<Bytef*>(base_ + offset);
    z.avail_in = e->compLen;
    z.next_out = static_cast<Bytef*>(buffer);
    z.avail_out = uInt(size);
    // One call is enough, as the whole input and the whole output buffer are present. Anything but
    // Z_STREAM_END means damaged data or a wrong length.
    int rc = inflate(&z, Z_FINISH);
    size_t produced = z.total_out;
    inflateEnd(&z);
    if (rc != Z_STREAM_END || produced != size) return false;
  } else {
    return false;
  }
  // On a mismatch the buffer has already been written, so its contents must not be used after
  // false.
  return crc32(0L, static_cast<const Bytef*>(buffer), uInt(size)) == e->crc;
}

}  // namespace android
