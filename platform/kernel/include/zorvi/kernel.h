// Stands for the Linux kernel interfaces of the device utilities: files at fixed
// paths, device nodes with ioctl, sync, sleeping, the kernel log and reboot(2).
//
// The device build (ZORVI_DEVICE_BUILD) makes the real calls. The host build
// resolves every fixed path under the directory named by ZORVI_ROOT, refuses
// everything when it is unset, and records what it cannot act out (sync,
// sleeps, kernel-log lines, reboots, ioctls) in $ZORVI_ROOT/record/.
#pragma once

#include <dirent.h>
#include <stdint.h>
#include <stdio.h>

namespace zkernel {

// stdio on a fixed path; the calls on the stream go through here as well so
// that the host build can fail any of them.
FILE* open_file(const char* path, const char* mode);
size_t write_file(const void* data, size_t size, size_t count, FILE* f);
size_t read_file(void* data, size_t size, size_t count, FILE* f);
int flush_file(FILE* f);
int sync_file(FILE* f);  // fsync of the stream's descriptor
int close_file(FILE* f);

DIR* open_dir(const char* path);

// Device nodes: open(2), ioctl(2), close(2).
int open_device(const char* path, int flags);
int device_ioctl(int fd, unsigned long request, void* arg);
int close_device(int fd);

void sync_filesystems();
void sleep_ms(unsigned ms);

// reboot(2) with the kernel's command argument (0x01234567 restart,
// 0x4321FEDC power off). Does not return on a device unless it fails.
int reboot_system(uint32_t how);

// The kernel log (/dev/kmsg): lines above the level are dropped.
void klog_init();
void klog_set_level(int level);
void klog_write(int level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

}  // namespace zkernel
