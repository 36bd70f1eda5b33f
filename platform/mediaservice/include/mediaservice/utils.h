// Stands for Android's libutils as a media player plug-in uses it: status
// codes, reference-counted objects (RefBase, sp) and Mutex.
#pragma once

#include <errno.h>
#include <pthread.h>
#include <stdint.h>

#include <atomic>
#include <cstddef>
#include <utility>

namespace android {

typedef int32_t status_t;

enum {
  OK = 0,
  NO_ERROR = 0,
  // The lowest 32-bit value, far from the small negated errno numbers used by the other failures.
  UNKNOWN_ERROR = int32_t(0x80000000),
  NO_MEMORY = -ENOMEM,
  INVALID_OPERATION = -ENOSYS,
  BAD_VALUE = -EINVAL,
  NO_INIT = -ENODEV,
  PERMISSION_DENIED = -EPERM,
};

// The object is deleted when its last strong reference goes.
class RefBase {
 public:
  void incStrong(const void* id) const;
  void decStrong(const void* id) const;
  int32_t getStrongCount() const;

 protected:
  RefBase();
  // Protected, so outside code cannot delete a counted object directly, and virtual, so that
  // dropping the last reference destroys the derived type.
  virtual ~RefBase();

 private:
  RefBase(const RefBase&) = delete;
  RefBase& operator=(const RefBase&) = delete;
  // Mutable because the counting methods are const.
  mutable std::atomic<int32_t> mStrong;
};

template <typename T>
class sp {
 public:
  sp() : m_ptr(nullptr) {}
  sp(std::nullptr_t) : m_ptr(nullptr) {}
  // Takes a reference of its own; a raw pointer hands none over.
  sp(T* other) : m_ptr(other) { if (m_ptr) m_ptr->incStrong(this); }
  sp(const sp<T>& other) : sp(other.m_ptr) {}
  // Takes over the other pointer's reference, so the count does not change.
  sp(sp<T>&& other) noexcept : m_ptr(other.m_ptr) { other.m_ptr = nullptr; }
  template <typename U>
  sp(const sp<U>& other) : sp(other.get()) {}
  ~sp() { if (m_ptr) m_ptr->decStrong(this); }

  sp& operator=(const sp<T>& other) { return assign(other.m_ptr); }
  sp& operator=(T* other) { return assign(other); }
  sp& operator=(sp<T>&& other) noexcept {
    if (this != &other) {
      T* old = m_ptr;
      m_ptr = other.m_ptr;
      other.m_ptr = nullptr;
      // Released after m_ptr holds its new value, since the release may run a destructor that
      // reaches this sp again.
      if (old) old->decStrong(this);
    }
    return *this;
  }
  template <typename U>
  sp& operator=(const sp<U>& other) { return assign(other.get()); }

  void clear() { assign(nullptr); }
  T* get() const { return m_ptr; }
  T* operator->() const { return m_ptr; }
  T& operator*() const { return *m_ptr; }
  explicit operator bool() const { return m_ptr != nullptr; }
  bool operator==(const T* o) const { return m_ptr == o; }
  bool operator!=(const T* o) const { return m_ptr != o; }
  template <typename U>
  bool operator==(const sp<U>& o) const { return m_ptr == o.get(); }
  template <typename U>
  bool operator!=(const sp<U>& o) const { return m_ptr != o.get(); }

 private:
  sp& assign(T* other) {
    if (other) other->incStrong(this);  // before the release: self-assignment
    T* old = m_ptr;
    m_ptr = other;
    if (old) old->decStrong(this);
    return *this;
  }
  T* m_ptr;
};

class Mutex {
 public:
  // Default attributes do not promise recursive locking, so a thread must not lock again while it
  // holds the mutex.
  Mutex() { pthread_mutex_init(&mMutex, nullptr); }
  ~Mutex() { pthread_mutex_destroy(&mMutex); }
  // pthread calls return a positive error number; negating it fits status_t, so a busy tryLock
  // gives -EBUSY and success stays 0.
  status_t lock() { return -pthread_mutex_lock(&mMutex); }
  void unlock() { pthread_mutex_unlock(&mMutex); }
  status_t tryLock() { return -pthread_mutex_trylock(&mMutex); }

  class Autolock {
   public:
    explicit Autolock(Mutex& m) : mLock(m) { mLock.lock(); }
    ~Autolock() { mLock.unlock(); }

   private:
    // A reference, so the mutex must outlive the guard.
    Mutex& mLock;
  };

 private:
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;
  pthread_mutex_t mMutex;
};

}  // namespace android
