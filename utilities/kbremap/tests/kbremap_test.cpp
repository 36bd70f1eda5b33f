/*
 * Tests the key-layout parser, the file-name check and the table builder in process, and then the
 * whole program against a fake driver under a temporary root. The text in the device file sets how
 * many tables the fake driver reports, and the tables it is sent are recorded as raw bytes. The
 * program tests turn those bytes back into mapping_table values and compare them with maps worked
 * out by hand from the small layouts below.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "kbremap.h"
#include "zorvi/kernel_host.h"
#include "zorvi/testkit.h"

using zorvi_test::TempRoot;

namespace {

using Keys = std::map<int, std::string>;  // scan code -> label

// Turns a table into a map of its filled entries and checks that each one holds its own index as
// its code. Entry 0 needs separate care: its code is 0 whether it is filled or not, so only the
// label can tell. It is taken in by the loop and dropped afterwards if it carries the empty label.
Keys loaded(const key_table_entry* table, const char* empty_label) {
  Keys keys;
  for (int i = 0; i < KEY_TABLE_SIZE; ++i) {
    if (table[i].code == 0 && i != 0 && strcmp(table[i].label, empty_label) == 0) continue;
    EXPECT_EQ(table[i].code, i) << "entry " << i;
    keys[i] = table[i].label;
  }
  if (keys.count(0) && keys[0] == empty_label) keys.erase(0);
  return keys;
}

// Builds a customer table the way the program does, from zeroed memory, so unused entries have
// empty labels. The labels must be shorter than KEY_LABEL_MAX, since strcpy does not check.
void fill(key_table_entry* table, const Keys& keys) {
  memset(table, 0, sizeof(key_table_entry) * KEY_TABLE_SIZE);
  for (auto& k : keys) {
    table[k.first].code = k.first;
    strcpy(table[k.first].label, k.second.c_str());
  }
}

class InRoot : public ::testing::Test {
 protected:
  // The environment outlives a test, so the root is set again and a leftover fault list removed
  // before each one.
  void SetUp() override {
    setenv("ZORVI_ROOT", root_.path().c_str(), 1);
    unsetenv("ZORVI_KERNEL_FAULTS");
    zkernel::host::reset();
  }
  TempRoot root_;
};

TEST(Identity, FileNames) {
  // 0 is a valid identity, as "customer_ir_0000.kl" shows, which is why a refusal is -1. In
  // "customer_ir_1a2.kl" the dot stands where the fourth digit should be; in
  // "customer_ir_1a2b5.kl" four digits pass but the rest is "5.kl". "0x1a" has four characters,
  // but x is no hexadecimal digit.
  struct {
    const char* name;
    int identity;
  } cases[] = {
      {"customer_ir_1a2b.kl", 0x1A2B}, {"customer_ir_1A2B.kl", 0x1A2B},
      {"customer_ir_ffff.kl", 0xFFFF}, {"customer_ir_0000.kl", 0},
      {"customer_ir_1a2.kl", -1},      {"customer_ir_1a2b5.kl", -1},
      {"customer_ir_0x1a.kl", -1},     {"customer_ir_+1a2.kl", -1},
      {"customer_ir_-1a2.kl", -1},     {"customer_ir_ 1a2.kl", -1},
      {"customer_ir_1g2b.kl", -1},     {"customer_ir_1a2b.kl.bak", -1},
      {"customer_ir_1a2b.klx", -1},    {"customer_ir_1a2b", -1},
      {"customer_ir_1a2b.KL", -1},     {"Customer_ir_1a2b.kl", -1},
      {"xcustomer_ir_1a2b.kl", -1},    {"zorvi-ir.kl", -1},
      {"customer_ir_", -1},            {"", -1},
  };
  for (auto& c : cases) EXPECT_EQ(identity_from_filename(c.name), c.identity) << c.name;
}

TEST_F(InRoot, Parser) {
  // 4294967297 is 2^32 + 1 and would become key 1 if it were cut to 32 bits, so the range case
  // catches such a cut. Labels of 32 and 40 characters drop their line while 31 characters fit.
  // With the 40-character keyword, 31 characters are read and the number then fails on the next k.
  // Text after the label is ignored.
  struct {
    const char* name;
    std::string text;
    Keys keys;
  } cases[] = {
      {"plain", "key 116 POWER\nkey 28 DPAD_CENTER\n", {{116, "POWER"}, {28, "DPAD_CENTER"}}},
      {"comments", "# key 1 A\n   # key 2 B\n\t# key 3 C\nkey 4 D # trailing\n", {{4, "D"}}},
      {"indentation", "   key 5 E\n\t\tkey 6 F\n \t key 7 G\n", {{5, "E"}, {6, "F"}, {7, "G"}}},
      {"flags_after_label", "key 116 POWER WAKE\n", {{116, "POWER"}}},
      {"range", "key 256 A\nkey -1 B\nkey 255 C\nkey 0 D\nkey 4294967297 E\nkey 99999999999999999999 F\n",
       {{255, "C"}, {0, "D"}}},
      {"label_lengths",
       "key 1 " + std::string(40, 'L') + "\nkey 2 " + std::string(32, 'M') + "\nkey 3 " +
           std::string(31, 'N') + "\n",
       {{3, std::string(31, 'N')}}},
      {"long_keyword", std::string(40, 'k') + " 9 X\n", {}},
      {"wrong_keyword", "keys 1 A\nKEY 2 B\naxis 3 C\nkey usage 0x0c0067 D\nled 4 E\n", {}},
      {"too_few_fields", "key 1\nkey\nkey X Y\n\n", {}},
      {"later_line_wins", "key 9 A\nkey 9 B\n", {{9, "B"}}},
      {"no_final_newline", "key 12 LAST", {{12, "LAST"}}},
      {"empty", "", {}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    root_.write("layout.kl", c.text);
    // Guards on both sides catch a write outside the table.
    static struct {
      key_table_entry before, table[KEY_TABLE_SIZE], after;
    } t;
    memset(&t, 0x5A, sizeof t);
    // Runs after the pattern fill, so the guards watch the reset as well as the parser.
    reset_key_table(t.table);
    EXPECT_EQ(load_key_layout("/layout.kl", t.table), 0);
    EXPECT_EQ(loaded(t.table, "!RESERVE"), c.keys);
    key_table_entry guard;
    memset(&guard, 0x5A, sizeof guard);
    EXPECT_EQ(memcmp(&t.before, &guard, sizeof guard), 0);
    EXPECT_EQ(memcmp(&t.after, &guard, sizeof guard), 0);
  }
}

TEST_F(InRoot, ParserMissingFile) {
  key_table_entry table[KEY_TABLE_SIZE];
  memset(table, 0, sizeof table);
  testing::internal::CaptureStderr();
  EXPECT_EQ(load_key_layout("/none.kl", table), -1);
  // The message shows the path as the caller gave it, without the temporary root.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "open '/none.kl' fail, No such file or directory\n");
}

TEST(Reset, ReservedEverywhere) {
  key_table_entry table[KEY_TABLE_SIZE];
  // Filled with a non-zero pattern, so that the expected values can only come from the reset.
  memset(table, 0x55, sizeof table);
  reset_key_table(table);
  for (auto& e : table) {
    EXPECT_EQ(e.code, 0);
    EXPECT_STREQ(e.label, "!RESERVE");
  }
}

TEST(Mapping, Table) {
  // In "first_power_counts" default 116 comes first and takes 50, the lower customer code, so
  // power_code is 50 and 117 gets 60. In "scan_code_0_never_mapped" the default "OK" sits at code
  // 0, which marks an empty entry, so customer 40 stays unmapped. A customer label "!RESERVE"
  // finds no partner either, because the default entries that carry it have code 0.
  struct {
    const char* name;
    Keys def, customer;
    std::map<int, uint32_t> keys;  // customer code -> default code; all others 0
    uint32_t power;
  } cases[] = {
      {"by_label", {{116, "POWER"}, {28, "OK"}}, {{8, "OK"}, {9, "POWER"}, {10, "EXTRA"}},
       {{8, 28}, {9, 116}}, 9},
      {"duplicate_labels_in_order", {{5, "OK"}, {7, "OK"}, {9, "OK"}}, {{30, "OK"}, {20, "OK"}},
       {{20, 5}, {30, 7}}, 0},
      {"scan_code_0_never_mapped", {{0, "OK"}, {3, "UP"}}, {{40, "OK"}, {41, "UP"}}, {{41, 3}}, 0},
      {"first_power_counts", {{116, "POWER"}, {117, "POWER"}}, {{60, "POWER"}, {50, "POWER"}},
       {{50, 116}, {60, 117}}, 50},
      {"no_power", {{116, "POWER"}, {3, "UP"}}, {{4, "UP"}}, {{4, 3}}, 0},
      {"default_without_match", {{3, "UP"}, {4, "DOWN"}}, {{4, "DOWN"}}, {{4, 4}}, 0},
      {"reserved_label_unmatched", {{3, "UP"}}, {{7, "!RESERVE"}, {8, "UP"}}, {{8, 3}}, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    key_table_entry def[KEY_TABLE_SIZE], customer[KEY_TABLE_SIZE];
    // The default table starts from the reset and not from zeroes, as in the program, so its
    // unused entries carry "!RESERVE".
    reset_key_table(def);
    for (auto& k : c.def) {
      def[k.first].code = k.first;
      strcpy(def[k.first].label, k.second.c_str());
    }
    fill(customer, c.customer);
    mapping_table table;
    // The pattern shows that the builder clears the whole table itself, including the identity it
    // leaves to its caller.
    memset(&table, 0xAA, sizeof table);
    build_mapping_table(def, customer, &table);
    EXPECT_EQ(table.identity, 0u);
    EXPECT_EQ(table.power_code, c.power);
    for (int i = 0; i < KEY_TABLE_SIZE; ++i)
      EXPECT_EQ(table.keys[i], c.keys.count(i) ? c.keys.at(i) : 0u) << "key " << i;
  }
}

// The program against a fake driver, under a temporary root.
std::vector<mapping_table> tables_of(const TempRoot& root) {
  // The file holds the tables one after another, 1032 bytes each, so its size gives the number of
  // calls.
  std::string bytes = root.read("record/set_map");
  EXPECT_EQ(bytes.size() % sizeof(mapping_table), 0u);
  std::vector<mapping_table> tables(bytes.size() / sizeof(mapping_table));
  if (!tables.empty()) memcpy(tables.data(), bytes.data(), tables.size() * sizeof(mapping_table));
  return tables;
}

const char kDefault[] = "key 116 POWER\nkey 28 OK\nkey 103 UP\n";
const char kCustomerA[] = "key 1 POWER\nkey 2 OK\n";  // customer_ir_1a2b.kl
const char kCustomerB[] = "key 3 UP\nkey 4 OK\n";     // customer_ir_00c0.kl

struct ProgramCase {
  const char* name;
  // The file's text is the fake driver's answer: "req_map 3" makes it report three tables.
  const char* device;  // nullptr: no device node
  int layouts;         // 0: no key-layout directory; 1: all files; 2: customer files only
  const char* faults;
  int status;
  std::string err;
  // A call that fails is recorded too and counts here.
  size_t set_maps;     // SET_MAP calls
};

void PrintTo(const ProgramCase& c, std::ostream* os) { *os << c.name; }

class Program : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(Program, Runs) {
  const ProgramCase& c = GetParam();
  TempRoot root;
  root.mkdir("dev");
  if (c.device) root.write("dev/zorvi-kb-remap", c.device);
  if (c.layouts) {
    if (c.layouts == 1) root.write("system/usr/keylayout/zorvi-ir.kl", kDefault);
    root.write("system/usr/keylayout/customer_ir_1a2b.kl", kCustomerA);
    root.write("system/usr/keylayout/customer_ir_00c0.kl", kCustomerB);
    // Each of these names is close to a valid one or plainly foreign, and each file holds a usable
    // key line. If one were accepted, an additional table would be sent and the count below would
    // be wrong.
    for (const char* noise : {"customer_ir_1a2.kl", "customer_ir_1a2b.kl.bak", "customer_ir_0x1a.kl",
                              "Generic.kl"})
      root.write(std::string("system/usr/keylayout/") + noise, "key 1 POWER\n");
  }
  std::string log = root.path("log");
  auto r = zorvi_test::run(KBREMAP_BIN, {},
                           {{"ZORVI_ROOT", root.path()}, {"ZORVI_KERNEL_FAULTS", c.faults},
                            {"ZORVI_LOG_FILE", log}});
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.out, "");
  std::vector<mapping_table> tables = tables_of(root);
  // Fatal on failure, because back() and the two indexed comparisons below rely on this count.
  ASSERT_EQ(tables.size(), c.set_maps);
  if (c.status != 0 && c.set_maps > 0) {
    // The walk stopped at the failed table, whichever file came first.
    char want[80];
    // The last recorded table is the one that failed, so its identity must be the one in the
    // message.
    snprintf(want, sizeof want, "ioctl 'KBREMAP_IOC_SET_MAP' error, identity: 0x%04x\n",
             tables.back().identity);
    EXPECT_EQ(r.err, want);
    return;
  }
  EXPECT_EQ(r.err, c.err);
  if (c.status != 0) return;

  // Directory order is not fixed, so the tables are sorted by identity; 0x00C0 then comes before
  // 0x1A2B.
  std::sort(tables.begin(), tables.end(),
            [](const mapping_table& a, const mapping_table& b) { return a.identity < b.identity; });
  mapping_table want[2];
  // memcmp covers all 256 keys, so each one not set below must be exactly 0.
  memset(want, 0, sizeof want);
  // Labels join the layouts: customer 3 is "UP", default 103, and customer 4 is "OK", default 28.
  // This remote has no "POWER", so power_code stays 0. On the other remote, code 1 is "POWER",
  // which gives both keys[1] = 116 and power_code 1.
  want[0].identity = 0x00C0;
  want[0].keys[3] = 103;
  want[0].keys[4] = 28;
  want[1].identity = 0x1A2B;
  want[1].power_code = 1;
  want[1].keys[1] = 116;
  want[1].keys[2] = 28;
  EXPECT_EQ(memcmp(&tables[0], &want[0], sizeof want[0]), 0);
  EXPECT_EQ(memcmp(&tables[1], &want[1], sizeof want[1]), 0);

  std::string lines = zorvi_test::read_file(log);
  EXPECT_EQ(lines.find("D/kbremap: the max mapping_table support by driver: 3\n"), 0u) << lines;
  EXPECT_NE(lines.find("D/kbremap: config filename customer_ir_1a2b.kl\n"), std::string::npos);
  EXPECT_NE(lines.find("D/kbremap: config filename customer_ir_00c0.kl\n"), std::string::npos);
  // One line for the driver's table count and one for each accepted file name.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 3);
  std::vector<std::string> ev = root.events();
  EXPECT_EQ(std::count(ev.begin(), ev.end(), "ioctl /dev/zorvi-kb-remap 0x80044d01 -> 0"), 1);
  EXPECT_EQ(std::count(ev.begin(), ev.end(), "ioctl /dev/zorvi-kb-remap 0x40044d02 -> 0"), 2);
}

// "no_layout_dir" and the missing default file give the same message, because the default layout
// is loaded before the directory is opened. A count of 0 or below is refused before any layout is
// read. For the set_map faults err is left empty, since the test builds that message from the last
// table. "set_map#2" lets the first table through, so two calls are recorded.
INSTANTIATE_TEST_SUITE_P(
    Table, Program,
    ::testing::Values(
        ProgramCase{"loads_every_customer", "req_map 3", 1, "", 0, "", 2},
        ProgramCase{"no_device", nullptr, 1, "", 255, "Open device '/dev/zorvi-kb-remap' error\n", 0},
        ProgramCase{"req_map_fails", "req_map 3", 1, "req_map", 255, "ioctl 'KBREMAP_IOC_REQ_MAP' error\n",
                    0},
        ProgramCase{"driver_too_old", "req_map 0", 1, "", 255,
                    "zorvi ir driver is to old to support multi mode\n ", 0},
        ProgramCase{"driver_negative", "req_map -2", 1, "", 255,
                    "zorvi ir driver is to old to support multi mode\n ", 0},
        ProgramCase{"no_layout_dir", "req_map 3", 0, "", 255,
                    "open '/system/usr/keylayout/zorvi-ir.kl' fail, No such file or directory\n", 0},
        ProgramCase{"no_default_layout_sends_nothing", "req_map 3", 2, "", 255,
                    "open '/system/usr/keylayout/zorvi-ir.kl' fail, No such file or directory\n", 0},
        ProgramCase{"set_map_fails_stops_walk", "req_map 3", 1, "set_map", 255, "", 1},
        ProgramCase{"second_set_map_fails", "req_map 3", 1, "set_map#2", 255, "", 2}),
    [](const auto& info) { return std::string(info.param.name); });

// Sanitized programs cannot be linked statically: a sanitizer build has no such test.
#ifndef ZORVI_SANITIZED
TEST(ProgramSafety, StaticallyLinked) {
  std::string error;
  // A statically linked program names no interpreter. The error text is checked too, so that a
  // failed inspection is not taken for that answer.
  EXPECT_FALSE(zorvi_test::has_program_interpreter(KBREMAP_BIN, &error));
  EXPECT_EQ(error, "");
}
#endif

// Without ZORVI_ROOT the program must stop at its first step, opening the device.
TEST(ProgramSafety, NoRootNoDevice) {
  auto r = zorvi_test::run(KBREMAP_BIN, {}, {});
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.err.find("Open device '/dev/zorvi-kb-remap' error\n"), std::string::npos);
}

// A full-size layout in the usual key-layout format against an operator's remote.
TEST(Program, RealWorldLayouts) {
  TempRoot root;
  root.write("dev/zorvi-kb-remap", "req_map 8\n");
  for (const char* name : {"zorvi-ir.kl", "customer_ir_20df.kl"})
    root.write(std::string("system/usr/keylayout/") + name,
               zorvi_test::read_file(std::string(KBREMAP_DATA) + "/" + name));
  auto r = zorvi_test::run(KBREMAP_BIN, {}, {{"ZORVI_ROOT", root.path()}});
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<mapping_table> tables = tables_of(root);
  // Only the customer file yields a table; the default layout is in the same directory, but its
  // name carries no identity.
  ASSERT_EQ(tables.size(), 1u);
  const mapping_table& t = tables[0];
  EXPECT_EQ(t.identity, 0x20DFu);
  EXPECT_EQ(t.power_code, 8u);
  // Spot checks of single keys. The zeros matter as much as the matches: code 80 is a second
  // "POWER", and code 8 has already claimed the only one on the default remote.
  struct {
    int customer;
    uint32_t def;
  } keys[] = {
      {8, 20},    // POWER
      {80, 0},    // a second POWER: the default remote has only one
      {25, 11},   // 0
      {16, 2},    // 1
      {68, 28},   // DPAD_CENTER, not the out-of-range 352
      {114, 59},  // PROG_RED, not 398
      {10, 104},  // CHANNEL_UP
      {143, 208}, // MEDIA_FAST_FORWARD
      {71, 0},    // SUBTITLE: not on the default remote
      {72, 0},    // AUDIO_TRACK
  };
  for (auto& k : keys) EXPECT_EQ(t.keys[k.customer], k.def) << "customer key " << k.customer;
  // The total catches a lost or additional mapping among the keys not listed above.
  int mapped = 0;
  for (uint32_t k : t.keys) mapped += k != 0;
  EXPECT_EQ(mapped, 35);
}

}  // namespace
