/*
 * Drives the zkernel host layer through its public calls and checks that files, devices and
 * reboots stay inside a temporary directory. Each test builds a TempRoot, hands it to use_root,
 * makes its calls, then compares return values, errno and the records left under that root. The
 * root and the fault list travel through environment variables, which are shared by the whole
 * process and outlive a test, so use_root has to run before the first zkernel call of every case.
 */
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "zorvi/kernel.h"
#include "zorvi/kernel_host.h"
#include "zorvi/testkit.h"

using zorvi_test::TempRoot;

namespace {

// Sets or clears both variables, so that neither a root nor a fault list from an earlier case
// stays in force. The reset comes last, once the new settings are in place.
void use_root(const char* root, const char* faults = nullptr) {
  if (root)
    setenv("ZORVI_ROOT", root, 1);
  else
    unsetenv("ZORVI_ROOT");
  if (faults)
    setenv("ZORVI_KERNEL_FAULTS", faults, 1);
  else
    unsetenv("ZORVI_KERNEL_FAULTS");
  zkernel::host::reset();
}

// A root that cannot be used must refuse everything, never fall back to "/".
struct BadRoot {
  const char* name;
  std::string value;  // "-" for unset; "@file" for a plain file in a temp dir
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const BadRoot& c, std::ostream* os) { *os << c.name; }

class RefusedRoot : public ::testing::TestWithParam<BadRoot> {};

TEST_P(RefusedRoot, EveryCallRefuses) {
  TempRoot scratch;
  scratch.write("plain", "x");
  std::string value = GetParam().value;
  // The real path exists only once scratch is built, so the parameter carries a marker that is
  // replaced here.
  if (value == "@file") value = scratch.path("plain");
  // Unset and empty are separate cases: "-" clears the variable, while "" leaves it set with no
  // text.
  use_root(value == "-" ? nullptr : value.c_str());
  EXPECT_EQ(zkernel::host::root(), "");

  // Cleared first, so that an EPERM seen below must come from the call under test.
  errno = 0;
  EXPECT_EQ(zkernel::open_file("/proc/mounts", "r"), nullptr);
  EXPECT_EQ(errno, EPERM);
  EXPECT_EQ(zkernel::open_file("/proc/sysrq-trigger", "w"), nullptr);
  EXPECT_EQ(zkernel::open_dir("/proc"), nullptr);
  EXPECT_EQ(zkernel::open_device("/dev/zorvi-kb-remap", O_RDWR), -1);
  errno = 0;
  EXPECT_EQ(zkernel::reboot_system(0x01234567), -1);
  EXPECT_EQ(errno, EPERM);
}

// "//." also names the root directory but differs from "/" as text, so a plain string comparison
// would let it through.
INSTANTIATE_TEST_SUITE_P(Roots, RefusedRoot,
                         ::testing::Values(BadRoot{"unset", "-"}, BadRoot{"empty", ""},
                                           BadRoot{"slash", "/"}, BadRoot{"slashes", "//."},
                                           BadRoot{"relative", "tmp"},
                                           BadRoot{"missing", "/nonexistent/zorvi-root"},
                                           BadRoot{"file", "@file"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Paths resolve beneath the root and may not leave it.
struct PathCase {
  const char* name;
  const char* path;
  const char* mode;
  int err;  // 0: opens
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class Resolution : public ::testing::TestWithParam<PathCase> {};

// Two separate roots are used: links planted in the second point into the first, which must be
// neither read nor changed.
TEST_P(Resolution, StaysBeneathRoot) {
  TempRoot outside;
  outside.write("secret", "outside");
  TempRoot root;
  root.write("proc/mounts", "inside");
  root.mkdir("dev/block/by-name/misc");
  ASSERT_EQ(symlink(outside.path().c_str(), root.path("escape").c_str()), 0);
  ASSERT_EQ(symlink(outside.path("secret").c_str(), root.path("proc/link").c_str()), 0);
  // This link stays inside the root, yet the table expects ELOOP for it: a link as the last
  // component is refused wherever it leads.
  ASSERT_EQ(symlink("mounts", root.path("proc/inner").c_str()), 0);
  use_root(root.path().c_str());

  const PathCase& c = GetParam();
  errno = 0;
  FILE* f = zkernel::open_file(c.path, c.mode);
  if (c.err == 0) {
    ASSERT_NE(f, nullptr) << strerror(errno);
    char buf[16] = {};
    // At most 15 of the 16 zeroed bytes are filled, so the text stays terminated for the
    // comparison.
    fread(buf, 1, sizeof buf - 1, f);
    EXPECT_STREQ(buf, "inside");
    fclose(f);
  } else {
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(errno, c.err);
  }
  // Two cases open a link with "w", which would truncate the outside file if the link were
  // followed; a null result alone would not show that.
  EXPECT_EQ(outside.read("secret"), "outside");
}

// ".." is judged by where it ends up: "/proc/../proc/mounts" stays beneath the root and opens,
// while "/../secret" climbs above it and gives EACCES. A link in the middle of a path that leads
// out gives EACCES too, but one at the end gives ELOOP.
INSTANTIATE_TEST_SUITE_P(
    Paths, Resolution,
    ::testing::Values(PathCase{"plain", "/proc/mounts", "r", 0},
                      PathCase{"dotdot_inside", "/proc/../proc/mounts", "r", 0},
                      PathCase{"dotdot_out", "/../secret", "r", EACCES},
                      PathCase{"dir_symlink_out", "/escape/secret", "w", EACCES},
                      PathCase{"file_symlink_out", "/proc/link", "w", ELOOP},
                      PathCase{"file_symlink_in", "/proc/inner", "r", ELOOP},
                      PathCase{"directory", "/dev/block/by-name/misc", "rb", EISDIR},
                      PathCase{"root_itself", "/", "r", EACCES},
                      PathCase{"relative", "proc/mounts", "r", EINVAL},
                      PathCase{"missing_dir", "/dev/block/by-name/none/x", "wb", ENOENT},
                      PathCase{"bad_mode", "/proc/mounts", "x", EINVAL}),
    [](const auto& info) { return std::string(info.param.name); });

// A fault fails only the call it names, with EIO.
TEST(Faults, NthCallOnly) {
  // A fault is an operation name, optionally with "#" and the call it hits, and commas join
  // several. "close#2" fails round 2 only, "fsync" without a number fails all three rounds, and
  // "flush#1,flush#3" spares round 2.
  struct Case {
    const char* faults;
    const char* op;
    std::vector<bool> fails;  // per round
  } cases[] = {
      {"close#2", "close", {false, true, false}},
      {"fsync", "fsync", {true, true, true}},
      {"flush#1,flush#3", "flush", {true, false, true}},
      {"write#3", "write", {false, false, true}},
      {"open#2", "open", {false, true, false}},
      {"read", "read", {true, true, true}},
      {"", "close", {false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faults);
    TempRoot root;
    root.mkdir("data");
    // Call counts start afresh here for each case; otherwise the opens made by earlier cases would
    // use up "open#2".
    use_root(root.path().c_str(), c.faults);
    std::string op = c.op;
    for (size_t round = 0; round < c.fails.size(); ++round) {
      bool failed = false;
      // Reading the byte back needs a stream open for both directions, hence "w+" for that
      // operation.
      FILE* f = zkernel::open_file("/data/f", op == "read" ? "w+" : "w");
      if (!f) {
        EXPECT_EQ(errno, EIO);
        failed = true;
      } else {
        char byte = 'a';
        size_t n = zkernel::write_file(&byte, 1, 1, f);
        if (op == "write") failed = n != 1;
        if (op == "flush") failed = zkernel::flush_file(f) != 0;
        if (op == "fsync") failed = zkernel::sync_file(f) != 0;
        if (op == "read") {
          // C requires repositioning between a write and a read on the same stream, and this also
          // brings the position back to the byte just written.
          rewind(f);
          failed = zkernel::read_file(&byte, 1, 1, f) != 1;
        }
        // Closed in every round, whatever failed before, but the result counts only when close is
        // the operation under test.
        int rc = zkernel::close_file(f);
        if (op == "close") failed = rc != 0;
      }
      EXPECT_EQ(failed, c.fails[round]) << "round " << round + 1;
    }
  }
}

// The second read still reports success, but its first byte comes back inverted: 'A' is 0x41 and
// turns into 0xbe, while 'B' is untouched. The cast to char matters where char is signed, as the
// int 190 would not equal the stored -66.
TEST(Faults, CorruptFlipsWhatIsRead) {
  TempRoot root;
  root.write("data/f", "AB");
  use_root(root.path().c_str(), "corrupt#2");
  char buf[2];
  for (int round = 1; round <= 2; ++round) {
    FILE* f = zkernel::open_file("/data/f", "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(zkernel::read_file(buf, 2, 1, f), 1u);
    zkernel::close_file(f);
    EXPECT_EQ(buf[0], round == 2 ? char('A' ^ 0xff) : 'A');
    EXPECT_EQ(buf[1], 'B');
  }
}

// The expected list holds the calls in order, without the two messages that the level filter
// drops. Level 6 passes once the level is 7, and level 8 still does not.
TEST(Records, ActionsAreLoggedNotPerformed) {
  TempRoot root;
  use_root(root.path().c_str());
  zkernel::sync_filesystems();
  zkernel::sleep_ms(10000);
  zkernel::klog_init();
  zkernel::klog_write(6, "hidden %d\n", 1);  // above the default level 3
  zkernel::klog_set_level(7);
  zkernel::klog_write(6, "shown %d\n", 2);
  zkernel::klog_write(8, "too verbose");
  EXPECT_EQ(zkernel::reboot_system(0x01234567), 0);
  EXPECT_EQ(zkernel::reboot_system(0x4321FEDC), 0);
  // Records are normalised: the message loses its newline, and the reboot command is printed as
  // eight lower-case hex digits.
  std::vector<std::string> want{"sync",        "sleep 10000",       "klog_init",
                                "klog_level 7", "kmsg <6>shown 2",   "reboot 0x01234567",
                                "reboot 0x4321fedc"};
  EXPECT_EQ(root.events(), want);
}

// A failed reboot leaves no record, so the event log can be read as the list of actions that were
// accepted.
TEST(Records, RebootFault) {
  TempRoot root;
  use_root(root.path().c_str(), "reboot");
  EXPECT_EQ(zkernel::reboot_system(0x01234567), -1);
  EXPECT_TRUE(root.events().empty());
}

// The IR remap driver's fake.
TEST(IrRemapFake, ScriptFaultsAndRecords) {
  constexpr unsigned long kReq = 0x80044D01, kSet = 0x40044D02;
  struct Case {
    const char* name;
    // The content of the device node is the fake's script: "req_map 4" makes the request report 4,
    // and an empty script reports 0.
    const char* script;  // nullptr: no device node
    const char* faults;
    int open_errno;
    int req_rc, req_value;
    std::vector<int> set_rcs;
  } cases[] = {
      {"absent", nullptr, "", ENOENT, 0, 0, {}},
      {"default_count", "", "", 0, 0, 0, {0}},
      {"count", "req_map 4\n", "", 0, 0, 4, {0, 0, 0}},
      {"req_fails", "req_map 4", "req_map", 0, -1, -1, {0}},
      {"second_set_fails", "req_map 2", "set_map#2", 0, 0, 2, {0, -1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempRoot root;
    root.mkdir("dev");
    if (c.script) root.write("dev/zorvi-kb-remap", c.script);
    use_root(root.path().c_str(), c.faults);
    errno = 0;
    int fd = zkernel::open_device("/dev/zorvi-kb-remap", O_RDWR);
    if (c.open_errno) {
      EXPECT_EQ(fd, -1);
      EXPECT_EQ(errno, c.open_errno);
      // Without a descriptor the remaining checks have nothing to act on.
      continue;
    }
    ASSERT_GE(fd, 0);
    // Starts at -1 so that the "req_fails" case can show that a failed request leaves the caller's
    // value alone.
    int count = -1;
    EXPECT_EQ(zkernel::device_ioctl(fd, kReq, &count), c.req_rc);
    EXPECT_EQ(count, c.req_value);
    std::string tables;
    for (size_t i = 0; i < c.set_rcs.size(); ++i) {
      unsigned char table[1032];
      // Each table is filled with its own round number, so lost or reordered tables show up in the
      // comparison.
      memset(table, int(i + 1), sizeof table);
      // Appended before the call and whatever its result: in "second_set_fails" the record is
      // expected to hold all three tables, including the refused one.
      tables.append(reinterpret_cast<char*>(table), sizeof table);
      EXPECT_EQ(zkernel::device_ioctl(fd, kSet, table), c.set_rcs[i]) << "SET_MAP " << i + 1;
    }
    EXPECT_EQ(zkernel::device_ioctl(fd, 0x1234, &count), -1);
    EXPECT_EQ(errno, ENOTTY);
    EXPECT_EQ(zkernel::close_device(fd), 0);
    EXPECT_EQ(root.read("record/set_map"), tables);
    // The closed descriptor must be forgotten by the fake, so the same request now gives EBADF.
    EXPECT_EQ(zkernel::device_ioctl(fd, kReq, &count), -1);
    EXPECT_EQ(errno, EBADF);
  }
}

}  // namespace
