// Stands for the Android property service as libcutils offers it: property_get, property_set.
//
// Host build: the store is a text file of "key=value" lines (later lines win,
// '#' starts a comment) named by ZORVI_PROPERTY_FILE; without that setting
// there are no properties and property_set fails.
#pragma once

#define PROPERTY_KEY_MAX 32
#define PROPERTY_VALUE_MAX 92

#ifdef __cplusplus
extern "C" {
#endif

// Copies the value (or default_value, or "" when that is NULL) into value,
// which holds PROPERTY_VALUE_MAX bytes; returns the length copied.
int property_get(const char* key, char* value, const char* default_value);

// 0 on success, -1 when the key or value is too long or the store can't be written.
int property_set(const char* key, const char* value);

#ifdef __cplusplus
}
#endif
