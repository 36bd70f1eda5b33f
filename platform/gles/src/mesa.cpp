// Host side of the EGL/GLES layer: Mesa without a window system.
#include "zorvi/gles.h"

#include <EGL/eglext.h>
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "zorvi/android/gui.h"

namespace zgles {

// The base destructor needs a body, since destructors of derived classes call it.
Api::~Api() = default;

namespace {

// Returns the first EGL device whose extension string names Mesa's software renderer. Null when
// the query functions are missing, the query fails or no device matches; eglGetDisplay() then
// falls back to the surfaceless platform.
EGLDeviceEXT softwareDevice() {
  auto queryDevices =
      reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(::eglGetProcAddress("eglQueryDevicesEXT"));
  auto queryString = reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(
      ::eglGetProcAddress("eglQueryDeviceStringEXT"));
  if (!queryDevices || !queryString) return nullptr;
  // At most 16 devices are looked at; n receives how many were filled in.
  EGLDeviceEXT devices[16];
  EGLint n = 0;
  if (!queryDevices(16, devices, &n)) return nullptr;
  for (EGLint i = 0; i < n; ++i) {
    const char* ext = queryString(devices[i], EGL_EXTENSIONS);
    if (ext && strstr(ext, "EGL_MESA_device_software")) return devices[i];
  }
  return nullptr;
}

// ZORVI_GLES_DUMP=DIR: every presented frame goes to DIR/frame-NNNNN.png, top
// row first, so what the boot animation draws can be looked at.
class FrameDump {
 public:
  // Reads the frame about to be presented; false when no dump is asked for.
  bool capture(EGLDisplay dpy, EGLSurface surface) {
    // Read again at each swap, so dumping can be switched on, off or to another folder while the
    // program runs.
    const char* dir = getenv("ZORVI_GLES_DUMP");
    if (!dir || !*dir) return false;
    // A failed query or an empty surface skips this frame before any member changes, so the
    // numbering has no gap.
    EGLint w = 0, h = 0;
    if (!::eglQuerySurface(dpy, surface, EGL_WIDTH, &w) ||
        !::eglQuerySurface(dpy, surface, EGL_HEIGHT, &h) || w <= 0 || h <= 0)
      return false;
    // Frames count from 0 in each dump folder.
    if (dir_ != dir) next_ = 0;
    dir_ = dir;
    w_ = w;
    h_ = h;
    // Four bytes per pixel without row padding: row y starts at y * w * 4, which write() relies
    // on.
    pixels_.assign(size_t(w) * size_t(h) * 4, 0);
    ::glPixelStorei(GL_PACK_ALIGNMENT, 1);
    ::glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels_.data());
    return true;
  }

  // Writes the pixels of the last capture(), so it must follow one that returned true. The number
  // is used up even when the file can't be opened; that frame is then missing from the folder.
  void write() {
    char path[4096];
    snprintf(path, sizeof path, "%s/frame-%05u.png", dir_.c_str(), next_++);
    FILE* f = fopen(path, "wb");
    if (!f) return;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports errors by jumping back to this setjmp with a nonzero value. The block is then
    // left, and the clean-up below still frees the structs and closes the file.
    if (png && info && !setjmp(png_jmpbuf(png))) {
      png_init_io(png, f);
      png_set_IHDR(png, info, png_uint_32(w_), png_uint_32(h_), 8, PNG_COLOR_TYPE_RGBA,
                   PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
      png_write_info(png, info);
      // GL's rows start at the bottom.
      for (int y = h_ - 1; y >= 0; --y)
        png_write_row(png, pixels_.data() + size_t(y) * size_t(w_) * 4);
      png_write_end(png, nullptr);
    }
    // Either struct may be null here if its creation failed.
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    fclose(f);
  }

 private:
  // Folder of the last captured frame, kept to notice a change of folder.
  std::string dir_;
  int w_ = 0, h_ = 0;
  std::vector<uint8_t> pixels_;
  // Number of the next file: 7 gives frame-00007.png.
  unsigned next_ = 0;
};

// Forwards to the global EGL and GLES functions, with changes where a host without windows needs
// them: display, config, window surface, swap and glDrawTexiOES. The leading :: is essential in
// the forwarding methods; without it the name would find the method itself and recurse without
// end.
class Mesa : public Api {
 public:
  EGLDisplay eglGetDisplay(EGLNativeDisplayType id) override {
    // Only the default display is replaced; a caller with a particular native display gets the
    // library's own answer.
    if (id != EGL_DEFAULT_DISPLAY) return ::eglGetDisplay(id);
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        ::eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) return EGL_NO_DISPLAY;
    // The software device renders without opening any device node of the
    // machine; the surfaceless platform is the fallback.
    if (EGLDeviceEXT device = softwareDevice())
      if (EGLDisplay d = getPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, device, nullptr))
        return d;
    return getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  }
  EGLBoolean eglInitialize(EGLDisplay dpy, EGLint* major, EGLint* minor) override {
    return ::eglInitialize(dpy, major, minor);
  }
  // Copies the caller's attribute list and appends the pbuffer and ES 1 demands, because
  // eglCreateWindowSurface() below makes pbuffers and a config chosen for windows alone might not
  // allow them.
  EGLBoolean eglChooseConfig(EGLDisplay dpy, const EGLint* attribs, EGLConfig* configs,
                             EGLint size, EGLint* count) override {
    // Windows are pbuffers here, drawn with OpenGL ES 1.
    EGLint all[64];
    int n = 0;
    // Copies whole name/value pairs, at most 56 entries; later pairs are dropped. The five entries
    // added below then end at 61, inside the 64. A list of three pairs gives n = 6 and the
    // terminator at index 10. A null list counts as empty.
    for (; attribs && attribs[n] != EGL_NONE && n < 56; n += 2) {
      all[n] = attribs[n];
      all[n + 1] = attribs[n + 1];
    }
    all[n++] = EGL_SURFACE_TYPE;
    all[n++] = EGL_PBUFFER_BIT;
    all[n++] = EGL_RENDERABLE_TYPE;
    all[n++] = EGL_OPENGL_ES_BIT;
    all[n] = EGL_NONE;
    return ::eglChooseConfig(dpy, all, configs, size, count);
  }
  // The caller's surface attributes are ignored. The size is taken from the window once, and a
  // pbuffer does not follow later changes of it.
  EGLSurface eglCreateWindowSurface(EGLDisplay dpy, EGLConfig config, android::Surface* window,
                                    const EGLint*) override {
    if (!window) return EGL_NO_SURFACE;
    EGLint size[] = {EGL_WIDTH, EGLint(window->width()), EGL_HEIGHT, EGLint(window->height()),
                     EGL_NONE};
    return ::eglCreatePbufferSurface(dpy, config, size);
  }
  EGLContext eglCreateContext(EGLDisplay dpy, EGLConfig config, EGLContext share,
                              const EGLint* attribs) override {
    return ::eglCreateContext(dpy, config, share, attribs);
  }
  EGLBoolean eglQuerySurface(EGLDisplay dpy, EGLSurface surface, EGLint attribute,
                             EGLint* value) override {
    return ::eglQuerySurface(dpy, surface, attribute, value);
  }
  EGLBoolean eglMakeCurrent(EGLDisplay dpy, EGLSurface draw, EGLSurface read,
                            EGLContext ctx) override {
    return ::eglMakeCurrent(dpy, draw, read, ctx);
  }
  EGLBoolean eglSwapBuffers(EGLDisplay dpy, EGLSurface surface) override {
    // Captured before the swap, because the back buffer's content need not survive it.
    // glReadPixels reads the current context's surface, so the surface being swapped must be the
    // current one.
    bool dump = dump_.capture(dpy, surface);
    EGLBoolean ok = ::eglSwapBuffers(dpy, surface);
    // A failed swap writes no file and uses no number, so the files match the frames presented.
    if (ok && dump) dump_.write();
    return ok;
  }
  EGLBoolean eglDestroyContext(EGLDisplay dpy, EGLContext ctx) override {
    return ::eglDestroyContext(dpy, ctx);
  }
  EGLBoolean eglDestroySurface(EGLDisplay dpy, EGLSurface surface) override {
    return ::eglDestroySurface(dpy, surface);
  }
  EGLBoolean eglTerminate(EGLDisplay dpy) override { return ::eglTerminate(dpy); }

