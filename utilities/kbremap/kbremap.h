// kbremap: hands the IR receiver driver the key maps of additional remote controls.
#pragma once

#include "kbremap_abi.h"

static_assert(sizeof(key_table_entry) == 36, "key table entry layout");
static_assert(sizeof(mapping_table) == 1032, "mapping table layout");

extern const char kRemapDevice[];
extern const char kKeyLayoutDir[];

// Every entry: code 0, label "!RESERVE".
void reset_key_table(key_table_entry* table);

// Fills table[code] for each "key <code> <label>" line; -1 when the file
// can't be opened or reading stops before its end.
int load_key_layout(const char* path, key_table_entry* table);

// The identity of a file named "customer_ir_XXXX.kl" (four hexadecimal
// digits); -1 for any other name.
int identity_from_filename(const char* name);

// Maps each customer scan code onto the default remote's scan code of the
// key with the same label. The identity is left 0 for the caller.
void build_mapping_table(const key_table_entry* default_table, const key_table_entry* customer_table,
                         mapping_table* table);

// The program: exit status 0, or 255 on any failure.
int kbremap_main();
