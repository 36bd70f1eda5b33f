// Test support: an EGL/GLES layer that draws nothing and records what it is
// asked to do, with the state a test needs to read it (textures, draws).
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "zorvi/gles.h"

namespace zorvi_test {

// Handed to a program in place of zgles::platform(). The test sets the scripts beforehand and
// reads the public records afterwards; the private fields follow the GL state that draws and
// clears are stamped with.
class GlesRecorder : public zgles::Api {
 public:
  // What is known of one texture name. Size and format stay 0 until glTexImage2D, and a later call
  // replaces them whatever its level.
  struct Texture {
    GLsizei w = 0, h = 0;
    GLenum format = 0, type = 0;
    // False after glTexImage2D with null pixels, until a sub-image at 0,0 brings data.
    bool hasImage = false;
    uint32_t pixel = 0;  // first pixel: 0xRRGGBBAA, a 16-bit word, or an alpha byte
    // Empty until a crop rectangle is set, then its four values.
    std::vector<GLint> crop;
  };
  // One glDrawTexiOES call, without its z. The values are copies, so later uploads or deletes
  // don't alter it.
  struct Draw {
    GLint x, y, w, h;
    GLuint texture;
    // The bound texture's first pixel at that time, 0 if it had no image.
    uint32_t pixel;
    bool blend;
  };
  // One glClear with the scissor state it met; the box limits the clear only when scissor is true.
  struct Clear {
    bool scissor;
    GLint x, y, w, h;
  };

  // Every call, e.g. "glBindTexture 3553 2".
  std::vector<std::string> calls;
  // Holds live textures: glDeleteTextures removes the record, so what remains at the end was not
  // freed.
  std::map<GLuint, Texture> textures;
  std::vector<Draw> draws;
  std::vector<Clear> clears;
  int swaps = 0;
  // True after a successful eglMakeCurrent, false after a release or a scripted failure.
  bool current = false;
  bool terminated = false;

  // Scripts: the answer of eglMakeCurrent for a surface, and a hook after each
  // swap (its result is the swap's).
  EGLBoolean makeCurrentResult = EGL_TRUE;
  // Left empty, swaps succeed. A hook returning swap < 3 lets two frames through and fails the
  // third.
  std::function<bool(int swap)> onSwap;

  std::vector<std::string> callsStartingWith(const std::string& prefix) const;

  EGLDisplay eglGetDisplay(EGLNativeDisplayType id) override;
  EGLBoolean eglInitialize(EGLDisplay dpy, EGLint* major, EGLint* minor) override;
  EGLBoolean eglChooseConfig(EGLDisplay dpy, const EGLint* attribs, EGLConfig* configs,
                             EGLint size, EGLint* count) override;
  EGLSurface eglCreateWindowSurface(EGLDisplay dpy, EGLConfig config, android::Surface* window,
                                    const EGLint* attribs) override;
  EGLContext eglCreateContext(EGLDisplay dpy, EGLConfig config, EGLContext share,
                              const EGLint* attribs) override;
  EGLBoolean eglQuerySurface(EGLDisplay dpy, EGLSurface surface, EGLint attribute,
                             EGLint* value) override;
  EGLBoolean eglMakeCurrent(EGLDisplay dpy, EGLSurface draw, EGLSurface read,
                            EGLContext ctx) override;
  EGLBoolean eglSwapBuffers(EGLDisplay dpy, EGLSurface surface) override;
  EGLBoolean eglDestroyContext(EGLDisplay dpy, EGLContext ctx) override;
  EGLBoolean eglDestroySurface(EGLDisplay dpy, EGLSurface surface) override;
  EGLBoolean eglTerminate(EGLDisplay dpy) override;

  void glShadeModel(GLenum mode) override;
  void glEnable(GLenum cap) override;
  void glDisable(GLenum cap) override;
  void glClearColor(GLfloat r, GLfloat g, GLfloat b, GLfloat a) override;
  void glClear(GLbitfield mask) override;
  void glScissor(GLint x, GLint y, GLsizei w, GLsizei h) override;
  void glBlendFunc(GLenum sfactor, GLenum dfactor) override;
  void glTexEnvx(GLenum target, GLenum pname, GLfixed param) override;
  void glTexParameterx(GLenum target, GLenum pname, GLfixed param) override;
  void glTexParameteriv(GLenum target, GLenum pname, const GLint* params) override;
  void glGenTextures(GLsizei n, GLuint* textures) override;
  void glBindTexture(GLenum target, GLuint texture) override;
  void glDeleteTextures(GLsizei n, const GLuint* textures) override;
  void glTexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei w, GLsizei h,
                    GLint border, GLenum format, GLenum type, const void* pixels) override;
  void glTexSubImage2D(GLenum target, GLint level, GLint x, GLint y, GLsizei w, GLsizei h,
                       GLenum format, GLenum type, const void* pixels) override;
  void glDrawTexiOES(GLint x, GLint y, GLint z, GLint w, GLint h) override;

 private:
  void log(const std::string& line) { calls.push_back(line); }
  // Size of the last window given to eglCreateWindowSurface(), reported by eglQuerySurface().
  EGLint windowW_ = 0, windowH_ = 0;
  GLuint nextTexture_ = 1;
  // Name last bound; 0 before any bind. Deleting that texture does not reset it.
  GLuint bound_ = 0;
  bool scissor_ = false, blend_ = false;
  // Last scissor box, kept whether or not the test is enabled.
  GLint sx_ = 0, sy_ = 0, sw_ = 0, sh_ = 0;
};

}  // namespace zorvi_test