  void glShadeModel(GLenum mode) override { ::glShadeModel(mode); }
  void glEnable(GLenum cap) override { ::glEnable(cap); }
  void glDisable(GLenum cap) override { ::glDisable(cap); }
  void glClearColor(GLfloat r, GLfloat g, GLfloat b, GLfloat a) override {
    ::glClearColor(r, g, b, a);
  }
  void glClear(GLbitfield mask) override { ::glClear(mask); }
  void glScissor(GLint x, GLint y, GLsizei w, GLsizei h) override { ::glScissor(x, y, w, h); }
  void glBlendFunc(GLenum s, GLenum d) override { ::glBlendFunc(s, d); }
  void glTexEnvx(GLenum target, GLenum pname, GLfixed param) override {
    ::glTexEnvx(target, pname, param);
  }
  void glTexParameterx(GLenum target, GLenum pname, GLfixed param) override {
    ::glTexParameterx(target, pname, param);
  }
  void glTexParameteriv(GLenum target, GLenum pname, const GLint* params) override {
    ::glTexParameteriv(target, pname, params);
  }
  void glGenTextures(GLsizei n, GLuint* textures) override { ::glGenTextures(n, textures); }
  void glBindTexture(GLenum target, GLuint texture) override { ::glBindTexture(target, texture); }
  void glDeleteTextures(GLsizei n, const GLuint* textures) override {
    ::glDeleteTextures(n, textures);
  }
  void glTexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei w, GLsizei h,
                    GLint border, GLenum format, GLenum type, const void* pixels) override {
    ::glTexImage2D(target, level, internalformat, w, h, border, format, type, pixels);
  }
  void glTexSubImage2D(GLenum target, GLint level, GLint x, GLint y, GLsizei w, GLsizei h,
                       GLenum format, GLenum type, const void* pixels) override {
    ::glTexSubImage2D(target, level, x, y, w, h, format, type, pixels);
  }
  void glDrawTexiOES(GLint x, GLint y, GLint z, GLint w, GLint h) override {
    // An extension: the dispatch library exports no symbol for it.
    static auto draw =
        reinterpret_cast<PFNGLDRAWTEXIOESPROC>(::eglGetProcAddress("glDrawTexiOES"));
    // Without the extension the call is dropped and nothing is drawn.
    if (draw) draw(x, y, z, w, h);
  }

 private:
  // Lives as long as the Api object, so frames of all surfaces share one numbering.
  FrameDump dump_;
};

}  // namespace

// One object per process, made on the first call. It is never deleted, so the reference stays
// valid even in destructors that run at exit.
Api& platform() {
  static Mesa* api = new Mesa;
  return *api;
}

}  // namespace zgles
