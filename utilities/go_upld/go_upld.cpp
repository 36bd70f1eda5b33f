/*
 * Stores a command in the boot loader's record on the misc partition, checks it by reading it
 * back, and restarts the device. go_upld_main writes the record first and goes on to the reboot
 * only when that returned 0. android_reboot syncs, asks the kernel for a read-only remount, polls
 * the mounts table until no block device is writable or the checks run out, and then makes the
 * reboot call. The writer and the RESTART2 path both pass the command through stored_command, so
 * they accept the same strings.
 */
#include "go_upld.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zorvi/kernel.h"

const char kMiscDevice[] = "/dev/block/by-name/misc";

namespace {

const char kSysrqTrigger[] = "/proc/sysrq-trigger";
const char kMounts[] = "/proc/mounts";
// 51 checks have 50 pauses of 100 ms between them, so the wait ends after about 5 seconds even if
// a mount stays writable.
constexpr int kReadonlyChecks = 51;
constexpr unsigned kReadonlyPollMs = 100;

// The text that goes into the command field, or nullptr when it would not
// fit with its terminating NUL.
const char* stored_command(const char* command) {
  if (!command) {
    fprintf(stderr, "E:No boot-loader command\n");
    return nullptr;
  }
  // Only the exact word "recovery" is translated; "recovery2" is stored as it stands.
  const char* stored = strcmp(command, "recovery") == 0 ? "boot-recovery" : command;
  // The field has 32 bytes, so 31 characters still fit with the NUL and 32 are refused.
  if (strlen(stored) >= sizeof(bootloader_message::command)) {
    fprintf(stderr, "E:Boot-loader command too long (%zu characters)\n", strlen(stored));
    return nullptr;
  }
  return stored;
}

// The format must take two strings, the device and the error text. errno is saved first because
// closing the stream may change it; a null f means there is no stream left to close.
int fail(const char* what, FILE* f) {
  int e = errno;
  if (f) zkernel::close_file(f);
  fprintf(stderr, what, kMiscDevice, strerror(e));
  return -1;
}

}  // namespace

int write_bootloader_message(const char* command) {
  const char* stored = stored_command(command);
  if (!stored) return -1;
  bootloader_message msg;
  // memcpy below copies no NUL, so this clearing supplies the terminator and the padding, and
  // gives the final memcmp defined bytes throughout.
  memset(&msg, 0, sizeof msg);
  memcpy(msg.command, stored, strlen(stored));

  fprintf(stderr, "E: the open device is %s\n", kMiscDevice);
  FILE* f = zkernel::open_file(kMiscDevice, "wb");
  if (!f) return fail("E:Can't open %s\n(%s)\n", nullptr);
  if (zkernel::write_file(&msg, sizeof msg, 1, f) != 1) return fail("E:Failed writing %s\n(%s)\n", f);
  // A read-back that only sees the stream's buffer proves nothing.
  if (zkernel::flush_file(f) != 0) return fail("E:Failed flushing %s\n(%s)\n", f);
  if (zkernel::sync_file(f) != 0) return fail("E:Failed syncing %s\n(%s)\n", f);
  if (zkernel::close_file(f) != 0) return fail("E:Failed closing %s\n(%s)\n", nullptr);

  f = zkernel::open_file(kMiscDevice, "rb");
  if (!f) return fail("E:Can't open %s\n(%s)\n", nullptr);
  bootloader_message back;
  if (zkernel::read_file(&back, sizeof back, 1, f) != 1) return fail("E:Failed reading %s\n(%s)\n", f);
  if (zkernel::close_file(f) != 0) return fail("E:Failed closing %s\n(%s)\n", nullptr);
  return memcmp(&back, &msg, sizeof msg) == 0 ? 0 : -1;
}

bool block_mounts_readonly() {
  FILE* f = zkernel::open_file(kMounts, "r");
  // No table counts as read-only, so the polling loop ends at its first check.
  if (!f) return true;
  bool readonly = true;
  char* line = nullptr;
  size_t cap = 0;
  // Line by line, so that a line that does not parse is skipped whole.
  while (readonly && getline(&line, &cap, f) != -1) {
    char device[256], mount_point[256], type[256], options[256];
    int freq, pass;
    // The widths leave room for the NUL in each 256-byte array.
    if (sscanf(line, "%255s %255s %255s %255s %d %d\n", device, mount_point, type, options, &freq,
               &pass) != 6)
      continue;
    if (strncmp(device, "/dev/block", 10) == 0 && strstr(options, "rw")) readonly = false;
  }
  // getline reuses and grows this one buffer, so it is freed once, after the loop.
  free(line);
  zkernel::close_file(f);
  return readonly;
}

int android_reboot(unsigned command, int flags, const char* argument) {
  // Refused before anything is remounted read-only.
  if (command == ANDROID_RB_RESTART2 && !stored_command(argument)) return -1;

  zkernel::sync_filesystems();
  if (FILE* trigger = zkernel::open_file(kSysrqTrigger, "w")) {
    zkernel::write_file("u", 1, 1, trigger);  // emergency read-only remount
    zkernel::close_file(trigger);
    for (int check = 1; check <= kReadonlyChecks; ++check) {
      if (block_mounts_readonly()) break;
      if (check < kReadonlyChecks) zkernel::sleep_ms(kReadonlyPollMs);
    }
  }

  zkernel::klog_init();
  zkernel::klog_set_level(7);
  switch (command) {
    case ANDROID_RB_RESTART:
      zkernel::klog_write(6, "android_reboot cmd = ANDROID_RB_RESTART flags = %d\n", flags);
      return zkernel::reboot_system(KERNEL_REBOOT_RESTART);
    case ANDROID_RB_POWEROFF:
      zkernel::klog_write(6, "android_reboot cmd = ANDROID_RB_POWEROFF flags = %d\n", flags);
      return zkernel::reboot_system(KERNEL_REBOOT_POWER_OFF);
    case ANDROID_RB_RESTART2:
      zkernel::klog_write(6, "android_reboot cmd = ANDROID_RB_RESTART2 flags = %d\n", flags);
      write_bootloader_message(argument);
      return zkernel::reboot_system(KERNEL_REBOOT_RESTART);
    default:
      return -1;
  }
}

int go_upld_main() {
  if (write_bootloader_message("upld") != 0) {
    printf("go_upld err!\n");
    return 255;
  }
  zkernel::sync_filesystems();
  zkernel::sleep_ms(10000);
  printf("go_upld ok!\n");
  fflush(stdout);  // nothing buffered survives the reboot
  android_reboot(ANDROID_RB_RESTART, 0, nullptr);
  return 0;
}
