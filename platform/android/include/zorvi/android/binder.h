// Stands for Android's libbinder as the boot animation uses it: binder objects
// with death recipients, the process state with its thread pool, and the
// service manager's lookup.
//
// Host build: nothing crosses a process. The thread pool is the main thread
// waiting in joinThreadPool() until stopProcess(); deaths are delivered by the
// test hooks of host.h on the caller's thread.
#pragma once

#include "zorvi/android/utils.h"

namespace android {

class IBinder : public virtual RefBase {
 public:
  class DeathRecipient : public virtual RefBase {
   public:
    virtual void binderDied(const sp<IBinder>& who) = 0;
  };

  explicit IBinder(const char* name) : name_(name) {}
  const String8& name() const { return name_; }

 private:
  String8 name_;
};

class ProcessState : public RefBase {
 public:
  static sp<ProcessState> self();
  void startThreadPool();
};

class IPCThreadState {
 public:
  static IPCThreadState* self();
  // Serves binder until the process state is stopped.
  void joinThreadPool(bool isMain = true);
  void stopProcess(bool immediate = true);
};

class IServiceManager : public RefBase {
 public:
  // The published service, or null; never waits.
  sp<IBinder> checkService(const String8& name) const;
};

sp<IServiceManager> defaultServiceManager();

}  // namespace android
