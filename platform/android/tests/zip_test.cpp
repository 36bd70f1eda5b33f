/*
 * Runs the zip reader and the asset manager against archives written into a temporary directory.
 * Well-formed archives check listing, mapping and inflating; cut or patched ones check that errors
 * surface at the right stage, either when the file is opened or when a single entry is used. The
 * patches rely on the field positions that makeZip produces.
 */
#include <gtest/gtest.h>
#include <string.h>

#include <memory>

#include "zorvi/android/assets.h"
#include "zorvi/android_testing.h"
#include "zorvi/testkit.h"

using android::ZipEntryRO;
using android::ZipFileRO;
using zorvi_test::makeZip;
using zorvi_test::TempRoot;

namespace {

// Every call uses the same file name beneath root. A refused archive gives an empty pointer, which
// the tests check as false.
std::unique_ptr<ZipFileRO> openBytes(const TempRoot& root, const std::string& bytes) {
  root.write("a.zip", bytes);
  return std::unique_ptr<ZipFileRO>(ZipFileRO::open(root.path("a.zip").c_str()));
}

// Overwrites four existing bytes, low byte first, so the length of the archive and all other
// offsets stay as they were.
void put32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = char(v >> (8 * i));
}

TEST(ZipFileRO, ListsEntriesAndReadsStoredAndDeflatedData) {
  TempRoot root;
  // A long run of one character, so the deflated size is certain to be below the original one.
  std::string text(5000, 'x');
  auto zip = openBytes(root, makeZip({{"desc.txt", "abc"}, {"p/f.png", text, true}, {"p/", ""}}));
  ASSERT_TRUE(zip);
  ASSERT_EQ(zip->getNumEntries(), 3);
  EXPECT_EQ(zip->findEntryByIndex(3), nullptr);
  EXPECT_EQ(zip->findEntryByName("none"), nullptr);

  char name[8] = "";
  // A buffer that is too small yields the size needed and leaves name untouched; 0 means that the
  // name was copied.
  EXPECT_EQ(zip->getEntryFileName(zip->findEntryByIndex(1), name, 7), 8)
      << "7 characters and the terminator need 8 bytes";
  EXPECT_STREQ(name, "");
  EXPECT_EQ(zip->getEntryFileName(zip->findEntryByIndex(1), name, sizeof name), 0);
  EXPECT_STREQ(name, "p/f.png");

  ZipEntryRO desc = zip->findEntryByName("desc.txt");
  int method;
  size_t ulen, clen;
  ASSERT_TRUE(zip->getEntryInfo(desc, &method, &ulen, &clen, nullptr, nullptr, nullptr));
  EXPECT_EQ(method, ZipFileRO::kCompressStored);
  android::sp<android::FileMap> map = zip->createEntryFileMap(desc);
  ASSERT_TRUE(map);
  EXPECT_EQ(std::string(static_cast<const char*>(map->getDataPtr()), map->getDataLength()), "abc");

  ZipEntryRO f = zip->findEntryByName("p/f.png");
  ASSERT_TRUE(zip->getEntryInfo(f, &method, &ulen, &clen, nullptr, nullptr, nullptr));
  EXPECT_EQ(method, ZipFileRO::kCompressDeflated);
  EXPECT_EQ(ulen, text.size());
  EXPECT_LT(clen, ulen);
  std::string out(ulen, '\0');
  // One byte short of the full size is refused rather than filled with part of the data.
  EXPECT_FALSE(zip->uncompressEntry(f, &out[0], ulen - 1));
  ASSERT_TRUE(zip->uncompressEntry(f, &out[0], ulen));
  EXPECT_EQ(out, text);

  // A map outlives its archive.
  zip.reset();
  EXPECT_EQ(memcmp(map->getDataPtr(), "abc", 3), 0);
}

