// Test support: a buffer producer that stands for the consumer end of a video
// surface. It hands out buffers of the requested geometry and records every
// dequeue, queue (with a copy of the pixels) and cancel, with failures a test
// can inject.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "mediaservice/gui.h"

namespace zorvi_test {

class RecordingProducer : public android::IGraphicBufferProducer {
 public:
  struct Dequeue {
    int width, height, format, usage;
    bool operator==(const Dequeue& o) const {
      return width == o.width && height == o.height && format == o.format && usage == o.usage;
    }
  };
  struct Queued {
    int width, height, stride, format;
    std::string pixels;  // the whole buffer as it was queued
    int scalingMode;
    int transform;
    bool hadFence;
    bool wasLocked;      // still locked through the mapper when queued
    bool guardIntact;    // nothing was written past the buffer's end
  };
  struct Cancelled {
    bool hadFence;
  };

  explicit RecordingProducer(int defaultWidth = 16, int defaultHeight = 16)
      : mDefaultWidth(defaultWidth), mDefaultHeight(defaultHeight) {}

  // The next count dequeues fail with error.
  void failDequeues(int count, android::status_t error);
  // The next count dequeues hand out a fence that never signals.
  void failFences(int count);
  // Called, without the producer's lock, after the n-th buffer (from 1) was queued.
  void onQueued(std::function<void(size_t n)> fn);

  std::vector<Dequeue> dequeues();
  std::vector<Queued> queued();
  std::vector<Cancelled> cancels();
  int outstanding();  // dequeued and not yet back

  // Waits until at least n buffers were queued; false after ten seconds
  // (a guard against a hung test, not a measure of time).
  bool waitQueued(size_t n);
  bool waitCancels(size_t n);

  android::status_t dequeueBuffer(android::sp<android::GraphicBuffer>* buffer, int* fenceFd,
                                  int width, int height, int format, int usage) override;
  android::status_t queueBuffer(const android::sp<android::GraphicBuffer>& buffer, int fenceFd,
                                int scalingMode, int transform) override;
  android::status_t cancelBuffer(const android::sp<android::GraphicBuffer>& buffer,
                                 int fenceFd) override;

 private:
  static constexpr size_t kSlots = 3;

  int mDefaultWidth, mDefaultHeight;
  std::mutex mLock;
  std::condition_variable mChanged;
  std::vector<android::sp<android::GraphicBuffer>> mFree;
  int mOutstanding = 0;
  int mFailDequeues = 0;
  android::status_t mDequeueError = android::OK;
  int mFailFences = 0;
  std::function<void(size_t)> mOnQueued;
  std::vector<Dequeue> mDequeues;
  std::vector<Queued> mQueued;
  std::vector<Cancelled> mCancels;
};

}  // namespace zorvi_test
