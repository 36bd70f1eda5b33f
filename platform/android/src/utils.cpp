/*
 * Supplies reference counting, path splitting and threads. A running Thread owns a reference to
 * itself: run stores it in hold_self_, and entry moves it to the new thread's stack, so the object
 * outlives its callers' references. lock_ guards running_, on which join waits.
 */
#include "zorvi/android/utils.h"

#include <string.h>

#include "zorvi/android/host.h"

namespace android {

RefBase::~RefBase() = default;

void RefBase::incStrong(const void*) const {
  // fetch_add returns the count before the addition, so 0 marks the first reference.
  if (strong_.fetch_add(1) == 0 && !referenced_.exchange(true))
    const_cast<RefBase*>(this)->onFirstRef();
}

void RefBase::decStrong(const void*) const {
  // The object deletes itself at zero, so a counted object must come from new.
  if (strong_.fetch_sub(1) == 1) delete this;
}

String8 String8::getPathLeaf() const {
  size_t slash = s_.rfind('/');
  // "a/" has an empty leaf.
  return slash == std::string::npos ? *this : String8(s_.c_str() + slash + 1);
}

String8 String8::getPathDir() const {
  size_t slash = s_.rfind('/');
  // "/x" has an empty directory, as the slash is at 0.
  return slash == std::string::npos ? String8() : String8(s_.c_str(), slash);
}

Thread::Thread(bool) {}

Thread::~Thread() = default;

status_t Thread::readyToRun() { return NO_ERROR; }

status_t Thread::run(const char* name, int32_t priority, size_t stack) {
  std::unique_lock<std::mutex> g(lock_);
  if (running_) return INVALID_OPERATION;
  // An exit requested before run is forgotten here.
  exit_pending_ = false;
  running_ = true;
  hold_self_ = this;
  host::record(std::string("thread run ") + (name ? name : "") + " priority " +
               std::to_string(priority));
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // Detached because join waits on ended_ and pthread_join is never called.
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (stack) pthread_attr_setstacksize(&attr, stack);
  // lock_ is still held, so entry cannot go past its first lock until id_ is written.
  int err = pthread_create(&id_, &attr, &Thread::entry, this);
  pthread_attr_destroy(&attr);
  if (err) {
    running_ = false;
    sp<Thread> drop;
    drop = hold_self_;
    hold_self_.clear();
    // Unlocked before `drop` goes out of scope, since that may delete this object and its mutex.
    g.unlock();
    return UNKNOWN_ERROR;
  }
  return NO_ERROR;
}

void* Thread::entry(void* arg) {
  Thread* self = static_cast<Thread*>(arg);
  sp<Thread> strong;
  {
    std::lock_guard<std::mutex> g(self->lock_);
    strong = self->hold_self_;
    self->hold_self_.clear();
  }
  status_t status = self->readyToRun();
  if (status == NO_ERROR && !self->exitPending()) {
    // The first round runs without a new check; later an exit request takes effect between rounds.
    while (self->threadLoop() && !self->exitPending()) {
    }
  }
  {
    std::lock_guard<std::mutex> g(self->lock_);
    self->running_ = false;
    self->ended_.notify_all();
  }
  return nullptr;  // `strong` may delete the object here
}

void Thread::requestExit() { exit_pending_ = true; }

status_t Thread::join() {
  std::unique_lock<std::mutex> g(lock_);
  if (running_ && pthread_equal(id_, pthread_self())) return WOULD_BLOCK;
  // Returns at once when the thread was never started or has already ended.
  ended_.wait(g, [this] { return !running_; });
  return NO_ERROR;
}

bool Thread::isRunning() const {
  std::lock_guard<std::mutex> g(lock_);
  return running_;
}

}  // namespace android
