// Stands for Android's libgui/libui compositor client as the boot animation
// uses it: the composer connection, display queries, surfaces and transactions.
//
// Host build: the compositor is a record in this process. Its display, its
// answers and its death are scripted through host.h; every request is logged.
#pragma once

#include "zorvi/android/binder.h"
#include "zorvi/android/utils.h"

namespace android {

enum {
  PIXEL_FORMAT_RGBA_8888 = 1,
  PIXEL_FORMAT_RGB_565 = 4,
};

struct DisplayInfo {
  uint32_t w = 0;
  uint32_t h = 0;
  float xdpi = 0, ydpi = 0, fps = 0, density = 0;
  uint8_t orientation = 0;
};

class Surface;

// The producer end of a surface's buffer queue, as handed to a media player.
class IGraphicBufferProducer : public virtual RefBase {
 public:
  explicit IGraphicBufferProducer(const String8& name) : name_(name) {}
  const String8& name() const { return name_; }

 private:
  String8 name_;
};

class Surface : public RefBase {
 public:
  Surface(const String8& name, uint32_t w, uint32_t h, int32_t format);
  ~Surface() override;
  uint32_t width() const { return w_; }
  uint32_t height() const { return h_; }
  int32_t format() const { return format_; }
  const String8& name() const { return name_; }
  sp<IGraphicBufferProducer> getIGraphicBufferProducer() const { return producer_; }

 private:
  String8 name_;
  uint32_t w_, h_;
  int32_t format_;
  sp<IGraphicBufferProducer> producer_;
};

class SurfaceControl : public RefBase {
 public:
  SurfaceControl(const String8& name, uint32_t w, uint32_t h, int32_t format);
  ~SurfaceControl() override;
  status_t setLayer(int32_t layer);
  sp<Surface> getSurface() const { return surface_; }

 private:
  String8 name_;
  sp<Surface> surface_;
};

class SurfaceComposerClient : public RefBase {
 public:
  SurfaceComposerClient();
  ~SurfaceComposerClient() override;

  status_t linkToComposerDeath(const sp<IBinder::DeathRecipient>& recipient,
                               void* cookie = nullptr, uint32_t flags = 0);
  static sp<IBinder> getBuiltInDisplay(int32_t id);
  static status_t getDisplayInfo(const sp<IBinder>& display, DisplayInfo* info);
  // Null when the compositor refuses.
  sp<SurfaceControl> createSurface(const String8& name, uint32_t w, uint32_t h,
                                   int32_t format, uint32_t flags = 0);
  static void openGlobalTransaction();
  static void closeGlobalTransaction(bool synchronous = false);
};

}  // namespace android
