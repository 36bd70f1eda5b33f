/*
 * Models a media player as a handful of flags and a call log. Calls must come in the order
 * setDataSource, prepare, start, because each step checks the flag set by the one before. Every
 * player enters itself in the shared players list, through which finishPlayback ends those that
 * are playing without a loop. Stream volumes are looked up in the same shared state.
 */
#include "zorvi/android/media.h"

#include <stdio.h>
#include <unistd.h>

#include <algorithm>

#include "host_state.h"

namespace android {

namespace {

std::string text(const MediaPlayer* mp, const std::string& what) {
  return "media#" + std::to_string(mp->id()) + " " + what;
}

// "%g" drops trailing zeros, so 1.0f is logged as "1" and 0.5f as "0.5".
std::string num(float v) {
  char buf[32];
  snprintf(buf, sizeof buf, "%g", double(v));
  return buf;
}

}  // namespace

MediaPlayer::MediaPlayer() {
  host::State& s = host::state();
  std::lock_guard<std::recursive_mutex> g(s.lock);
  id_ = s.nextPlayer++;
  // The list holds bare pointers and no references, so it does not keep a player alive; the
  // destructor has to take the pointer out again.
  s.players.push_back(this);
  host::record(text(this, "created"));
}

MediaPlayer::~MediaPlayer() {
  host::State& s = host::state();
  std::lock_guard<std::recursive_mutex> g(s.lock);
  s.players.erase(std::remove(s.players.begin(), s.players.end(), this), s.players.end());
  host::record(text(this, "destroyed"));
}

status_t MediaPlayer::setDataSource(const char* path, const void*) {
  std::string file = host::rootPath(path);
  // rootPath gives "" for a null or relative path, or without a usable root, and that counts as
  // unreadable too.
  bool readable = !file.empty() && access(file.c_str(), R_OK) == 0;
  host::record(text(this, std::string("setDataSource ") + (path ? path : "") +
                              (readable ? "" : " unreadable")));
  if (!readable) return UNKNOWN_ERROR;
  has_source_ = true;
  return OK;
}

status_t MediaPlayer::setVideoSurfaceTexture(const sp<IGraphicBufferProducer>& producer) {
  host::record(text(this, std::string("setVideoSurfaceTexture ") +
                              (producer ? producer->name().string() : "null")));
  // The producer is logged but not kept; success depends solely on a source having been set.
  return has_source_ ? OK : INVALID_OPERATION;
}

status_t MediaPlayer::setAudioStreamType(int type) {
  host::record(text(this, "setAudioStreamType " + std::to_string(type)));
  return OK;
}

status_t MediaPlayer::setLooping(int loop) {
  host::record(text(this, "setLooping " + std::to_string(loop)));
  looping_ = loop != 0;
  return OK;
}

status_t MediaPlayer::setVolume(float left, float right) {
  host::record(text(this, "setVolume " + num(left) + " " + num(right)));
  return OK;
}

status_t MediaPlayer::prepare() {
  host::record(text(this, "prepare"));
  if (!has_source_) return INVALID_OPERATION;
  prepared_ = true;
  return OK;
}

status_t MediaPlayer::start() {
  host::record(text(this, "start"));
  // stop leaves prepared_ set, so a stopped player can be started again without another prepare.
  if (!prepared_) return INVALID_OPERATION;
  started_ = true;
  // Lets a player that has reached its end play again; otherwise isPlaying would stay false after
  // a restart.
  ended_ = false;
  return OK;
}

status_t MediaPlayer::stop() {
  host::record(text(this, "stop"));
  // A stopped player is skipped by finishPlayback, so it never logs reaching the end.
  started_ = false;
  return OK;
}

bool MediaPlayer::isPlaying() {
  std::lock_guard<std::recursive_mutex> g(host::state().lock);
  return started_ && !ended_ && !disconnected_;
}

void MediaPlayer::disconnect() {
  host::record(text(this, "disconnect"));
  disconnected_ = true;
}

status_t AudioSystem::getStreamVolumeIndex(int stream, int* index, uint32_t device) {
  host::State& s = host::state();
  std::lock_guard<std::recursive_mutex> g(s.lock);
  // A scripted error wins over a scripted index and leaves *index untouched.
  if (s.volumeStatus != OK) return s.volumeStatus;
  // The key is the pair of stream and device, so an index set for one device does not answer for
  // another. A pair without an entry reports 5.
  auto it = s.volumes.find({stream, device});
  *index = it == s.volumes.end() ? 5 : it->second;
  return OK;
}

namespace host {

void finishPlayback() {
  std::lock_guard<std::recursive_mutex> g(state().lock);
  // The lock is held for the whole walk, as the constructor and destructor change this list under
  // it. Looping players never end, and one that has ended is not logged twice.
  for (MediaPlayer* mp : state().players)
    if (mp->started_ && !mp->looping_ && !mp->ended_) {
      mp->ended_ = true;
      record(text(mp, "reaches the end"));
    }
}

}  // namespace host
}  // namespace android
