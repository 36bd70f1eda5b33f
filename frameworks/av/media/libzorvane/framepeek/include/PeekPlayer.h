// PeekPlayer: the media player service's thumbnail player (player type 10).
// It plays a file of length-prefixed compressed video frames in a loop into
// the video surface through the system-on-chip's video decoder.
#pragma once

#include <pthread.h>
#include <stdint.h>
#include <stdio.h>

#include <atomic>

#include "AvTimer.h"
#include "PeekSystem.h"
#include "mediaservice/media.h"

struct FdDecoder;

namespace android {

class __attribute__((visibility("default"))) PeekPlayer : public MediaPlayerInterface {
 public:
  enum { kStateStopped = 0, kStatePrepared = 1, kStateStarted = 3, kStatePaused = 5 };

  PeekPlayer();
  ~PeekPlayer() override;

  status_t initCheck() override;
  status_t setUID(uid_t uid) override;
  status_t setDataSource(const char* url, const KeyedVector<String8, String8>* headers) override;
  status_t setDataSource(int fd, int64_t offset, int64_t length) override;
  status_t setDataSource(const sp<IStreamSource>& source) override;
  status_t setVideoSurface(const sp<Surface>& surface) override;
  status_t setVideoSurfaceTexture(const sp<IGraphicBufferProducer>& producer) override;
  status_t prepare() override;
  status_t prepareAsync() override;
  status_t start() override;
  status_t stop() override;
  status_t pause() override;
  bool isPlaying() override;
  status_t seekTo(int msec) override;
  status_t getCurrentPosition(int* msec) override;
  status_t getDuration(int* msec) override;
  status_t reset() override;
  status_t setLooping(int loop) override;
  status_t setScreen(int screen) override;
  player_type playerType() override;
  status_t setParameter(int key, const Parcel& request) override;
  status_t getParameter(int key, Parcel* reply) override;
  status_t invoke(const Parcel& request, Parcel* reply) override;
  status_t getMetadata(const media::Metadata::Filter& ids, Parcel* records) override;
  int getMeidaPlayerState() override;
  status_t generalInterface(int command, int arg1, int arg2, int arg3, void* out) override;
  void setAudioSink(const sp<AudioSink>& audioSink) override;

  // Opens the stream, reads its rate and sets up the decoder.
  virtual status_t initDecoder();

  // Clock, sleeps and thread start for this player; set before start.
  void setSystem(PeekSystem* system) { mSystem = system; }

 private:
  enum PassResult { kPassDone, kPassStalled };

  static void* PeekPlayerThread(void* player);
  void playback();
  PassResult decodePass();
  bool restartStream(int* restarts);
  bool outputPicture(AvTimer& timer, int64_t frameUs, bool* timerStarted);
  bool stopRequested();

  bool readSource(void* buffer, size_t n);
  void closeSource();

  sp<Surface> mWindow;        // guarded by mLock
  bool mWindowFresh = false;  // not yet set up for pictures; guarded by mLock
  int mFd;
  FILE* mFile;
  char* mPath;
  FdDecoder* mDecoder;
  std::atomic<int> mRate;
  std::atomic<int> mFrames;
  int mStop;                  // guarded by mLock
  std::atomic<int> mState;
  pthread_t mThread;          // set once start has created the thread
  bool mHasThread;            // written under mLock; read by stop under it
  bool mThreadEnded = false;  // the thread's body has returned; guarded by mLock
  Mutex mLock;
  PeekSystem* mSystem;
};

}  // namespace android
