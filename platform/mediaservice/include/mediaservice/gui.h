// Stands for Android's native window and graphics buffers as a video player
// uses them (libgui, libui): ANativeWindow with dequeue, queue and cancel,
// Surface over a buffer producer, GraphicBuffer, GraphicBufferMapper and Fence.
//
// Host build: buffers are heap memory; the producer side is whatever the test
// plugs in (see mediaservice/recording_producer.h).
#pragma once

#include <stdint.h>

#include <vector>

#include "mediaservice/utils.h"

#define HAL_PIXEL_FORMAT_RGBA_8888 1
#define HAL_PIXEL_FORMAT_YV12 0x32315659

#define GRALLOC_USAGE_SW_READ_OFTEN 0x00000003
#define GRALLOC_USAGE_SW_WRITE_OFTEN 0x00000030

enum {
  NATIVE_WINDOW_SCALING_MODE_FREEZE = 0,
  NATIVE_WINDOW_SCALING_MODE_SCALE_TO_WINDOW = 1,
};

// The buffer memory is found through the mapper, as on the device.
struct native_handle_t {
  uint32_t magic;
  uint32_t id;
};
typedef const native_handle_t* buffer_handle_t;

struct ANativeWindowBuffer {
  int width;
  int height;
  int stride;   // in pixels
  int format;
  int usage;
  buffer_handle_t handle;
};

enum {
  NATIVE_WINDOW_SET_USAGE = 0,
  NATIVE_WINDOW_SET_SCALING_MODE,
  NATIVE_WINDOW_SET_BUFFERS_GEOMETRY,
  NATIVE_WINDOW_SET_BUFFERS_TRANSFORM,
};

// A fence descriptor passed to queueBuffer or cancelBuffer belongs to the
// window afterwards; one returned by dequeueBuffer belongs to the caller.
struct ANativeWindow {
  int (*dequeueBuffer)(ANativeWindow* w, ANativeWindowBuffer** buffer, int* fenceFd);
  int (*queueBuffer)(ANativeWindow* w, ANativeWindowBuffer* buffer, int fenceFd);
  int (*cancelBuffer)(ANativeWindow* w, ANativeWindowBuffer* buffer, int fenceFd);
  int (*perform)(ANativeWindow* w, int operation, ...);
};

static inline int native_window_set_usage(ANativeWindow* w, int usage) {
  return w->perform(w, NATIVE_WINDOW_SET_USAGE, usage);
}
static inline int native_window_set_scaling_mode(ANativeWindow* w, int mode) {
  return w->perform(w, NATIVE_WINDOW_SET_SCALING_MODE, mode);
}
static inline int native_window_set_buffers_geometry(ANativeWindow* w, int width, int height,
                                                     int format) {
  return w->perform(w, NATIVE_WINDOW_SET_BUFFERS_GEOMETRY, width, height, format);
}
static inline int native_window_set_buffers_transform(ANativeWindow* w, int transform) {
  return w->perform(w, NATIVE_WINDOW_SET_BUFFERS_TRANSFORM, transform);
}

namespace android {

struct Rect {
  int left, top, right, bottom;
  Rect(int w, int h) : left(0), top(0), right(w), bottom(h) {}
  Rect(int l, int t, int r, int b) : left(l), top(t), right(r), bottom(b) {}
};

// Buffer memory: YV12 has a 16-pixel-aligned luma stride and chroma planes
// whose stride is half of it, aligned to 16 again; other formats 4 bytes a pixel.
class GraphicBuffer : public ANativeWindowBuffer, public RefBase {
 public:
  GraphicBuffer(int width, int height, int format, int usage);
  ANativeWindowBuffer* getNativeBuffer() { return this; }
  static GraphicBuffer* from(ANativeWindowBuffer* b) { return static_cast<GraphicBuffer*>(b); }
  uint8_t* bytes() { return mBytes.data(); }
  size_t size() const { return mSize; }
  // False once something was written past the end of the buffer.
  bool guardIntact() const;

 private:
  ~GraphicBuffer() override;
  native_handle_t mHandle;
  size_t mSize;
  std::vector<uint8_t> mBytes;  // mSize bytes, then a guard pattern
};

class GraphicBufferMapper {
 public:
  static GraphicBufferMapper& get();
  // BAD_VALUE for an unknown or already locked buffer or bounds outside it.
  status_t lock(buffer_handle_t handle, int usage, const Rect& bounds, void** vaddr);
  status_t unlock(buffer_handle_t handle);
};

class Fence : public RefBase {
 public:
  enum { TIMEOUT_NEVER = -1 };
  explicit Fence(int fd) : mFd(fd) {}
  // NO_ERROR once signalled (a readable descriptor, or none); -EPIPE when the
  // descriptor hung up unsignalled; -ETIME on time-out.
  status_t wait(int timeoutMs);
  // A new descriptor for the same fence, or -1.
  int dup() const;

 private:
  ~Fence() override;
  int mFd;
};

// Where a Surface's buffers come from. The fence descriptors passed in belong
// to the producer afterwards.
class IGraphicBufferProducer : public virtual RefBase {
 public:
  virtual status_t dequeueBuffer(sp<GraphicBuffer>* buffer, int* fenceFd, int width, int height,
                                 int format, int usage) = 0;
  virtual status_t queueBuffer(const sp<GraphicBuffer>& buffer, int fenceFd, int scalingMode,
                               int transform) = 0;
  virtual status_t cancelBuffer(const sp<GraphicBuffer>& buffer, int fenceFd) = 0;
};

class Surface : public ANativeWindow, public RefBase {
 public:
  explicit Surface(const sp<IGraphicBufferProducer>& producer, bool controlledByApp = false);
  sp<IGraphicBufferProducer> getIGraphicBufferProducer() const { return mProducer; }
  bool isControlledByApp() const { return mControlledByApp; }

 private:
  ~Surface() override;
  static int hook_dequeueBuffer(ANativeWindow* w, ANativeWindowBuffer** buffer, int* fenceFd);
  static int hook_queueBuffer(ANativeWindow* w, ANativeWindowBuffer* buffer, int fenceFd);
  static int hook_cancelBuffer(ANativeWindow* w, ANativeWindowBuffer* buffer, int fenceFd);
  static int hook_perform(ANativeWindow* w, int operation, ...);
  sp<GraphicBuffer> takeDequeued(ANativeWindowBuffer* b);

  sp<IGraphicBufferProducer> mProducer;
  bool mControlledByApp;
  Mutex mLock;
  int mUsage = 0;
  int mScalingMode = NATIVE_WINDOW_SCALING_MODE_FREEZE;
  int mWidth = 0;   // 0: the producer's default size
  int mHeight = 0;
  int mFormat = HAL_PIXEL_FORMAT_RGBA_8888;
  int mTransform = 0;
  std::vector<sp<GraphicBuffer>> mDequeued;
};

}  // namespace android
