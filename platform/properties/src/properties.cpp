/*
 * Keeps properties in a text file that is read afresh for each lookup, so nothing is cached
 * between calls. A lookup scans the whole file and keeps the last match. A write rebuilds the text
 * in memory, saves it under a temporary name and renames that over the store.
 */
#include "zorvi/properties.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char* store() {
  const char* f = getenv("ZORVI_PROPERTY_FILE");
  // An empty setting counts as no store.
  return f && *f ? f : nullptr;
}

std::vector<std::string> lines_of(const char* file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

bool split(const std::string& line, std::string& key, std::string& value) {
  if (line.empty() || line[0] == '#') return false;
  // The first '=' divides the line, so a=b=c gives key a and value b=c.
  size_t eq = line.find('=');
  if (eq == std::string::npos) return false;
  key = line.substr(0, eq);
  value = line.substr(eq + 1);
  return true;
}

int copy_out(char* out, const std::string& v) {
  // One byte is kept for the terminator, so a 200-byte value is cut to 91.
  size_t n = v.size() < PROPERTY_VALUE_MAX - 1 ? v.size() : PROPERTY_VALUE_MAX - 1;
  memcpy(out, v.data(), n);
  out[n] = '\0';
  return int(n);
}

}  // namespace

extern "C" int property_get(const char* key, char* value, const char* default_value) {
  bool found = false;
  std::string result;
  if (const char* file = store()) {
    std::string k, v;
    for (const std::string& line : lines_of(file))
      if (split(line, k, v) && k == key) {
        result = v;
        found = true;
      }
  }
  // A key stored with an empty value was found, so it does not fall back to the default.
  if (!found) result = default_value ? default_value : "";
  return copy_out(value, result);
}

extern "C" int property_set(const char* key, const char* value) {
  const char* file = store();
  if (!file || !key || !value || !*key || strlen(key) >= PROPERTY_KEY_MAX ||
      strlen(value) >= PROPERTY_VALUE_MAX || strchr(key, '=') || strchr(key, '\n') ||
      strchr(value, '\n'))
    return -1;
  std::ostringstream text;
  std::string k, v;
  for (const std::string& line : lines_of(file))
    if (!split(line, k, v) || k != key) text << line << '\n';
  text << key << '=' << value << '\n';
  // The temporary file sits beside the store, so the rename stays on one file system and readers
  // see the old text or the new, not a part.
  std::string tmp = std::string(file) + ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << text.str();
    if (!out.flush()) return -1;
  }
  return rename(tmp.c_str(), file) == 0 ? 0 : -1;
}
