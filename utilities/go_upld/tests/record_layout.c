/*
 * Compile-time checks, built as C, that the boot loader's record and the reboot constants keep
 * their fixed layout and values.
 */
#include <stddef.h>

#include "bootloader_message.h"

/* 32 command bytes and 1056 reserved bytes; char arrays need no padding. */
_Static_assert(sizeof(struct bootloader_message) == 1088, "size");
_Static_assert(offsetof(struct bootloader_message, command) == 0, "command");
_Static_assert(offsetof(struct bootloader_message, reserved) == 32, "rest");
_Static_assert(ANDROID_RB_RESTART == 0xDEAD0001u && ANDROID_RB_POWEROFF == 0xDEAD0002u &&
                   ANDROID_RB_RESTART2 == 0xDEAD0003u,
               "commands");
_Static_assert(KERNEL_REBOOT_RESTART == 0x01234567u && KERNEL_REBOOT_POWER_OFF == 0x4321FEDCu,
               "reboot arguments");
