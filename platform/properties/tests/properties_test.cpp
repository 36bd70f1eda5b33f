/*
 * Drives the property store through a temporary file: lookups over a table of awkward lines come
 * first, then writes, then the behaviour with no store set.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "zorvi/properties.h"
#include "zorvi/testkit.h"

namespace {

// Also checks that the returned length matches the terminated text.
std::string get(const char* key, const char* def) {
  char value[PROPERTY_VALUE_MAX];
  int n = property_get(key, value, def);
  EXPECT_EQ(size_t(n), std::string(value).size());
  return value;
}

TEST(Properties, FileBackedStore) {
  zorvi_test::TempRoot dir;
  dir.write("build.prop",
            "# comment=ignored\n"
            "ro.build.date.utc=1400000000\n"
            "no equals sign\n"
            "dup=first\n"
            "dup=second\n"
            "empty=\n"
            "long=" + std::string(200, 'v') + "\n");
  setenv("ZORVI_PROPERTY_FILE", dir.path("build.prop").c_str(), 1);
  struct {
    const char* key;
    const char* def;
    std::string want;
  } cases[] = {
      {"ro.build.date.utc", "0", "1400000000"},
      {"missing", "0", "0"},
      {"missing", nullptr, ""},
      {"# comment", "d", "d"},
      {"dup", nullptr, "second"},
      {"empty", "d", ""},
      {"long", nullptr, std::string(PROPERTY_VALUE_MAX - 1, 'v')},
  };
  // A commented line is no key, the later dup wins, an empty value beats the default, and 200
  // bytes are cut to 91.
  for (auto& c : cases) EXPECT_EQ(get(c.key, c.def), c.want) << c.key;

  EXPECT_EQ(property_set("dup", "third"), 0);
  EXPECT_EQ(property_set("new.key", "v"), 0);
  EXPECT_EQ(get("dup", nullptr), "third");
  EXPECT_EQ(get("new.key", nullptr), "v");
  // Writing other keys rewrites the file, and this line must survive that.
  EXPECT_EQ(get("ro.build.date.utc", nullptr), "1400000000");
  // 32 characters leave no room for a terminator; 31 is the longest key accepted.
  EXPECT_EQ(property_set(std::string(PROPERTY_KEY_MAX, 'k').c_str(), "v"), -1);
  EXPECT_EQ(property_set("k", std::string(PROPERTY_VALUE_MAX, 'v').c_str()), -1);
  EXPECT_EQ(property_set("a=b", "v"), -1);

  unsetenv("ZORVI_PROPERTY_FILE");
  EXPECT_EQ(get("ro.build.date.utc", "0"), "0");
  EXPECT_EQ(property_set("k", "v"), -1);
}

}  // namespace
