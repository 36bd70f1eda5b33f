/*
 * Runs the built program as a separate process and checks its exit status and its exact output. A
 * table drives the main test: each row becomes a temporary property file and an argument list. Two
 * further tests cover static linking and a run without a property file.
 */
#include <gtest/gtest.h>
#include <limits.h>

#include <string>
#include <vector>

#include "buildgate.h"
#include "zorvi/testkit.h"

namespace {

// A marker recognised by its address and not its text, so rows must use this very array.
const char kNoProperty[] = "<none>";

struct Case {
  const char* name;
  std::vector<std::string> args;
  const char* property;  // ro.build.date.utc; kNoProperty: not set
  int status;
  std::string out;  // exact standard output
};

// GoogleTest calls this to print a parameter, so a failure shows the row's name.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The program prints both times before it decides, so refused rows expect this line too.
std::string line(long current, long next) {
  char buf[128];
  snprintf(buf, sizeof buf, "current build time: [%ld]  new build time: [%ld]\n", current, next);
  return buf;
}

// The width of long depends on the platform, so the text is made from LONG_MAX.
const std::string kLongMax = std::to_string(LONG_MAX);

class Program : public ::testing::TestWithParam<Case> {};

TEST_P(Program, Runs) {
  const Case& c = GetParam();
  zorvi_test::TempRoot root;
  std::string props = "ro.product.model=box\n";
  // Compares pointers on purpose; see kNoProperty.
  if (c.property != kNoProperty) props += std::string("ro.build.date.utc=") + c.property + "\n";
  root.write("build.prop", props);
  // The environment variable points the program at the temporary file instead of the system's
  // properties.
  auto r = zorvi_test::run(BUILDGATE_BIN, c.args, {{"ZORVI_PROPERTY_FILE", root.path("build.prop")}});
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.out, c.out);
  // The usage text is expected with status 2 alone; a refusal leaves standard error empty.
  EXPECT_EQ(r.err, c.status == 2 ? std::string("usage: ") + BUILDGATE_BIN + " <timestamp>\n" : "");
}

// Rows with bad text still show the number strtol found: "123abc" prints 123 and an overflow
// prints LONG_MAX. The row names become test names, so they must be unique and use letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, Program,
    ::testing::Values(
        Case{"no_argument", {}, "1400000000", 2, ""},
        Case{"two_arguments", {"1400000000", "1"}, "1400000000", 2, ""},
        Case{"empty", {""}, "1400000000", 1, line(1400000000, 0)},
        Case{"digits_then_letters", {"123abc"}, "100", 1, line(100, 123)},
        Case{"equal", {"1400000000"}, "1400000000", 0, line(1400000000, 1400000000)},
        Case{"older", {"1399999999"}, "1400000000", 1, line(1400000000, 1399999999)},
        Case{"newer", {"1400000001"}, "1400000000", 0, line(1400000000, 1400000001)},
        Case{"no_property", {"1400000000"}, kNoProperty, 1, line(0, 1400000000)},
        Case{"property_zero", {"1400000000"}, "0", 1, line(0, 1400000000)},
        Case{"property_negative", {"1400000000"}, "-5", 1, line(-5, 1400000000)},
        Case{"overflow", {"99999999999999999999"}, "1400000000", 1, line(1400000000, LONG_MAX)},
        Case{"largest", {kLongMax}, "1400000000", 0, line(1400000000, LONG_MAX)},
        Case{"leading_blank", {" 1400000001"}, "1400000000", 1, line(1400000000, 1400000001)},
        Case{"leading_tab", {"\t1400000001"}, "1400000000", 1, line(1400000000, 1400000001)},
        Case{"plus_sign", {"+1400000001"}, "1400000000", 1, line(1400000000, 1400000001)},
        Case{"minus_sign", {"-1"}, "1400000000", 1, line(1400000000, -1)},
        Case{"trailing_blank", {"1400000001 "}, "1400000000", 1, line(1400000000, 1400000001)},
        Case{"leading_zeros", {"01400000001"}, "1400000000", 0, line(1400000000, 1400000001)}),
    [](const auto& info) { return std::string(info.param.name); });

// Sanitized programs cannot be linked statically: a sanitizer build has no such test.
#ifndef ZORVI_SANITIZED
TEST(Program, StaticallyLinked) {
  std::string error;
  // A dynamically linked ELF program names an interpreter that loads its libraries; a static one
  // has none.
  EXPECT_FALSE(zorvi_test::has_program_interpreter(BUILDGATE_BIN, &error));
  EXPECT_EQ(error, "");
}
#endif

// With no property file given, the current time falls back to 0, and the update is refused.
TEST(Program, NoPropertyStore) {
  auto r = zorvi_test::run(BUILDGATE_BIN, {"1400000000"}, {});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, line(0, 1400000000));
}

}  // namespace
