/* The boot loader's record at offset 0 of the misc partition, and the reboot
 * commands. Plain C with 32-bit fields only: the layout is the same on the
 * 32-bit device and on a 64-bit host. */
#ifndef GO_UPLD_BOOTLOADER_MESSAGE_H
#define GO_UPLD_BOOTLOADER_MESSAGE_H

struct bootloader_message {
  char command[32]; /* NUL-terminated and NUL-padded */
  char reserved[1056]; /* zero as written by go_upld */
};

#define BOOTLOADER_MESSAGE_SIZE 1088

#define ANDROID_RB_RESTART 0xDEAD0001u
#define ANDROID_RB_POWEROFF 0xDEAD0002u
#define ANDROID_RB_RESTART2 0xDEAD0003u

/* Arguments of reboot(2). */
#define KERNEL_REBOOT_RESTART 0x01234567u
#define KERNEL_REBOOT_POWER_OFF 0x4321FEDCu

#endif
