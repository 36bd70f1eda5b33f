// Whether Mesa can give a headless EGL display with an RGB 888 configuration here.
#pragma once

#include "zorvi/gles.h"

namespace splashreel_test {

inline bool eglAvailable() {
  zgles::Api& api = zgles::platform();
  EGLDisplay d = api.eglGetDisplay(EGL_DEFAULT_DISPLAY);
  if (d == EGL_NO_DISPLAY || !api.eglInitialize(d, nullptr, nullptr)) return false;
  const EGLint attribs[] = {EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_NONE};
  EGLConfig config;
  EGLint n = 0;
  api.eglChooseConfig(d, attribs, &config, 1, &n);
  api.eglTerminate(d);
  return n > 0;
}

}  // namespace splashreel_test
