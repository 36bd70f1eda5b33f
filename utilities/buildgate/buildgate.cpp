/*
 * Compares a new build's timestamp with the running system's, read from a property, and turns the
 * answer into an exit status.
 */
#include "buildgate.h"

#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include "zorvi/properties.h"

bool parse_build_time(const char* text, long* value) {
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success.
  errno = 0;
  *value = strtol(text, &end, 10);
  // For "123abc" value is already 123 when this refuses it.
  if (*end != '\0' || errno == ERANGE) return false;
  // strtol also takes leading blanks and a sign.
  return text[0] == '\0' || isdigit(static_cast<unsigned char>(text[0]));
}

int buildgate_main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s <timestamp>\n", argc > 0 && argv[0] ? argv[0] : "buildgate");
    return 2;
  }
  char property[PROPERTY_VALUE_MAX];
  property_get("ro.build.date.utc", property, "0");
  long current = strtol(property, nullptr, 10);
  long next = 0;
  bool whole = parse_build_time(argv[1], &next);
  printf("current build time: [%ld]  new build time: [%ld]\n", current, next);
  // A missing or non-numeric property reads as 0 and refuses; equal times pass.
  return !whole || current <= 0 || next < current ? 1 : 0;
}
