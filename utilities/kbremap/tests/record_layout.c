/*
 * Compile-time checks that stop the build when a struct size, field offset or ioctl number differs
 * from the values below.
 */
#include <stddef.h>

#include "kbremap_abi.h"

/* 8 bytes before keys leave 1024. */
_Static_assert(sizeof(struct mapping_table) == 1032, "mapping table");
_Static_assert(offsetof(struct mapping_table, identity) == 0, "identity");
_Static_assert(offsetof(struct mapping_table, power_code) == 4, "power code");
_Static_assert(offsetof(struct mapping_table, keys) == 8, "keys");
_Static_assert(sizeof(struct key_table_entry) == 36, "key entry");
_Static_assert(offsetof(struct key_table_entry, label) == 4, "label");
/* The size bits hold 4, not the table's 1032. */
_Static_assert(KBREMAP_IOC_REQ_MAP == 0x80044D01u && KBREMAP_IOC_SET_MAP == 0x40044D02u, "ioctls");
