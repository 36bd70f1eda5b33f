// go_upld: writes the boot-loader command "upld" to the misc partition and reboots.
#pragma once

#include "bootloader_message.h"

static_assert(sizeof(bootloader_message) == BOOTLOADER_MESSAGE_SIZE, "misc record layout");

extern const char kMiscDevice[];

// 0 once the command is on the misc partition and reads back unchanged; -1 otherwise.
int write_bootloader_message(const char* command);

// -1 for an unknown command or an unusable RESTART2 argument; otherwise
// reboots, and returns only when the reboot call does.
int android_reboot(unsigned command, int flags, const char* argument);

// True when no mounted block device is still writable.
bool block_mounts_readonly();

// The program: exit status 255 when the command could not be written.
int go_upld_main();
