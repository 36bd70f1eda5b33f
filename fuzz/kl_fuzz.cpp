// kbremap's key-layout files, read through the kernel layer under a root.
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "fuzz_support.h"
#include "kbremap.h"

// Stores the input as a key-layout file under the scratch folder, loads it through a root-relative
// path and builds a mapping table from the result. The folders and ZORVI_ROOT are set up once per
// process.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool rooted = [] {
    std::string dir = zorvi_fuzz::scratch();
    mkdir((dir + "/system").c_str(), 0700);
    mkdir((dir + "/system/usr").c_str(), 0700);
    mkdir((dir + "/system/usr/keylayout").c_str(), 0700);
    setenv("ZORVI_ROOT", dir.c_str(), 1);
    return true;
  }();
  (void)rooted;
  zorvi_fuzz::writeInput("system/usr/keylayout/customer_ir_1a2b.kl", data, size);
  static key_table_entry def[KEY_TABLE_SIZE], customer[KEY_TABLE_SIZE];
  reset_key_table(def);
  // The table is static and would otherwise keep the previous input's entries.
  memset(customer, 0, sizeof customer);
  load_key_layout("/system/usr/keylayout/customer_ir_1a2b.kl", customer);
  mapping_table table;
  build_mapping_table(customer, customer, &table);
  return 0;
}
