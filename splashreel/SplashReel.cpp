/*
 * Decides what to show when the object is built, gets a surface when its thread starts, then hands
 * over to the boot video or sets up EGL and draws one animation. onFirstRef starts the thread, and
 * readyToRun has to succeed before threadLoop runs. mVideo picks the path: with a video no EGL
 * state is created here, so threadLoop returns before its drawing and teardown.
 */
#include "SplashReel.h"

#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "Log.h"
#include "zorvi/properties.h"
#include "zorvi/zvconfig.h"

namespace android {

namespace {

const char* const kUserVideo = "/data/local/boot.mp4";
const char* const kSystemVideo = "/system/media/boot.mp4";
const char* const kBootSound = "/system/media/boot.wav";

// The board on which the platform's exit request is not honoured.
const int kBoardIgnoresExit = 8;

// An empty result from fixedPath counts as unreadable, so a host build without a usable root finds
// no media.
bool readable(const char* fixed) {
  std::string path = fixedPath(fixed);
  return !path.empty() && access(path.c_str(), R_OK) == 0;
}

}  // namespace

SplashReel::SplashReel() : SplashReel(Clock::system(), zgles::platform()) {}

SplashReel::SplashReel(Clock& clock, zgles::Api& gl)
    : Thread(false), mClock(clock), mGl(gl) {
  mComposer = new SurfaceComposerClient();
  // The first readable file wins, and the sound is considered only when neither video is there.
  // mVideoPath keeps the device path, not the one fixedPath resolved for the check.
  if (readable(kUserVideo)) {
    mVideoPath.setTo(kUserVideo);
    mVideo = true;
  } else if (readable(kSystemVideo)) {
    mVideoPath.setTo(kSystemVideo);
    mVideo = true;
  } else if (readable(kBootSound)) {
    mSound = true;
  }
}

SplashReel::~SplashReel() = default;

// Runs when the first strong reference is taken. Linking in the constructor would hand out
// references to an object nobody holds yet.
void SplashReel::onFirstRef() {
  status_t err = mComposer->linkToComposerDeath(this);
  if (err != NO_ERROR) {
    ALOGE("linkToComposerDeath failed (%s) ", strerror(-err));
    return;
  }
  ALOGE("onFirstRef no_error");
  run("SplashReel", PRIORITY_DISPLAY);
}

void SplashReel::binderDied(const sp<IBinder>&) {
  // Without the compositor our surface is gone: leave at once.
  ALOGD("SurfaceFlinger died, exiting...");
  kill(getpid(), SIGKILL);
  requestExit();
}

status_t SplashReel::readyToRun() {
  mAssets.addDefaultAssets();

  sp<IBinder> display(SurfaceComposerClient::getBuiltInDisplay(0));
  DisplayInfo info;
  if (SurfaceComposerClient::getDisplayInfo(display, &info) != NO_ERROR) return -1;

  sp<SurfaceControl> control = mComposer->createSurface(String8("SplashReel"), info.w, info.h,
                                                       PIXEL_FORMAT_RGB_565, 0);
  if (control == nullptr) {
    ALOGE("createSurface failed");
    return -1;
  }
  // The new layer takes effect when the transaction closes.
  SurfaceComposerClient::openGlobalTransaction();
  control->setLayer(0x40000000);
  SurfaceComposerClient::closeGlobalTransaction();
  sp<Surface> s = control->getSurface();
  // These references keep the surface alive after this function returns, until threadLoop clears
  // them.
  mSurfaceControl = control;
  mDrawSurface = s;

  if (mVideo) {
    playBootVideo();
    return NO_ERROR;
  }
  return initEgl();
}

status_t SplashReel::initEgl() {
  const EGLint attribs[] = {EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8,
                            EGL_DEPTH_SIZE, 0, EGL_NONE};
  EGLint w = 0, h = 0;
  EGLint numConfigs = 0;
  EGLConfig config = nullptr;

  EGLDisplay display = mGl.eglGetDisplay(EGL_DEFAULT_DISPLAY);
  mGl.eglInitialize(display, nullptr, nullptr);
  mGl.eglChooseConfig(display, attribs, &config, 1, &numConfigs);
  EGLSurface surface = mGl.eglCreateWindowSurface(display, config, mDrawSurface.get(), nullptr);
  EGLContext context = mGl.eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
  mGl.eglQuerySurface(display, surface, EGL_WIDTH, &w);
  mGl.eglQuerySurface(display, surface, EGL_HEIGHT, &h);
  if (mGl.eglMakeCurrent(display, surface, surface, context) == EGL_FALSE) return NO_INIT;

  mDisplay = display;
  mContext = context;
  mSurface = surface;
  mWidth = w;
  mHeight = h;

  // The logo is the default, so threadLoop plays the archive only if this flag has been cleared by
  // then.
  mLogoAnimation = true;
  chooseArchive();
  startBootMedia(this);
  return NO_ERROR;
}

// Turns the platform's property into a thread exit request. requestExit does not stop the thread
// by itself; the playing code has to notice it.
void SplashReel::checkExit() {
  if (getBusinessPlatform() == kBoardIgnoresExit) return;
  char value[PROPERTY_VALUE_MAX];
  property_get("service.splreel.exit", value, "0");
  if (atoi(value)) requestExit();
}

bool SplashReel::threadLoop() {
  if (mVideo) return true;

  bool r = mLogoAnimation ? playLogoAnimation() : playArchiveAnimation();

  // Reset so that a later run does not start with an old exit request.
  property_set("service.splreel.exit", "0");
  // The context is unbound before it is destroyed, and the window is released after the EGL
  // surface built on it.
  mGl.eglMakeCurrent(mDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  mGl.eglDestroyContext(mDisplay, mContext);
  mGl.eglDestroySurface(mDisplay, mSurface);
  mDrawSurface.clear();
  mSurfaceControl.clear();
  mGl.eglTerminate(mDisplay);
  IPCThreadState::self()->stopProcess();
  return r;
}

// The deadline is absolute, so retrying after a signal does not lengthen the wait.
void SplashReel::sleepUntil(nsecs_t deadline) {
  while (mClock.sleepUntil(deadline) == EINTR) {
  }
}

}  // namespace android
