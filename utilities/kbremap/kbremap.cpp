/*
 * Builds a scan-code map for each additional remote control and hands it to the IR receiver
 * driver. kbremap_main opens the driver, asks how many tables it takes and loads the default
 * layout, then walks the layout directory. Each file whose name carries an identity is parsed into
 * the customer table, joined to the default table by label, and sent with one ioctl; the first
 * failed send ends the walk. The default table is loaded once and only read afterwards, while the
 * customer table is cleared for each file.
 */
#include "kbremap.h"

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>

#include "zorvi/kernel.h"
#include "zorvi/log.h"

#define LOG_TAG "kbremap"

const char kRemapDevice[] = "/dev/zorvi-kb-remap";
const char kKeyLayoutDir[] = "/system/usr/keylayout";

namespace {
const char kDefaultLayout[] = "zorvi-ir.kl";
const char kCustomerPrefix[] = "customer_ir_";
}  // namespace

void reset_key_table(key_table_entry* table) {
  for (int i = 0; i < KEY_TABLE_SIZE; ++i) {
    table[i].code = 0;
    memset(table[i].label, 0, sizeof table[i].label);
    strcpy(table[i].label, "!RESERVE");
  }
}

int load_key_layout(const char* path, key_table_entry* table) {
  FILE* f = zkernel::open_file(path, "r");
  if (!f) {
    fprintf(stderr, "open '%s' fail, %s\n", path, strerror(errno));
    return -1;
  }
  char line[1024];
  while (fgets(line, sizeof line, f)) {
    const char* p = line;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '#') continue;
    char keyword[KEY_LABEL_MAX], label[KEY_LABEL_MAX];
    long code;
    int end = 0;
    // %n stores how far the match got and is not counted in the result, so 3 means that all three
    // fields were read.
    if (sscanf(p, "%31s %ld %31s%n", keyword, &code, label, &end) != 3) continue;
    // A label that did not fit is not cut short: the line is not a key line.
    if (p[end] != '\0' && !isspace(static_cast<unsigned char>(p[end]))) continue;
    // The range test must come before code is used as an index. A later line for the same code
    // replaces the earlier one.
    if (strcmp(keyword, "key") != 0 || code < 0 || code >= KEY_TABLE_SIZE) continue;
    table[code].code = int32_t(code);
    memset(table[code].label, 0, sizeof table[code].label);
    strcpy(table[code].label, label);
  }
  int rc = 0;
  // fgets returns null both at the end of the file and on an error; ferror tells them apart.
  if (ferror(f)) {
    fprintf(stderr, "reading '%s' error, %s\n", path, strerror(errno));
    rc = -1;
  }
  zkernel::close_file(f);
  return rc;
}

// Digits are taken one at a time, so signs, blanks and "0x" are refused. "1a2b" gives 1, 26, 418,
// 6699, which is 0x1A2B. A short name fails at its NUL, before anything beyond it is read.
int identity_from_filename(const char* name) {
  const size_t prefix = sizeof kCustomerPrefix - 1;
  if (strncmp(name, kCustomerPrefix, prefix) != 0) return -1;
  const char* digits = name + prefix;
  int identity = 0;
  for (int i = 0; i < 4; ++i) {
    unsigned char c = static_cast<unsigned char>(digits[i]);
    if (!isxdigit(c)) return -1;
    identity = identity * 16 + (isdigit(c) ? c - '0' : tolower(c) - 'a' + 10);
  }
  return strcmp(digits + 4, ".kl") == 0 ? identity : -1;
}

// Default codes are taken in ascending order, and each claims the lowest unclaimed customer code
// with its label. With "OK" at default 5, 7 and 9 and at customer 20 and 30, 20 maps to 5, 30 maps
// to 7, and 9 finds no partner.
void build_mapping_table(const key_table_entry* default_table, const key_table_entry* customer_table,
                         mapping_table* table) {
  memset(table, 0, sizeof *table);
  bool used[KEY_TABLE_SIZE] = {};
  for (int d = 0; d < KEY_TABLE_SIZE; ++d) {
    const key_table_entry& key = default_table[d];
    if (key.code == 0) continue;
    for (int c = 0; c < KEY_TABLE_SIZE; ++c) {
      if (used[c] || strncmp(customer_table[c].label, key.label, KEY_LABEL_MAX) != 0) continue;
      table->keys[c] = uint32_t(key.code);
      // 0 means not set yet, so the first "POWER" pair is kept.
      if (table->power_code == 0 && strcmp(key.label, "POWER") == 0) table->power_code = uint32_t(c);
      used[c] = true;
      break;
    }
  }
}

int kbremap_main() {
  int fd = zkernel::open_device(kRemapDevice, O_RDWR);
  if (fd < 0) {
    fprintf(stderr, "Open device '%s' error\n", kRemapDevice);
    return 255;
  }
  int result = 0;
  int maps = 0;
  if (zkernel::device_ioctl(fd, KBREMAP_IOC_REQ_MAP, &maps) < 0) {
    fprintf(stderr, "ioctl 'KBREMAP_IOC_REQ_MAP' error\n");
    result = -1;
  } else if (maps <= 0) {
    fprintf(stderr, "zorvi ir driver is to old to support multi mode\n ");
    result = -1;
  } else {
    __android_log_print(ANDROID_LOG_DEBUG, LOG_TAG, "the max mapping_table support by driver: %d\n", maps);
    static key_table_entry default_table[KEY_TABLE_SIZE];
    static key_table_entry customer_table[KEY_TABLE_SIZE];
    char path[PATH_MAX];
    reset_key_table(default_table);
    snprintf(path, sizeof path, "%s/%s", kKeyLayoutDir, kDefaultLayout);
    // Tables built without the default layout would map every customer key to 0 and
    // leave the remotes without keys: send none.
    if (load_key_layout(path, default_table) != 0) {
      zkernel::close_device(fd);
      return 255;
    }

    DIR* dir = zkernel::open_dir(kKeyLayoutDir);
    if (!dir) {
      fprintf(stderr, "Open directory '%s' error, %s\n", kKeyLayoutDir, strerror(errno));
      zkernel::close_device(fd);
      return 255;
    }
    while (dirent* entry = readdir(dir)) {
      int identity = identity_from_filename(entry->d_name);
      if (identity < 0) continue;
      __android_log_print(ANDROID_LOG_DEBUG, LOG_TAG, "config filename %s\n", entry->d_name);
      // Unused entries get an empty label, which matches no loaded default key.
      memset(customer_table, 0, sizeof customer_table);
      snprintf(path, sizeof path, "%s/%s", kKeyLayoutDir, entry->d_name);
      load_key_layout(path, customer_table);
      mapping_table table;
      build_mapping_table(default_table, customer_table, &table);
      // Set after the build, which clears the whole table.
      table.identity = uint32_t(identity);
      if (zkernel::device_ioctl(fd, KBREMAP_IOC_SET_MAP, &table) < 0) {
        fprintf(stderr, "ioctl 'KBREMAP_IOC_SET_MAP' error, identity: 0x%04x\n", identity);
        result = -1;
        break;
      }
    }
    closedir(dir);
  }
  zkernel::close_device(fd);
  return result == 0 ? 0 : 255;
}
