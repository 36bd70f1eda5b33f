/*
 * Plays the compositor for the boot animation: it draws nothing, but logs the calls and answers
 * them from the shared state that host.h scripts. A client creates a SurfaceControl, which in turn
 * creates its Surface and buffer producer. Death recipients linked through a client are kept in
 * the shared state, where composerDies finds them.
 */
#include "zorvi/android/gui.h"

#include <stdarg.h>
#include <stdio.h>

#include "host_state.h"

namespace android {

namespace {

std::string text(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string text(const char* fmt, ...) {
  // A longer line is cut to 511 characters, since vsnprintf never writes past the buffer and
  // always ends it with a null.
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

sp<IBinder>& composerBinder() {
  static sp<IBinder>* b = new sp<IBinder>(new IBinder("SurfaceFlinger"));
  return *b;
}

// One flag for the whole process, not one for each client; it affects nothing but the log text of
// setLayer.
bool inTransaction = false;

}  // namespace

Surface::Surface(const String8& name, uint32_t w, uint32_t h, int32_t format)
    : name_(name), w_(w), h_(h), format_(format),
      producer_(new IGraphicBufferProducer(name)) {}

Surface::~Surface() { host::record(std::string("surface released ") + name_.string()); }

SurfaceControl::SurfaceControl(const String8& name, uint32_t w, uint32_t h, int32_t format)
    : name_(name), surface_(new Surface(name, w, h, format)) {}

SurfaceControl::~SurfaceControl() {
  // A destructor's body runs before its members go, so this line is logged ahead of a surface
  // release caused by dropping surface_.
  host::record(std::string("surfacecontrol released ") + name_.string());
}

status_t SurfaceControl::setLayer(int32_t layer) {
  host::record(text("surfacecontrol setLayer %s 0x%x%s", name_.string(), unsigned(layer),
                    inTransaction ? " in transaction" : ""));
  return NO_ERROR;
}

SurfaceComposerClient::SurfaceComposerClient() { host::record("composer client"); }

SurfaceComposerClient::~SurfaceComposerClient() = default;

status_t SurfaceComposerClient::linkToComposerDeath(const sp<IBinder::DeathRecipient>& recipient,
                                                    void*, uint32_t) {
  host::State& s = host::state();
  // record takes this lock again while it is held, which works because the mutex is recursive.
  std::lock_guard<std::recursive_mutex> g(s.lock);
  host::record(text("composer linkToComposerDeath %d", s.linkStatus));
  // A refused recipient is not stored, so composerDies will not reach it.
  if (s.linkStatus != OK) return s.linkStatus;
  s.recipients.push_back(recipient);
  return OK;
}

sp<IBinder> SurfaceComposerClient::getBuiltInDisplay(int32_t id) {
  host::record(text("composer getBuiltInDisplay %d", id));
  // Each call makes a new token, so two tokens for display 0 are different objects.
  return id == 0 ? sp<IBinder>(new IBinder("display0")) : nullptr;
}

status_t SurfaceComposerClient::getDisplayInfo(const sp<IBinder>& display, DisplayInfo* info) {
  host::State& s = host::state();
  std::lock_guard<std::recursive_mutex> g(s.lock);
  host::record(text("composer getDisplayInfo %d", s.displayInfoStatus));
  // Tested after logging: a null display is logged with the scripted status, yet the caller gets
  // BAD_VALUE.
  if (!display || !info) return BAD_VALUE;
  if (s.displayInfoStatus != OK) return s.displayInfoStatus;
  *info = DisplayInfo();
  info->w = s.displayW;
  info->h = s.displayH;
  info->fps = 60;
  info->density = 1;
  return OK;
}

sp<SurfaceControl> SurfaceComposerClient::createSurface(const String8& name, uint32_t w,
                                                        uint32_t h, int32_t format,
                                                        uint32_t flags) {
  host::State& s = host::state();
  std::lock_guard<std::recursive_mutex> g(s.lock);
  host::record(text("composer createSurface %s %ux%u format %d flags %u%s", name.string(), w, h,
                    format, flags, s.createSurfaceFails ? " refused" : ""));
  if (s.createSurfaceFails) return nullptr;
  return new SurfaceControl(name, w, h, format);
}

void SurfaceComposerClient::openGlobalTransaction() {
  inTransaction = true;
  host::record("composer openGlobalTransaction");
}

void SurfaceComposerClient::closeGlobalTransaction(bool) {
  inTransaction = false;
  host::record("composer closeGlobalTransaction");
}

namespace host {

void composerDies() {
  // The list is copied under the lock and called without it, so binderDied may wait for a thread
  // that needs the state. The copies also keep the recipients alive during the calls. The
  // originals stay linked, so a second death is delivered again.
  std::vector<sp<IBinder::DeathRecipient>> recipients;
  {
    std::lock_guard<std::recursive_mutex> g(state().lock);
    recipients = state().recipients;
  }
  record("composer dies");
  for (auto& r : recipients) r->binderDied(composerBinder());
}

}  // namespace host
}  // namespace android
