/* The IR receiver driver's remap interface and the key tables behind it.
 * Plain C with 32-bit fields only: the same layout on the 32-bit device and
 * on a 64-bit host. The ioctl numbers are the device's, written out. */
#ifndef KBREMAP_ABI_H
#define KBREMAP_ABI_H

#include <stdint.h>

#define KBREMAP_IOC_REQ_MAP 0x80044D01u /* int *: number of tables the driver takes */
#define KBREMAP_IOC_SET_MAP 0x40044D02u /* struct mapping_table *: one remote's map */

#define KEY_TABLE_SIZE 256
#define KEY_LABEL_MAX 32

/* Indexed by scan code; code 0 marks an empty entry. */
struct key_table_entry {
  int32_t code;
  char label[KEY_LABEL_MAX];
};

struct mapping_table {
  uint32_t identity;   /* the customer remote's 16-bit identity */
  uint32_t power_code; /* its scan code of "POWER", 0 when it has none */
  uint32_t keys[KEY_TABLE_SIZE]; /* customer scan code -> default scan code, 0 unmapped */
};

#endif
