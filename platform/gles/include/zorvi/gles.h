// Stands for the device's EGL and OpenGL ES 1.x libraries, as the calls of
// the boot animation: one object whose methods are those functions.
//
// platform() forwards to the real libraries. On the host these are Mesa's,
// headless: the default display is Mesa's software device (else the
// surfaceless platform), which opens no device node, and a window surface on
// an android::Surface is a pbuffer of the surface's size. Tests may hand the
// program another Api (a recorder, see testing/).
#pragma once

#include <EGL/egl.h>
#include <GLES/gl.h>
#include <GLES/glext.h>

namespace android {
class Surface;
}

namespace zgles {

class Api {
 public:
  virtual ~Api();

  virtual EGLDisplay eglGetDisplay(EGLNativeDisplayType id) = 0;
  virtual EGLBoolean eglInitialize(EGLDisplay dpy, EGLint* major, EGLint* minor) = 0;
  virtual EGLBoolean eglChooseConfig(EGLDisplay dpy, const EGLint* attribs, EGLConfig* configs,
                                     EGLint size, EGLint* count) = 0;
  virtual EGLSurface eglCreateWindowSurface(EGLDisplay dpy, EGLConfig config,
                                            android::Surface* window, const EGLint* attribs) = 0;
  virtual EGLContext eglCreateContext(EGLDisplay dpy, EGLConfig config, EGLContext share,
                                      const EGLint* attribs) = 0;
  virtual EGLBoolean eglQuerySurface(EGLDisplay dpy, EGLSurface surface, EGLint attribute,
                                     EGLint* value) = 0;
  virtual EGLBoolean eglMakeCurrent(EGLDisplay dpy, EGLSurface draw, EGLSurface read,
                                    EGLContext ctx) = 0;
  virtual EGLBoolean eglSwapBuffers(EGLDisplay dpy, EGLSurface surface) = 0;
  virtual EGLBoolean eglDestroyContext(EGLDisplay dpy, EGLContext ctx) = 0;
  virtual EGLBoolean eglDestroySurface(EGLDisplay dpy, EGLSurface surface) = 0;
  virtual EGLBoolean eglTerminate(EGLDisplay dpy) = 0;

  virtual void glShadeModel(GLenum mode) = 0;
  virtual void glEnable(GLenum cap) = 0;
  virtual void glDisable(GLenum cap) = 0;
  virtual void glClearColor(GLfloat r, GLfloat g, GLfloat b, GLfloat a) = 0;
  virtual void glClear(GLbitfield mask) = 0;
  virtual void glScissor(GLint x, GLint y, GLsizei w, GLsizei h) = 0;
  virtual void glBlendFunc(GLenum sfactor, GLenum dfactor) = 0;
  virtual void glTexEnvx(GLenum target, GLenum pname, GLfixed param) = 0;
  virtual void glTexParameterx(GLenum target, GLenum pname, GLfixed param) = 0;
  virtual void glTexParameteriv(GLenum target, GLenum pname, const GLint* params) = 0;
  virtual void glGenTextures(GLsizei n, GLuint* textures) = 0;
  virtual void glBindTexture(GLenum target, GLuint texture) = 0;
  virtual void glDeleteTextures(GLsizei n, const GLuint* textures) = 0;
  virtual void glTexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei w,
                            GLsizei h, GLint border, GLenum format, GLenum type,
                            const void* pixels) = 0;
  virtual void glTexSubImage2D(GLenum target, GLint level, GLint x, GLint y, GLsizei w,
                               GLsizei h, GLenum format, GLenum type, const void* pixels) = 0;
  virtual void glDrawTexiOES(GLint x, GLint y, GLint z, GLint w, GLint h) = 0;
};

// The real libraries.
Api& platform();

}  // namespace zgles
