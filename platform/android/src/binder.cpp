/*
 * Stands in for the process's binder threads and the service manager. No transaction is served:
 * joinThreadPool parks its caller until stopProcess sets processStopped in the shared state, and
 * checkService answers from the script kept there.
 */
#include <condition_variable>

#include "host_state.h"

namespace android {
namespace {

std::mutex& poolLock() {
  static std::mutex* m = new std::mutex;
  return *m;
}

std::condition_variable& poolStopped() {
  static std::condition_variable* c = new std::condition_variable;
  return *c;
}

}  // namespace

sp<ProcessState> ProcessState::self() {
  static ProcessState* p = [] {
    ProcessState* ps = new ProcessState;
    ps->incStrong();  // lives as long as the process
    return ps;
  }();
  return p;
}

void ProcessState::startThreadPool() { host::record("binder startThreadPool"); }

IPCThreadState* IPCThreadState::self() {
  static IPCThreadState* s = new IPCThreadState;
  return s;
}

void IPCThreadState::joinThreadPool(bool) {
  host::record("binder joinThreadPool");
  std::unique_lock<std::mutex> g(poolLock());
  // The flag is tested before sleeping, so a stop that came earlier lets the caller through at
  // once. The pool lock is taken before the state lock, here and in stopProcess.
  poolStopped().wait(g, [] {
    std::lock_guard<std::recursive_mutex> s(host::state().lock);
    return host::state().processStopped;
  });
  host::record("binder joinThreadPool returns");
}

void IPCThreadState::stopProcess(bool) {
  host::record("binder stopProcess");
  // Held while the flag changes, so the change cannot fall between a waiter's test and its sleep
  // and lose the wakeup.
  std::lock_guard<std::mutex> g(poolLock());
  {
    std::lock_guard<std::recursive_mutex> s(host::state().lock);
    host::state().processStopped = true;
  }
  poolStopped().notify_all();
}

sp<IBinder> IServiceManager::checkService(const String8& name) const {
  host::State& s = host::state();
  std::lock_guard<std::recursive_mutex> g(s.lock);
  bool published = true;
  // With mediaPublishedAfter at 2, the lookups see 0 and 1 and miss; the third sees 2 and
  // succeeds.
  if (name == String8("media.player")) published = s.mediaChecks++ >= s.mediaPublishedAfter;
  host::record(std::string("servicemanager checkService ") + name.string() +
               (published ? " found" : " missing"));
  return published ? sp<IBinder>(new IBinder(name.string())) : nullptr;
}

sp<IServiceManager> defaultServiceManager() {
  static IServiceManager* sm = [] {
    IServiceManager* m = new IServiceManager;
    m->incStrong();
    return m;
  }();
  return sm;
}

}  // namespace android
