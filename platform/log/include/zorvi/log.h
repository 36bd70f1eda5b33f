// Stands for Android's liblog, the platform log: priorities and the print calls.
//
// Host build: each message becomes one line "<P>/<tag>: <text>" appended to
// the file named by ZORVI_LOG_FILE (P is V, D, I, W, E or F); without that
// setting messages are dropped, as on a device without a log daemon.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

enum {
  ANDROID_LOG_UNKNOWN = 0,
  ANDROID_LOG_DEFAULT,
  ANDROID_LOG_VERBOSE,
  ANDROID_LOG_DEBUG,
  ANDROID_LOG_INFO,
  ANDROID_LOG_WARN,
  ANDROID_LOG_ERROR,
  ANDROID_LOG_FATAL,
  ANDROID_LOG_SILENT,
};

int __android_log_write(int prio, const char* tag, const char* text);
int __android_log_print(int prio, const char* tag, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));

#ifdef __cplusplus
}
#endif
