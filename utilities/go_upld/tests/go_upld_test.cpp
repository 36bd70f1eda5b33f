/*
 * Tests the record writer and the reboot sequence in two ways: the built program runs as a child
 * process under a temporary root, and the routines are called directly in this process. ZORVI_ROOT
 * names the temporary root, and ZORVI_KERNEL_FAULTS selects the calls that fail. Both ways compare
 * the files left under the root and the recorded events, whose order shows that the record is
 * written and verified before the reboot.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "go_upld.h"
#include "zorvi/kernel_host.h"
#include "zorvi/testkit.h"

using zorvi_test::TempRoot;
using Lines = std::vector<std::string>;

namespace {

// Stands for a missing mounts file, because an empty string is itself a valid table without lines.
const std::string kNone = "<none>";
// Printed before the device is opened, so it is expected whenever the command is accepted, even if
// the open then fails.
const std::string kOpenLine = "E: the open device is /dev/block/by-name/misc\n";
const std::string kRo = "/dev/block/mmcblk0p2 /system ext4 ro,relatime 0 0\n";
const std::string kRw = "/dev/block/mmcblk0p5 /data ext4 rw,nosuid,nodev 0 0\n";

// The string starts as 1088 NULs and replace overwrites as many as the command has characters, so
// the length stays the same. Comparing against it checks the padding and the reserved bytes too.
std::string misc_record(const std::string& command) {
  std::string r(BOOTLOADER_MESSAGE_SIZE, '\0');
  r.replace(0, command.size(), command);
  return r;
}

size_t count(const Lines& lines, const std::string& line) {
  return size_t(std::count(lines.begin(), lines.end(), line));
}

// The last four events of a restart. Callers here pass flags 0, which is why that number is fixed
// in the text.
Lines reboot_tail(const char* name) {
  return {"klog_init", "klog_level 7",
          std::string("kmsg <6>android_reboot cmd = ") + name + " flags = 0", "reboot 0x01234567"};
}

// The program as it runs, under a temporary root.
struct ProgramCase {
  const char* name;
  bool misc;            // dev/block/by-name/ exists
  std::string mounts;   // proc/mounts; kNone: no file (proc/ still exists)
  // Names the call that is to fail, such as "write"; a suffix picks one occurrence, so "close#2"
  // is the close after the read-back.
  const char* faults;
  int status;
  std::string err;      // exact standard error
  size_t mount_checks;  // opens of /proc/mounts
};

void PrintTo(const ProgramCase& c, std::ostream* os) { *os << c.name; }

class Program : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(Program, Runs) {
  const ProgramCase& c = GetParam();
  TempRoot root;
  root.mkdir("proc");
  if (c.misc) root.mkdir("dev/block/by-name");
  if (c.mounts != kNone) root.write("proc/mounts", c.mounts);
  auto r = zorvi_test::run(GO_UPLD_BIN, {}, {{"ZORVI_ROOT", root.path()}, {"ZORVI_KERNEL_FAULTS", c.faults}});
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.err, c.err);
  Lines ev = root.events();
  EXPECT_EQ(count(ev, "open /proc/mounts r"), c.mount_checks);
  // A failed write must end the program before its first sync, so neither a sync nor a reboot may
  // be recorded.
  if (c.status != 0) {
    EXPECT_EQ(r.out, "go_upld err!\n");
    EXPECT_EQ(count(ev, "reboot 0x01234567"), 0u);
    EXPECT_EQ(count(ev, "sync"), 0u);
    return;
  }
  EXPECT_EQ(r.out, "go_upld ok!\n");
  EXPECT_EQ(root.read("dev/block/by-name/misc"), misc_record("upld"));
  EXPECT_EQ(root.read("proc/sysrq-trigger"), "u");
  // The first sync and the 10-second sleep come from go_upld_main, the second sync from
  // android_reboot.
  Lines head{"open /dev/block/by-name/misc wb", "fsync", "open /dev/block/by-name/misc rb",
             "sync", "sleep 10000", "sync", "open /proc/sysrq-trigger w"};
  // Fatal on failure, because the iterator arithmetic below would leave a shorter vector.
  ASSERT_GE(ev.size(), head.size() + 4);
  EXPECT_EQ(Lines(ev.begin(), ev.begin() + long(head.size())), head);
  EXPECT_EQ(Lines(ev.end() - 4, ev.end()), reboot_tail("ANDROID_RB_RESTART"));
  // 100 ms between checks, none after the last.
  EXPECT_EQ(count(ev, "sleep 100"), c.mount_checks - 1);
  // Seven head events, one open for each check, one sleep between checks and four tail events: 7 +
  // 2 * 1 - 1 + 4 = 12 for one check, and 112 for 51. Any additional event breaks the sum.
  EXPECT_EQ(ev.size(), head.size() + 2 * c.mount_checks - 1 + 4);
}

const std::string kIoError = "(Input/output error)\n";

// In "readback_differs" only the open line is expected, since a mismatch returns -1 without a
// message. The writable tmpfs in "mounts_readonly" does not count as a block device, so one check
// is enough. In "malformed_middle_line" the four-field line must be skipped and the writable mount
// after it found, which uses up all 51 checks.
INSTANTIATE_TEST_SUITE_P(
    Table, Program,
    ::testing::Values(
        ProgramCase{"no_misc_partition", false, kRo, "", 255,
                    kOpenLine + "E:Can't open /dev/block/by-name/misc\n(No such file or directory)\n", 0},
        ProgramCase{"readback_differs", true, kRo, "corrupt", 255, kOpenLine, 0},
        ProgramCase{"write_fails", true, kRo, "write", 255,
                    kOpenLine + "E:Failed writing /dev/block/by-name/misc\n" + kIoError, 0},
        ProgramCase{"flush_fails", true, kRo, "flush", 255,
                    kOpenLine + "E:Failed flushing /dev/block/by-name/misc\n" + kIoError, 0},
        ProgramCase{"fsync_fails", true, kRo, "fsync", 255,
                    kOpenLine + "E:Failed syncing /dev/block/by-name/misc\n" + kIoError, 0},
        ProgramCase{"close_after_write_fails", true, kRo, "close#1", 255,
                    kOpenLine + "E:Failed closing /dev/block/by-name/misc\n" + kIoError, 0},
        ProgramCase{"reopen_fails", true, kRo, "open#2", 255,
                    kOpenLine + "E:Can't open /dev/block/by-name/misc\n" + kIoError, 0},
        ProgramCase{"read_fails", true, kRo, "read", 255,
                    kOpenLine + "E:Failed reading /dev/block/by-name/misc\n" + kIoError, 0},
        ProgramCase{"close_after_read_fails", true, kRo, "close#2", 255,
                    kOpenLine + "E:Failed closing /dev/block/by-name/misc\n" + kIoError, 0},
        ProgramCase{"mounts_readonly", true, kRo + "tmpfs /dev tmpfs rw,nosuid 0 0\n", "", 0,
                    kOpenLine, 1},
        ProgramCase{"malformed_middle_line", true, kRo + "/dev/block/x /y ext4\n" + kRw, "",
                    0, kOpenLine, 51},
        ProgramCase{"no_mounts_file", true, kNone, "", 0, kOpenLine, 1},
        ProgramCase{"mounts_stay_writable", true, kRw + kRo, "", 0, kOpenLine, 51}),
    [](const auto& info) { return std::string(info.param.name); });

// The program needs ZORVI_ROOT here: without it the open is refused with "Operation not
// permitted", and "/" as the root must end in status 255 as well.
TEST(ProgramSafety, NoRootRefusesAndRecordsNothing) {
  TempRoot root;
  root.mkdir("dev/block/by-name");
  auto r = zorvi_test::run(GO_UPLD_BIN, {}, {});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, "go_upld err!\n");
  EXPECT_NE(r.err.find("E:Can't open /dev/block/by-name/misc\n(Operation not permitted)\n"),
            std::string::npos)
      << r.err;
  r = zorvi_test::run(GO_UPLD_BIN, {}, {{"ZORVI_ROOT", "/"}});
  EXPECT_EQ(r.status, 255);
}

// Sanitized programs cannot be linked statically: a sanitizer build has no such test.
#ifndef ZORVI_SANITIZED
TEST(ProgramSafety, StaticallyLinked) {
  // The error text must stay empty as well, so that a check that could not be made does not pass
  // for a "no".
  std::string error;
  EXPECT_FALSE(zorvi_test::has_program_interpreter(GO_UPLD_BIN, &error));
  EXPECT_EQ(error, "");
  // The check itself: this test program is dynamically linked.
  EXPECT_TRUE(zorvi_test::has_program_interpreter("/proc/self/exe", &error));
}
#endif

// The routines in process, under a temporary root.
class Routines : public ::testing::Test {
 protected:
  // The directories must exist beforehand, because opening a file for writing creates the file but
  // not its parents. The environment belongs to the whole process, so it is set again for each
  // test and a leftover fault list is removed.
  void SetUp() override {
    root_.mkdir("dev/block/by-name");
    root_.mkdir("proc");
    setenv("ZORVI_ROOT", root_.path().c_str(), 1);
    unsetenv("ZORVI_KERNEL_FAULTS");
    zkernel::host::reset();
  }
  TempRoot root_;
};

TEST_F(Routines, CommandField) {
  // The two digit strings sit on either side of the limit: 31 characters are stored, 32 are
  // refused. "recovery2" shows that the translation to "boot-recovery" needs the whole word to
  // match.
  struct {
    const char* command;
    int rc;
    std::string stored;  // misc contents; "" when nothing may be written
    std::string err;
  } cases[] = {
      {"upld", 0, misc_record("upld"), kOpenLine},
      {"recovery", 0, misc_record("boot-recovery"), kOpenLine},
      {"recovery2", 0, misc_record("recovery2"), kOpenLine},
      {"", 0, misc_record(""), kOpenLine},
      {"0123456789012345678901234567890", 0, misc_record("0123456789012345678901234567890"), kOpenLine},
      {"01234567890123456789012345678901", -1, "", "E:Boot-loader command too long (32 characters)\n"},
      {nullptr, -1, "", "E:No boot-loader command\n"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.command ? c.command : "(null)");
    // Emptied before each case, so a refused command reads back as "" and a record from the case
    // before cannot pass for a new one.
    root_.write("dev/block/by-name/misc", "");
    testing::internal::CaptureStderr();
    EXPECT_EQ(write_bootloader_message(c.command), c.rc);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
    EXPECT_EQ(root_.read("dev/block/by-name/misc"), c.stored);
  }
}

TEST_F(Routines, LongCommandDoesNotOverflow) {
  std::string big(5000, 'x');
  testing::internal::CaptureStderr();
  EXPECT_EQ(write_bootloader_message(big.c_str()), -1);
  testing::internal::GetCapturedStderr();
  // The fixture makes only the directory, so a missing file proves that the refusal came before
  // the device was opened for writing.
  EXPECT_FALSE(root_.exists("dev/block/by-name/misc"));
}

// Covers which lines count as a writable block device: six fields must parse, the device must
// begin with "/dev/block", and "rw" may stand anywhere in the options. The line with 3000 digits
// must be read as one line, so that the writable mount after it is still seen, and a last line
// without a newline counts too.
TEST_F(Routines, MountsTable) {
  struct {
    const char* name;
    std::string mounts;
    bool readonly;
  } cases[] = {
      {"no_file", kNone, true},
      {"empty", "", true},
      {"block_ro", "/dev/block/sda1 / ext4 ro 0 0\n", true},
      {"block_rw", "/dev/block/sda1 / ext4 rw 0 0\n", false},
      {"rw_inside_options", "/dev/block/sda1 / ext4 ro,errors=remount-rw 0 0\n", false},
      {"rw_not_block", "/dev/root / ext4 rw 0 0\nproc /proc proc rw 0 0\n", true},
      {"rw_five_fields", "/dev/block/sda1 / ext4 rw 0\n", true},
      {"rw_after_malformed", "/dev/block/sda1 / ext4 ro 0 0\nbad line\n/dev/block/sdb /d vfat rw 0 0\n",
       false},
      {"rw_last_without_newline", "/dev/block/sda1 / ext4 ro 0 0\n/dev/block/sdb /d vfat rw 0 0", false},
      {"long_line_then_rw",
       "/dev/block/sda1 / ext4 ro " + std::string(3000, '1') + " 0\n/dev/block/sdb /d vfat rw 0 0\n",
       false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one root, so the missing-file case has to delete the table that the case
    // before it left behind.
    if (c.mounts != kNone)
      root_.write("proc/mounts", c.mounts);
    else
      unlink(root_.path("proc/mounts").c_str());
    EXPECT_EQ(block_mounts_readonly(), c.readonly);
  }
}

TEST_F(Routines, RebootCommands) {
  // For RESTART2 the read-back open stands directly before the reboot, so the record was verified
  // by then. An unknown command gets as far as the log setup, but its last event is the log level
  // and not a reboot.
  struct {
    const char* name;
    unsigned command;
    const char* argument;
    int rc;
    Lines tail;        // last events; empty: nothing may happen at all
    std::string misc;  // "" when untouched
  } cases[] = {
      {"restart", ANDROID_RB_RESTART, nullptr, 0, reboot_tail("ANDROID_RB_RESTART"), ""},
      {"poweroff", ANDROID_RB_POWEROFF, nullptr, 0,
       {"kmsg <6>android_reboot cmd = ANDROID_RB_POWEROFF flags = 0", "reboot 0x4321fedc"}, ""},
      {"restart2_recovery", ANDROID_RB_RESTART2, "recovery", 0,
       {"open /dev/block/by-name/misc rb", "reboot 0x01234567"}, misc_record("boot-recovery")},
      {"restart2_too_long", ANDROID_RB_RESTART2, "recovery-with-a-very-long-argument", -1, {}, ""},
      {"restart2_null", ANDROID_RB_RESTART2, nullptr, -1, {}, ""},
      {"unknown", 0xDEAD0004u, nullptr, -1, {"klog_init", "klog_level 7"}, ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Events accumulate in one file, and the record would outlive its case, so both are removed
    // before each command.
    unlink(root_.path("record/events").c_str());
    unlink(root_.path("dev/block/by-name/misc").c_str());
    // A read-only table ends the polling at the first check and keeps the cases fast.
    root_.write("proc/mounts", kRo);
    testing::internal::CaptureStderr();
    EXPECT_EQ(android_reboot(c.command, 0, c.argument), c.rc);
    testing::internal::GetCapturedStderr();
    Lines ev = root_.events();
    // A refused RESTART2 argument must leave no event at all, not even the sync with which every
    // other command begins.
    if (c.tail.empty()) {
      EXPECT_EQ(ev, Lines{});
    } else {
      ASSERT_GE(ev.size(), c.tail.size());
      EXPECT_EQ(Lines(ev.end() - long(c.tail.size()), ev.end()), c.tail);
      EXPECT_EQ(ev.front(), "sync");
    }
    EXPECT_EQ(root_.exists("dev/block/by-name/misc") ? root_.read("dev/block/by-name/misc") : "", c.misc);
  }
}

}  // namespace
