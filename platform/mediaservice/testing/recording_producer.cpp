/*
 * Plays the consumer side of a surface: a dequeue hands out a recycled or new buffer with a pipe
 * as its fence, and a queue or cancel closes the incoming fence, logs the call and puts the buffer
 * on the free list. The logs, counters and free list are guarded by mLock, and the getters return
 * copies, so a test can look at them while another thread produces. Waiters sleep on mChanged,
 * which is notified after a queue or cancel has been recorded.
 */
#include "mediaservice/recording_producer.h"

#include <unistd.h>

#include <chrono>

#include "mediaservice/gui_testing.h"

using android::GraphicBuffer;
using android::sp;
using android::status_t;

namespace zorvi_test {

namespace {

// A pipe's read end: readable once signalled; hung up unsignalled otherwise.
int makeFence(bool signalled) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  if (signalled) {
    char c = 1;
    if (write(fds[1], &c, 1) != 1) {
      close(fds[0]);
      close(fds[1]);
      return -1;
    }
  }
  // The write end is closed in both cases. A byte already written stays readable in the pipe,
  // while an empty pipe shows the reader a hang-up.
  close(fds[1]);
  return fds[0];
}

}  // namespace

void RecordingProducer::failDequeues(int count, status_t error) {
  std::lock_guard<std::mutex> g(mLock);
  mFailDequeues = count;
  mDequeueError = error;
}

void RecordingProducer::failFences(int count) {
  std::lock_guard<std::mutex> g(mLock);
  mFailFences = count;
}

void RecordingProducer::onQueued(std::function<void(size_t)> fn) {
  std::lock_guard<std::mutex> g(mLock);
  mOnQueued = std::move(fn);
}

std::vector<RecordingProducer::Dequeue> RecordingProducer::dequeues() {
  std::lock_guard<std::mutex> g(mLock);
  return mDequeues;
}

std::vector<RecordingProducer::Queued> RecordingProducer::queued() {
  std::lock_guard<std::mutex> g(mLock);
  return mQueued;
}

std::vector<RecordingProducer::Cancelled> RecordingProducer::cancels() {
  std::lock_guard<std::mutex> g(mLock);
  return mCancels;
}

int RecordingProducer::outstanding() {
  std::lock_guard<std::mutex> g(mLock);
  return mOutstanding;
}

bool RecordingProducer::waitQueued(size_t n) {
  std::unique_lock<std::mutex> g(mLock);
  // The condition is tested before sleeping too, so a count reached earlier returns at once.
  return mChanged.wait_for(g, std::chrono::seconds(10), [&] { return mQueued.size() >= n; });
}

bool RecordingProducer::waitCancels(size_t n) {
  std::unique_lock<std::mutex> g(mLock);
  return mChanged.wait_for(g, std::chrono::seconds(10), [&] { return mCancels.size() >= n; });
}

status_t RecordingProducer::dequeueBuffer(sp<GraphicBuffer>* buffer, int* fenceFd, int width,
                                          int height, int format, int usage) {
  std::lock_guard<std::mutex> g(mLock);
  // Logged before the failure checks, so refused requests are in the list as well.
  mDequeues.push_back(Dequeue{width, height, format, usage});
  if (mFailDequeues > 0) {
    mFailDequeues--;
    return mDequeueError;
  }
  if (size_t(mOutstanding) >= kSlots) return -EBUSY;
  // Zero takes the default for that dimension alone; the log above keeps the zero as it was asked
  // for.
  int w = width ? width : mDefaultWidth, h = height ? height : mDefaultHeight;
  sp<GraphicBuffer> b;
  for (auto it = mFree.begin(); it != mFree.end(); ++it) {
    // A free buffer is reused only on an exact match of size, format and usage.
    if ((*it)->width == w && (*it)->height == h && (*it)->format == format &&
        (*it)->usage == usage) {
      b = *it;
      mFree.erase(it);
      break;
    }
  }
  if (!b) {
    b = new GraphicBuffer(w, h, format, usage);
    // Keeps free and outstanding buffers together within kSlots: with two free and one out, the
    // buffer free for longest is dropped to make room for the new one.
    if (mFree.size() + mOutstanding >= kSlots && !mFree.empty()) mFree.erase(mFree.begin());
  }
  bool dead = mFailFences > 0;
  if (dead) mFailFences--;
  *fenceFd = makeFence(!dead);
  *buffer = b;
  mOutstanding++;
  return android::OK;
}

status_t RecordingProducer::queueBuffer(const sp<GraphicBuffer>& b, int fenceFd, int scalingMode,
                                        int transform) {
  std::function<void(size_t)> hook;
  size_t n;
  {
    std::lock_guard<std::mutex> g(mLock);
    Queued q;
    q.width = b->width;
    q.height = b->height;
    q.stride = b->stride;
    q.format = b->format;
    // The pixels are copied before the buffer joins the free list, since the next dequeue may hand
    // it out to be overwritten.
    q.pixels.assign(reinterpret_cast<const char*>(b->bytes()), b->size());
    q.scalingMode = scalingMode;
    q.transform = transform;
    q.hadFence = fenceFd >= 0;
    q.wasLocked = android::gui_testing::IsLocked(b->handle);
    q.guardIntact = b->guardIntact();
    if (fenceFd >= 0) close(fenceFd);
    mQueued.push_back(std::move(q));
    mFree.push_back(b);
    mOutstanding--;
    n = mQueued.size();
    // The hook and the count are taken under the lock but used after it is released, so the hook
    // can call this producer without deadlock and gets the number of its own buffer.
    hook = mOnQueued;
  }
  mChanged.notify_all();
  if (hook) hook(n);
  return android::OK;
}

status_t RecordingProducer::cancelBuffer(const sp<GraphicBuffer>& b, int fenceFd) {
  {
    std::lock_guard<std::mutex> g(mLock);
    mCancels.push_back(Cancelled{fenceFd >= 0});
    if (fenceFd >= 0) close(fenceFd);
    mFree.push_back(b);
    mOutstanding--;
  }
  mChanged.notify_all();
  return android::OK;
}

}  // namespace zorvi_test
