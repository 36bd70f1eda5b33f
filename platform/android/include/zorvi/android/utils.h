// Stands for Android's libutils as the boot animation uses it: status codes,
// reference-counted objects (RefBase, sp), String8, Thread and the clock type.
//
// Only strong references exist here; an object is deleted when its last
// strong reference goes. Thread runs readyToRun() and then threadLoop() on a
// thread of its own, and logs its start in the host call log (host.h).
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <pthread.h>
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

namespace android {

typedef int32_t status_t;
typedef int64_t nsecs_t;

enum {
  OK = 0,
  NO_ERROR = 0,
  UNKNOWN_ERROR = -1,
  NAME_NOT_FOUND = -2,
  WOULD_BLOCK = -11,
  NO_MEMORY = -12,
  BAD_VALUE = -22,
  DEAD_OBJECT = -32,
  INVALID_OPERATION = -38,
  NO_INIT = -19,
};

enum {
  PRIORITY_DEFAULT = 0,
  PRIORITY_DISPLAY = -4,
};

class RefBase {
 public:
  void incStrong(const void* id = nullptr) const;
  void decStrong(const void* id = nullptr) const;
  int32_t getStrongCount() const { return strong_.load(); }

 protected:
  RefBase() = default;
  virtual ~RefBase();
  // Runs once, when the first strong reference is taken.
  virtual void onFirstRef() {}

 private:
  RefBase(const RefBase&) = delete;
  RefBase& operator=(const RefBase&) = delete;
  mutable std::atomic<int32_t> strong_{0};
  mutable std::atomic<bool> referenced_{false};
};

template <typename T>
class sp {
 public:
  sp() = default;
  sp(std::nullptr_t) {}
  sp(T* other) : ptr_(other) {
    if (ptr_) ptr_->incStrong(this);
  }
  sp(const sp<T>& other) : sp(other.ptr_) {}
  template <typename U>
  sp(const sp<U>& other) : sp(other.get()) {}
  sp(sp<T>&& other) noexcept : ptr_(other.ptr_) { other.ptr_ = nullptr; }
  ~sp() { clear(); }

  sp& operator=(const sp<T>& other) {
    T* old = ptr_;
    if (other.ptr_) other.ptr_->incStrong(this);
    ptr_ = other.ptr_;
    if (old) old->decStrong(this);
    return *this;
  }
  sp& operator=(T* other) { return *this = sp<T>(other); }
  sp& operator=(std::nullptr_t) {
    clear();
    return *this;
  }

  void clear() {
    if (T* p = ptr_) {
      ptr_ = nullptr;
      p->decStrong(this);
    }
  }
  T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  T& operator*() const { return *ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }
  bool operator==(std::nullptr_t) const { return ptr_ == nullptr; }
  bool operator!=(std::nullptr_t) const { return ptr_ != nullptr; }
  template <typename U>
  bool operator==(const sp<U>& o) const { return ptr_ == o.get(); }
  template <typename U>
  bool operator!=(const sp<U>& o) const { return ptr_ != o.get(); }

 private:
  T* ptr_ = nullptr;
};

class String8 {
 public:
  String8() = default;
  String8(const char* s) : s_(s ? s : "") {}
  String8(const char* s, size_t len) : s_(s, len) {}
  const char* string() const { return s_.c_str(); }
  size_t size() const { return s_.size(); }
  bool isEmpty() const { return s_.empty(); }
  void setTo(const char* s) { s_ = s ? s : ""; }
  // "a/b/c.png": leaf "c.png", directory "a/b"; a name without '/' is all leaf.
  String8 getPathLeaf() const;
  String8 getPathDir() const;
  bool operator==(const String8& o) const { return s_ == o.s_; }
  bool operator!=(const String8& o) const { return s_ != o.s_; }
  bool operator<(const String8& o) const { return s_ < o.s_; }

 private:
  std::string s_;
};

class Thread : virtual public RefBase {
 public:
  explicit Thread(bool canCallJava = true);
  virtual ~Thread();
  // Starts the thread; it holds a strong reference to this object while it runs.
  virtual status_t run(const char* name = nullptr, int32_t priority = PRIORITY_DEFAULT,
                       size_t stack = 0);
  virtual void requestExit();
  virtual status_t readyToRun();
  // Waits for the thread to end; WOULD_BLOCK when called on the thread itself.
  status_t join();
  bool isRunning() const;
  bool exitPending() const { return exit_pending_.load(); }

 private:
  virtual bool threadLoop() = 0;
  static void* entry(void* self);

  mutable std::mutex lock_;
  std::condition_variable ended_;
  std::atomic<bool> exit_pending_{false};
  bool running_ = false;
  pthread_t id_{};
  sp<Thread> hold_self_;
};

}  // namespace android