TEST(ZipFileRO, RefusesFilesThatAreNoArchive) {
  TempRoot root;
  EXPECT_FALSE(ZipFileRO::open(root.path("missing.zip").c_str()));
  EXPECT_FALSE(openBytes(root, ""));
  EXPECT_FALSE(openBytes(root, "PK this is not a zip archive at all, just text"));
  std::string good = makeZip({{"a", "1"}});
  EXPECT_FALSE(openBytes(root, good.substr(0, good.size() - 1))) << "cut end record";
  // The archive has 32 bytes of local data, a 47-byte directory and a 22-byte end record. Without
  // its first 10 bytes the directory starts at 22, while the end record still says 32.
  EXPECT_FALSE(openBytes(root, good.substr(10))) << "directory offset beyond the start";
  root.mkdir("dir.zip");
  EXPECT_FALSE(ZipFileRO::open(root.path("dir.zip").c_str()));
}

TEST(ZipFileRO, DamagedEntriesFailWithoutReadingOutsideTheFile) {
  TempRoot root;
  std::string zip = makeZip({{"a.png", "0123456789"}, {"b.png", "abcdefghij"}});
  // The first match is the directory record of a.png, the next one that of b.png.
  size_t central = zip.find("PK\x01\x02");
  size_t second = zip.find("PK\x01\x02", central + 1);
  // Positions within a directory record: checksum at 16, compressed size at 20, uncompressed size
  // at 24, local header offset at 42. The last case claims 11 bytes for a stored item that has 10.
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
  } cases[] = {
      {"local header offset past the end", second + 42, 0x7ffffff0},
      {"compressed size past the end", second + 20, 0x7ffffff0},
      {"stored sizes that disagree", second + 24, 11},
  };
  for (const Case& c : cases) {
    std::string bad = zip;
    put32(bad, c.at, c.value);
    auto z = openBytes(root, bad);
    // Damage to one entry does not stop the archive from opening or the name from being found. It
    // shows when that entry is used, and a.png remains readable.
    ASSERT_TRUE(z) << c.what;
    ZipEntryRO b = z->findEntryByName("b.png");
    ASSERT_TRUE(b) << c.what;
    EXPECT_FALSE(z->getEntryInfo(b, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)) << c.what;
    EXPECT_FALSE(z->createEntryFileMap(b)) << c.what;
    char buf[16];
    EXPECT_FALSE(z->uncompressEntry(b, buf, 10)) << c.what;
    EXPECT_TRUE(z->createEntryFileMap(z->findEntryByName("a.png"))) << c.what;
  }

  // With sizes and offsets intact, only the checksum comparison can make this read fail.
  std::string badCrc = zip;
  put32(badCrc, second + 16, 0x12345678);
  auto z = openBytes(root, badCrc);
  char buf[10];
  EXPECT_FALSE(z->uncompressEntry(z->findEntryByName("b.png"), buf, 10));
}

TEST(AssetManager, OpensDefaultAssetsBeneathTheRoot) {
  TempRoot root;
  // The variable belongs to the whole process, so it is removed again before the last check, which
  // needs it unset.
  setenv("ZORVI_ROOT", root.path().c_str(), 1);
  android::AssetManager none;
  EXPECT_FALSE(none.addDefaultAssets());
  EXPECT_EQ(none.open("images/x.png", android::Asset::ACCESS_BUFFER), nullptr);

  root.write("system/framework/framework-res.apk",
             makeZip({{"assets/images/x.png", "pixels", true}, {"images/y.png", "no"}}));
  android::AssetManager am;
  ASSERT_TRUE(am.addDefaultAssets());
  std::unique_ptr<android::Asset> a(am.open("images/x.png", android::Asset::ACCESS_BUFFER));
  ASSERT_TRUE(a);
  EXPECT_EQ(std::string(static_cast<const char*>(a->getBuffer(false)), size_t(a->getLength())),
            "pixels");
  // The entry exists in the archive but not below assets/, the prefix under which names are looked
  // up.
  EXPECT_EQ(am.open("images/y.png", android::Asset::ACCESS_BUFFER), nullptr);

  unsetenv("ZORVI_ROOT");
  android::AssetManager unrooted;
  EXPECT_FALSE(unrooted.addDefaultAssets());
}

}  // namespace
