/*
 * Answers EGL and GLES calls without drawing, with fixed handles and scripted or successful
 * results, so that a program can run its start-up and frame loop against it. Calls are logged as
 * text lines. Binding, scissor and blend calls also update private state, and texture calls update
 * a record under the bound name. glClear and glDrawTexiOES copy the state of that moment into
 * clears and draws, so the order of calls matters as it does in GL.
 */
#include "zorvi/gles_recorder.h"

#include <string.h>

#include "zorvi/android/gui.h"

namespace zorvi_test {

namespace {

// Writes the arguments in decimal, enums too: {0, 0, 8, 4} after "glScissor" gives "glScissor 0 0
// 8 4".
std::string join(const char* name, std::initializer_list<long long> args) {
  std::string s = name;
  for (long long a : args) s += " " + std::to_string(a);
  return s;
}

// Reduces an upload to one comparable number. RGBA bytes 12 34 56 78 (hex) give 0x12345678, other
// byte formats their first byte, and any other type is read as one 16-bit word. Null gives 0.
uint32_t firstPixel(GLenum format, GLenum type, const void* pixels) {
  if (!pixels) return 0;
  const uint8_t* p = static_cast<const uint8_t*>(pixels);
  if (type == GL_UNSIGNED_BYTE && format == GL_RGBA)
    return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
  if (type == GL_UNSIGNED_BYTE) return p[0];
  uint16_t v;
  // Copied rather than cast, as the pixel pointer need not be aligned for 16 bits.
  memcpy(&v, p, 2);
  return v;
}

// Made-up handles, never dereferenced; they only have to differ from the EGL_NO_ values.
EGLDisplay const kDisplay = reinterpret_cast<EGLDisplay>(0xd15);
EGLConfig const kConfig = reinterpret_cast<EGLConfig>(0xc0f);
EGLSurface const kSurface = reinterpret_cast<EGLSurface>(0x5af);
EGLContext const kContext = reinterpret_cast<EGLContext>(0xc7c);

}  // namespace

// A plain text prefix, so "glBindTexture 3553 2" also finds texture 20.
std::vector<std::string> GlesRecorder::callsStartingWith(const std::string& prefix) const {
  std::vector<std::string> out;
  for (const std::string& c : calls)
    if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
  return out;
}

EGLDisplay GlesRecorder::eglGetDisplay(EGLNativeDisplayType) {
  log("eglGetDisplay");
  return kDisplay;
}

EGLBoolean GlesRecorder::eglInitialize(EGLDisplay, EGLint* major, EGLint* minor) {
  log("eglInitialize");
  if (major) *major = 1;
  if (minor) *minor = 4;
  return EGL_TRUE;
}

EGLBoolean GlesRecorder::eglChooseConfig(EGLDisplay, const EGLint* attribs, EGLConfig* configs,
                                         EGLint size, EGLint* count) {
  std::string s = "eglChooseConfig";
  // Logs the pairs as name=value in numbers. They do not affect the answer, which is one and the
  // same config.
  for (int i = 0; attribs && attribs[i] != EGL_NONE; i += 2)
    s += " " + std::to_string(attribs[i]) + "=" + std::to_string(attribs[i + 1]);
  log(s);
  if (configs && size > 0) configs[0] = kConfig;
  if (count) *count = 1;
  return EGL_TRUE;
}

EGLSurface GlesRecorder::eglCreateWindowSurface(EGLDisplay, EGLConfig, android::Surface* window,
                                                const EGLint*) {
  log(std::string("eglCreateWindowSurface ") + (window ? window->name().string() : "null"));
  if (!window) return EGL_NO_SURFACE;
  windowW_ = EGLint(window->width());
  windowH_ = EGLint(window->height());
  return kSurface;
}

EGLContext GlesRecorder::eglCreateContext(EGLDisplay, EGLConfig, EGLContext, const EGLint*) {
  log("eglCreateContext");
  return kContext;
}

// Not logged. Knows only the size of the window last given to eglCreateWindowSurface(); other
// attributes fail and leave value untouched.
EGLBoolean GlesRecorder::eglQuerySurface(EGLDisplay, EGLSurface, EGLint attribute, EGLint* value) {
  if (attribute == EGL_WIDTH) *value = windowW_;
  else if (attribute == EGL_HEIGHT) *value = windowH_;
  else return EGL_FALSE;
  return EGL_TRUE;
}

EGLBoolean GlesRecorder::eglMakeCurrent(EGLDisplay, EGLSurface draw, EGLSurface, EGLContext ctx) {
  log(draw == EGL_NO_SURFACE ? "eglMakeCurrent none" : "eglMakeCurrent");
  // Releasing the context succeeds whatever makeCurrentResult says, so a scripted failure does not
  // disturb shutdown.
  if (draw == EGL_NO_SURFACE && ctx == EGL_NO_CONTEXT) {
    current = false;
    return EGL_TRUE;
  }
  current = makeCurrentResult == EGL_TRUE;
  return makeCurrentResult;
}

EGLBoolean GlesRecorder::eglSwapBuffers(EGLDisplay, EGLSurface) {
  ++swaps;
  log("eglSwapBuffers");
  // The swap is counted and logged before the hook runs, so the hook sees 1 for the first swap,
  // and a swap it fails still counts.
  return !onSwap || onSwap(swaps) ? EGL_TRUE : EGL_FALSE;
}

EGLBoolean GlesRecorder::eglDestroyContext(EGLDisplay, EGLContext) {
  log("eglDestroyContext");
  return EGL_TRUE;
}

EGLBoolean GlesRecorder::eglDestroySurface(EGLDisplay, EGLSurface) {
  log("eglDestroySurface");
  return EGL_TRUE;
}

EGLBoolean GlesRecorder::eglTerminate(EGLDisplay) {
  log("eglTerminate");
  terminated = true;
  return EGL_TRUE;
}

void GlesRecorder::glShadeModel(GLenum mode) { log(join("glShadeModel", {mode})); }

void GlesRecorder::glEnable(GLenum cap) {
  log(join("glEnable", {cap}));
  if (cap == GL_SCISSOR_TEST) scissor_ = true;
  if (cap == GL_BLEND) blend_ = true;
}

void GlesRecorder::glDisable(GLenum cap) {
  log(join("glDisable", {cap}));
  if (cap == GL_SCISSOR_TEST) scissor_ = false;
  if (cap == GL_BLEND) blend_ = false;
}

void GlesRecorder::glClearColor(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
  // The casts cut off fractions: 0.5 is logged as 0.
  log(join("glClearColor", {(long long)r, (long long)g, (long long)b, (long long)a}));
}

void GlesRecorder::glClear(GLbitfield mask) {
  log(join("glClear", {mask}));
  // The box is stored even with the scissor test off; the flag tells whether it applied.
  clears.push_back(Clear{scissor_, sx_, sy_, sw_, sh_});
}

void GlesRecorder::glScissor(GLint x, GLint y, GLsizei w, GLsizei h) {
  log(join("glScissor", {x, y, w, h}));
  sx_ = x, sy_ = y, sw_ = w, sh_ = h;
}

void GlesRecorder::glBlendFunc(GLenum s, GLenum d) { log(join("glBlendFunc", {s, d})); }

void GlesRecorder::glTexEnvx(GLenum target, GLenum pname, GLfixed param) {
  log(join("glTexEnvx", {target, pname, param}));
}

void GlesRecorder::glTexParameterx(GLenum target, GLenum pname, GLfixed param) {
  log(join("glTexParameterx", {target, pname, param}));
}

void GlesRecorder::glTexParameteriv(GLenum target, GLenum pname, const GLint* params) {
  // The crop rectangle is known to have four values. For other names only the name is logged, not
  // what params holds.
  if (pname == GL_TEXTURE_CROP_RECT_OES) {
    log(join("glTexParameteriv crop", {params[0], params[1], params[2], params[3]}));
    textures[bound_].crop.assign(params, params + 4);
  } else {
    log(join("glTexParameteriv", {target, pname}));
  }
}

void GlesRecorder::glGenTextures(GLsizei n, GLuint* names) {
  for (GLsizei i = 0; i < n; ++i) {
    // Names count up from 1 and are not reused after a delete, so a number in the log means one
    // texture throughout.
    names[i] = nextTexture_++;
    textures[names[i]];
  }
  log(join("glGenTextures", {n}));
}

void GlesRecorder::glBindTexture(GLenum target, GLuint texture) {
  log(join("glBindTexture", {target, texture}));
  // One binding for all targets; later texture calls go by it and ignore their own target.
  bound_ = texture;
}

void GlesRecorder::glDeleteTextures(GLsizei n, const GLuint* names) {
  for (GLsizei i = 0; i < n; ++i) {
    log(join("glDeleteTextures", {names[i]}));
    // Name 0 is logged but deletes nothing, as in GL.
    if (names[i]) textures.erase(names[i]);
  }
}

void GlesRecorder::glTexImage2D(GLenum, GLint level, GLint internalformat, GLsizei w, GLsizei h,
                                GLint, GLenum format, GLenum type, const void* pixels) {
  log(join("glTexImage2D", {bound_, level, internalformat, w, h, format, type, pixels != nullptr}));
  Texture& t = textures[bound_];
  t.w = w, t.h = h, t.format = format, t.type = type;
  // Null pixels only reserve storage, so the texture has no image yet.
  t.hasImage = pixels != nullptr;
  t.pixel = firstPixel(format, type, pixels);
}

void GlesRecorder::glTexSubImage2D(GLenum, GLint level, GLint x, GLint y, GLsizei w, GLsizei h,
                                   GLenum format, GLenum type, const void* pixels) {
  log(join("glTexSubImage2D", {bound_, level, x, y, w, h, format, type}));
  Texture& t = textures[bound_];
  // Only an upload that covers the first pixel can change it; others are just logged.
  if (x == 0 && y == 0 && pixels) {
    t.hasImage = true;
    t.pixel = firstPixel(format, type, pixels);
  }
}

void GlesRecorder::glDrawTexiOES(GLint x, GLint y, GLint z, GLint w, GLint h) {
  log(join("glDrawTexiOES", {x, y, z, w, h}));
  // Looked up with find, so drawing with a deleted or unknown texture adds no record; its pixel
  // reads 0.
  auto it = textures.find(bound_);
  uint32_t pixel = it != textures.end() && it->second.hasImage ? it->second.pixel : 0;
  draws.push_back(Draw{x, y, w, h, bound_, pixel, blend_});
}

}  // namespace zorvi_test
