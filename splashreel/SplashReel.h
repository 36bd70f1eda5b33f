// The boot animation: a full-screen surface on top of everything that shows
// the boot video, a frame animation from a zip archive, or the logo animation,
// until the platform sets "service.splreel.exit" or the compositor dies.
#pragma once

#include <memory>
#include <vector>

#include "SystemLayer.h"
#include "zorvi/android/assets.h"
#include "zorvi/android/binder.h"
#include "zorvi/android/gui.h"
#include "zorvi/android/media.h"
#include "zorvi/android/utils.h"
#include "zorvi/gles.h"

namespace android {

class SplashReel : public Thread, public IBinder::DeathRecipient {
 public:
  struct Texture {
    GLint w = 0;
    GLint h = 0;
    GLuint name = 0;
  };

  struct Animation {
    struct Frame {
      String8 name;
      sp<FileMap> map;
      GLuint tid = 0;
    };
    struct Part {
      int count = 0;  // 0: until exit
      int pause = 0;  // frames
      String8 path;
      bool playToEnd = false;
      std::vector<Frame> frames;  // sorted by name
    };
    int width = 0;
    int height = 0;
    int fps = 0;
    std::vector<Part> parts;
  };

  SplashReel();
  SplashReel(Clock& clock, zgles::Api& gl);
  ~SplashReel() override;

  void binderDied(const sp<IBinder>& who) override;
  void checkExit();

 private:
  status_t readyToRun() override;
  bool threadLoop() override;
  void onFirstRef() override;

  status_t initEgl();
  void chooseArchive();
  bool playArchiveAnimation();
  bool playLogoAnimation();
  status_t playBootVideo();
  status_t loadAssetTexture(Texture* texture, AssetManager& assets, const char* name);
  status_t loadFrameTexture(const Animation::Frame& frame);
  void sleepUntil(nsecs_t deadline);

  friend void startBootMedia(SplashReel* thread);
  friend void stopBootMedia(SplashReel* thread);

  Clock& mClock;
  zgles::Api& mGl;
  sp<SurfaceComposerClient> mComposer;
  AssetManager mAssets;
  sp<SurfaceControl> mSurfaceControl;
  sp<Surface> mDrawSurface;
  EGLDisplay mDisplay = EGL_NO_DISPLAY;
  EGLContext mContext = EGL_NO_CONTEXT;
  EGLSurface mSurface = EGL_NO_SURFACE;
  int mWidth = 0;
  int mHeight = 0;
  Texture mLogo[2];  // logo mask, shine
  std::unique_ptr<ZipFileRO> mZip;
  sp<MediaPlayer> mPlayer;
  bool mVideo = false;
  String8 mVideoPath;
  bool mSound = false;
  bool mLogoAnimation = true;
};

// Reads "desc.txt" into the animation's size, rate and parts (frames are
// added from the archive afterwards).
void parseAnimationDesc(const char* text, size_t length, SplashReel::Animation* animation);

// The clear rectangles (GL coordinates: x, y, w, h) that surround the
// animation rectangle on a surface; none when the animation covers it.
struct ClearRect {
  int x, y, w, h;
};
std::vector<ClearRect> clearRegion(int surfaceW, int surfaceH, int x, int y, int w, int h);

// The boot video and boot sound (BootMedia.cpp).
int getBootVolumeIndex();
float bootVolumeGain(int index);
void startBootMedia(SplashReel* thread);
void stopBootMedia(SplashReel* thread);

}  // namespace android
