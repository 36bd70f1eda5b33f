// Stands for Android's libmedia as the boot animation uses it: the media
// player client and the audio system's stream volume query.
//
// Host build: a player decodes nothing. It checks that its file is readable
// (beneath ZORVI_ROOT), keeps its state, and logs every call; the end of
// playback and the stream volumes are scripted through host.h.
#pragma once

#include "zorvi/android/gui.h"
#include "zorvi/android/utils.h"

namespace android {
namespace host {
void finishPlayback();
}

enum {
  AUDIO_STREAM_MUSIC = 3,
};
enum : uint32_t {
  AUDIO_DEVICE_OUT_DEFAULT = 0x40000000u,
};

class MediaPlayer : public RefBase {
 public:
  MediaPlayer();
  ~MediaPlayer() override;
  int id() const { return id_; }

  status_t setDataSource(const char* path, const void* headers);
  status_t setVideoSurfaceTexture(const sp<IGraphicBufferProducer>& producer);
  status_t setAudioStreamType(int type);
  status_t setLooping(int loop);
  status_t setVolume(float left, float right);
  status_t prepare();
  status_t start();
  status_t stop();
  bool isPlaying();
  void disconnect();

 private:
  friend void host::finishPlayback();
  int id_;
  bool has_source_ = false, prepared_ = false, started_ = false, looping_ = false;
  bool ended_ = false, disconnected_ = false;
};

class AudioSystem {
 public:
  static status_t getStreamVolumeIndex(int stream, int* index, uint32_t device);
};

}  // namespace android
