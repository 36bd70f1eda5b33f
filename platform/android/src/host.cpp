#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "host_state.h"

namespace android::host {

State& state() {
  static State* s = new State;  // never destroyed: threads may log during exit
  return *s;
}

void reset() {
  State& s = state();
  // Takes the recipients out under the lock but releases them after it, since dropping a last
  // reference runs a destructor. The players list is left alone because living players still
  // remove themselves from it.
  std::vector<sp<IBinder::DeathRecipient>> drop;
  {
    std::lock_guard<std::recursive_mutex> g(s.lock);
    drop.swap(s.recipients);
    s.calls.clear();
    s.displayW = 1280;
    s.displayH = 720;
    s.displayInfoStatus = OK;
    s.linkStatus = OK;
    s.createSurfaceFails = false;
    s.mediaPublishedAfter = 0;
    s.mediaChecks = 0;
    s.volumes.clear();
    s.volumeStatus = OK;
    s.processStopped = false;
    s.nextPlayer = 1;
  }
}

std::vector<std::string> calls() {
  State& s = state();
  std::lock_guard<std::recursive_mutex> g(s.lock);
  return s.calls;
}

void record(const std::string& line) {
  State& s = state();
  std::lock_guard<std::recursive_mutex> g(s.lock);
  s.calls.push_back(line);
  const char* file = getenv("ZORVI_ANDROID_RECORD");
  if (!file || !*file) return;
  // Opened anew for each line and still under the lock, so the file keeps the order of the log. A
  // failure to open it loses the copy, not the logged line.
  int fd = open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  std::string text = line + "\n";
  ssize_t n = write(fd, text.data(), text.size());
  (void)n;
  close(fd);
}

std::string rootPath(const char* fixed) {
  const char* root = getenv("ZORVI_ROOT");
  // With root "/tmp/r", "/system/a" gives "/tmp/r/system/a". "/system/../a" and "/system/.." give
  // "", while "/system/..a" passes, as only a whole ".." component counts.
  if (!root || !*root || strcmp(root, "/") == 0 || !fixed || fixed[0] != '/') return "";
  // Fixed paths are the platform's own; still, none may climb out of the root.
  for (const char* p = fixed; (p = strstr(p, "/..")) != nullptr; p += 3)
    if (p[3] == '/' || p[3] == '\0') return "";
  return std::string(root) + fixed;
}

void setDisplay(uint32_t w, uint32_t h) {
  std::lock_guard<std::recursive_mutex> g(state().lock);
  state().displayW = w;
  state().displayH = h;
}

void setDisplayInfoStatus(status_t status) {
  std::lock_guard<std::recursive_mutex> g(state().lock);
  state().displayInfoStatus = status;
}

void setLinkToDeathStatus(status_t status) {
  std::lock_guard<std::recursive_mutex> g(state().lock);
  state().linkStatus = status;
}

void setCreateSurfaceFails(bool fails) {
  std::lock_guard<std::recursive_mutex> g(state().lock);
  state().createSurfaceFails = fails;
}

void setMediaPlayerPublishedAfter(int checks) {
  std::lock_guard<std::recursive_mutex> g(state().lock);
  state().mediaPublishedAfter = checks;
  // Counting starts again, so the misses are measured from this call.
  state().mediaChecks = 0;
}

void setStreamVolumeIndex(int stream, uint32_t device, int index) {
  std::lock_guard<std::recursive_mutex> g(state().lock);
  state().volumes[{stream, device}] = index;
}

void setStreamVolumeStatus(status_t status) {
  std::lock_guard<std::recursive_mutex> g(state().lock);
  state().volumeStatus = status;
}

}  // namespace android::host
