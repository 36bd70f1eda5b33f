/*
 * Implements heap-backed graphics buffers, the mapper that locks them, poll-based fences and the
 * window in front of a buffer producer. Buffers enter a process-wide registry when constructed and
 * leave it when destroyed; the mapper finds them there by handle id, and the test hooks read and
 * adjust the same state under its mutex. A Surface fills in the window's function pointers with
 * static hooks, which recover the object, take its own lock and forward to the producer. A
 * dequeued buffer stays on the Surface's list until it is queued or cancelled.
 */
#include "mediaservice/gui.h"

#include <poll.h>
#include <stdarg.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "mediaservice/gui_testing.h"

namespace android {

namespace {

constexpr uint32_t kHandleMagic = 0x67627566;  // "gbuf"
constexpr size_t kGuardBytes = 256;
constexpr uint8_t kGuard = 0xa5;

struct Entry {
  // Not counted as a reference; it stays valid because the destructor removes the entry.
  GraphicBuffer* buffer;
  bool locked;
};

struct Registry {
  std::mutex lock;
  uint32_t nextId = 1;
  std::map<uint32_t, Entry> buffers;
  std::vector<gui_testing::LockCall> locks;
  int unlocks = 0;
  // Locks still to be refused with failError.
  int failLocks = 0;
  status_t failError = OK;
};

Registry& registry() {
  static Registry* r = new Registry;  // outlives threads that end after main
  return *r;
}

// Rounds v up to a multiple of a, which must be a power of two: align(100, 16) is 115 with the low
// four bits cleared, 112.
int align(int v, int a) { return (v + a - 1) & ~(a - 1); }

}  // namespace

GraphicBuffer::GraphicBuffer(int w, int h, int f, int u) : ANativeWindowBuffer() {
  width = w > 0 ? w : 0;
  height = h > 0 ? h : 0;
  format = f;
  usage = u;
  size_t bytes;
  if (f == HAL_PIXEL_FORMAT_YV12) {
    stride = align(width, 16);
    int cstride = align(stride / 2, 16);
    // Chroma rows are rounded up for odd heights. For 100 by 51 the strides are 112 and 64, so the
    // size is 112 * 51 + 2 * 64 * 26 = 9040 bytes.
    bytes = size_t(stride) * height + 2 * size_t(cstride) * ((height + 1) / 2);
  } else {
    stride = width;
    bytes = size_t(stride) * height * 4;
  }
  mSize = bytes;
  // Everything is filled with the guard value first; zeroing the front then leaves 256 guard bytes
  // behind the image.
  mBytes.assign(bytes + kGuardBytes, kGuard);
  std::fill(mBytes.begin(), mBytes.begin() + bytes, 0);
  Registry& r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  mHandle.magic = kHandleMagic;
  mHandle.id = r.nextId++;
  handle = &mHandle;
  r.buffers[mHandle.id] = Entry{this, false};
}

bool GraphicBuffer::guardIntact() const {
  for (size_t i = mSize; i < mBytes.size(); i++)
    if (mBytes[i] != kGuard) return false;
  return true;
}

GraphicBuffer::~GraphicBuffer() {
  Registry& r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  r.buffers.erase(mHandle.id);
}

GraphicBufferMapper& GraphicBufferMapper::get() {
  static GraphicBufferMapper mapper;
  return mapper;
}

status_t GraphicBufferMapper::lock(buffer_handle_t h, int usage, const Rect& b, void** vaddr) {
  Registry& r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  *vaddr = nullptr;
  if (!h || h->magic != kHandleMagic) return BAD_VALUE;
  // Recorded before the remaining checks, so refused and injected failures appear in Locks() too.
  r.locks.push_back(gui_testing::LockCall{h->id, usage, b.left, b.top, b.right, b.bottom});
  if (r.failLocks > 0) {
    r.failLocks--;
    return r.failError;
  }
  auto it = r.buffers.find(h->id);
  if (it == r.buffers.end() || it->second.locked) return BAD_VALUE;
  GraphicBuffer* buf = it->second.buffer;
  // Right and bottom are exclusive edges, so a rectangle of the full width and height is accepted,
  // as is an empty one.
  if (b.left < 0 || b.top < 0 || b.left > b.right || b.top > b.bottom || b.right > buf->width ||
      b.bottom > buf->height)
    return BAD_VALUE;
  it->second.locked = true;
  *vaddr = buf->bytes();
  return OK;
}

status_t GraphicBufferMapper::unlock(buffer_handle_t h) {
  Registry& r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  if (!h || h->magic != kHandleMagic) return BAD_VALUE;
  auto it = r.buffers.find(h->id);
  if (it == r.buffers.end() || !it->second.locked) return BAD_VALUE;
  it->second.locked = false;
  // Only successful unlocks are counted.
  r.unlocks++;
  return OK;
}

Fence::~Fence() {
  if (mFd >= 0) close(mFd);
}

status_t Fence::wait(int timeoutMs) {
  if (mFd < 0) return NO_ERROR;
  struct pollfd p = {mFd, POLLIN, 0};
  int n;
  do {
    n = poll(&p, 1, timeoutMs);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return -errno;
  if (n == 0) return -ETIME;
  // Tested before the hang-up case: a pipe that was written and then closed can report both, and
  // counts as signalled.
  if (p.revents & POLLIN) return NO_ERROR;
  return p.revents & POLLNVAL ? BAD_VALUE : -EPIPE;
}

int Fence::dup() const { return mFd >= 0 ? ::dup(mFd) : -1; }

Surface::Surface(const sp<IGraphicBufferProducer>& producer, bool controlledByApp)
    : ANativeWindow(), mProducer(producer), mControlledByApp(controlledByApp) {
  ANativeWindow::dequeueBuffer = hook_dequeueBuffer;
  ANativeWindow::queueBuffer = hook_queueBuffer;
  ANativeWindow::cancelBuffer = hook_cancelBuffer;
  ANativeWindow::perform = hook_perform;
}

Surface::~Surface() {
  // Buffers still dequeued go back, as when a window disconnects.
  for (auto& b : mDequeued)
    if (mProducer) mProducer->cancelBuffer(b, -1);
}

int Surface::hook_dequeueBuffer(ANativeWindow* w, ANativeWindowBuffer** buffer, int* fenceFd) {
  Surface* s = static_cast<Surface*>(w);
  Mutex::Autolock l(s->mLock);
  *buffer = nullptr;
  *fenceFd = -1;
  if (!s->mProducer) return NO_INIT;
  sp<GraphicBuffer> b;
  status_t err = s->mProducer->dequeueBuffer(&b, fenceFd, s->mWidth, s->mHeight, s->mFormat,
                                             s->mUsage);
  if (err != OK) return err;
  if (!b) return UNKNOWN_ERROR;
  // The list keeps a strong reference, because the caller receives only a raw pointer.
  s->mDequeued.push_back(b);
  *buffer = b->getNativeBuffer();
  return OK;
}

// Finds the buffer by address and removes it from the list, so returning it twice, or returning a
// foreign one, yields null. The copy is taken before the erase to keep the buffer alive.
sp<GraphicBuffer> Surface::takeDequeued(ANativeWindowBuffer* nb) {
  for (auto it = mDequeued.begin(); it != mDequeued.end(); ++it) {
    if ((*it)->getNativeBuffer() != nb) continue;
    sp<GraphicBuffer> b = *it;
    mDequeued.erase(it);
    return b;
  }
  return nullptr;
}

int Surface::hook_queueBuffer(ANativeWindow* w, ANativeWindowBuffer* buffer, int fenceFd) {
  Surface* s = static_cast<Surface*>(w);
  Mutex::Autolock l(s->mLock);
  sp<GraphicBuffer> b = s->takeDequeued(buffer);
  if (!b) {
    // The descriptor already belongs to the window, even when the buffer is rejected.
    if (fenceFd >= 0) close(fenceFd);
    return BAD_VALUE;
  }
  // Scaling mode and transform are taken as they stand at queue time, whereas size, format and
  // usage were passed on at dequeue.
  return s->mProducer->queueBuffer(b, fenceFd, s->mScalingMode, s->mTransform);
}

int Surface::hook_cancelBuffer(ANativeWindow* w, ANativeWindowBuffer* buffer, int fenceFd) {
  Surface* s = static_cast<Surface*>(w);
  Mutex::Autolock l(s->mLock);
  sp<GraphicBuffer> b = s->takeDequeued(buffer);
  if (!b) {
    if (fenceFd >= 0) close(fenceFd);
    return BAD_VALUE;
  }
  return s->mProducer->cancelBuffer(b, fenceFd);
}

int Surface::hook_perform(ANativeWindow* w, int operation, ...) {
  Surface* s = static_cast<Surface*>(w);
  Mutex::Autolock l(s->mLock);
  va_list ap;
  va_start(ap, operation);
  int result = OK;
  switch (operation) {
    case NATIVE_WINDOW_SET_USAGE:
      s->mUsage = va_arg(ap, int);
      break;
    case NATIVE_WINDOW_SET_SCALING_MODE:
      s->mScalingMode = va_arg(ap, int);
      break;
    case NATIVE_WINDOW_SET_BUFFERS_GEOMETRY: {
      // Declarators are evaluated from left to right, so the arguments are read in the order they
      // were passed.
      int width = va_arg(ap, int), height = va_arg(ap, int), format = va_arg(ap, int);
      // Zero by zero selects the producer's default size; a single zero, such as 640 by 0, is
      // refused and leaves the earlier geometry unchanged.
      if (width < 0 || height < 0 || (width == 0) != (height == 0)) {
        result = BAD_VALUE;
        break;
      }
      s->mWidth = width;
      s->mHeight = height;
      // Format 0 keeps the current one.
      if (format) s->mFormat = format;
      break;
    }
    case NATIVE_WINDOW_SET_BUFFERS_TRANSFORM:
      s->mTransform = va_arg(ap, int);
      break;
    default:
      result = INVALID_OPERATION;
  }
  va_end(ap);
  return result;
}

namespace gui_testing {

// Registered buffers and the id counter are left alone, since they belong to objects that may
// still be alive.
void Reset() {
  Registry& r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  r.locks.clear();
  r.unlocks = 0;
  r.failLocks = 0;
}

void FailLocks(int count, status_t error) {
  Registry& r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  r.failLocks = count;
  r.failError = error;
}

std::vector<LockCall> Locks() {
  Registry& r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  // Returns a copy, which the caller can inspect after the mutex is released.
  return r.locks;
}

int Unlocks() {
  Registry& r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  return r.unlocks;
}

bool IsLocked(buffer_handle_t h) {
  Registry& r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  auto it = r.buffers.find(h->id);
  return it != r.buffers.end() && it->second.locked;
}

// Counts from constructor to destructor, so a leaked reference shows up as a remaining buffer.
int LiveBuffers() {
  Registry& r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  return int(r.buffers.size());
}

}  // namespace gui_testing
}  // namespace android
