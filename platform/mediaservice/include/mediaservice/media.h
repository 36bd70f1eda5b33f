// Stands for Android's media player service interface for player plug-ins
// (libmedia): MediaPlayerBase with its listener, MediaPlayerInterface, the
// event and player-type numbers, and Metadata written into a Parcel.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <vector>

#include "mediaservice/gui.h"
#include "mediaservice/parcel.h"
#include "mediaservice/utils.h"

namespace android {

class String8;
template <typename KEY, typename VALUE>
class KeyedVector;

enum { ERROR_UNSUPPORTED = -1010 };

enum media_event_type {
  MEDIA_NOP = 0,
  MEDIA_PREPARED = 1,
  MEDIA_PLAYBACK_COMPLETE = 2,
  MEDIA_BUFFERING_UPDATE = 3,
  MEDIA_SEEK_COMPLETE = 4,
  MEDIA_ERROR = 100,
};

enum { MEDIA_ERROR_UNKNOWN = 1 };

enum player_type {
  PEEK_PLAYER = 10,
};

typedef void (*notify_callback_f)(void* cookie, int msg, int ext1, int ext2, const Parcel* obj);

class IStreamSource : public virtual RefBase {};

namespace media {

// Writes metadata records into a parcel: a header (total bytes, the marker
// "META"), then per record its bytes, key, value type and value.
class Metadata {
 public:
  typedef int32_t Type;
  typedef std::vector<Type> Filter;

  enum { kPauseAvailable = 1, kSeekBackwardAvailable = 2, kSeekForwardAvailable = 3 };
  enum { STRING_VAL = 1, INTEGER_VAL, BOOLEAN_VAL, LONG_VAL };
  static const int32_t kMetaMarker = 0x4d455441;  // 'M' 'E' 'T' 'A'

  explicit Metadata(Parcel* p) : mData(p), mBegin(p->dataPosition()) {}
  ~Metadata() { updateLength(); }
  bool appendHeader();
  bool appendBool(Type key, bool value);
  // Writes the total length into the header.
  void updateLength();

 private:
  Parcel* mData;
  size_t mBegin;
  bool mHeader = false;
};

}  // namespace media

class MediaPlayerBase : public RefBase {
 public:
  class AudioSink : public RefBase {};

  MediaPlayerBase() : mCookie(nullptr), mNotify(nullptr) {}
  ~MediaPlayerBase() override {}

  virtual status_t initCheck() = 0;
  virtual status_t setUID(uid_t uid) = 0;
  virtual status_t setDataSource(const char* url,
                                 const KeyedVector<String8, String8>* headers) = 0;
  virtual status_t setDataSource(int fd, int64_t offset, int64_t length) = 0;
  virtual status_t setDataSource(const sp<IStreamSource>& source) = 0;
  virtual status_t setVideoSurface(const sp<Surface>& surface) = 0;
  virtual status_t setVideoSurfaceTexture(const sp<IGraphicBufferProducer>& producer) = 0;
  virtual status_t prepare() = 0;
  virtual status_t prepareAsync() = 0;
  virtual status_t start() = 0;
  virtual status_t stop() = 0;
  virtual status_t pause() = 0;
  virtual bool isPlaying() = 0;
  virtual status_t seekTo(int msec) = 0;
  virtual status_t getCurrentPosition(int* msec) = 0;
  virtual status_t getDuration(int* msec) = 0;
  virtual status_t reset() = 0;
  virtual status_t setLooping(int loop) = 0;
  virtual status_t setScreen(int screen) = 0;
  virtual player_type playerType() = 0;
  virtual status_t setParameter(int key, const Parcel& request) = 0;
  virtual status_t getParameter(int key, Parcel* reply) = 0;
  virtual status_t invoke(const Parcel& request, Parcel* reply) = 0;
  virtual status_t getMetadata(const media::Metadata::Filter& ids, Parcel* records) = 0;
  virtual int getMeidaPlayerState() = 0;
  virtual status_t generalInterface(int command, int arg1, int arg2, int arg3, void* out) = 0;

  void setNotifyCallback(void* cookie, notify_callback_f notifyFunc) {
    Mutex::Autolock l(mNotifyLock);
    mCookie = cookie;
    mNotify = notifyFunc;
  }

  // Calls the listener under the notify lock, when one is set.
  void sendEvent(int msg, int ext1 = 0, int ext2 = 0, const Parcel* obj = nullptr) {
    Mutex::Autolock l(mNotifyLock);
    if (mNotify) mNotify(mCookie, msg, ext1, ext2, obj);
  }

 private:
  Mutex mNotifyLock;
  void* mCookie;
  notify_callback_f mNotify;
};

class MediaPlayerInterface : public MediaPlayerBase {
 public:
  ~MediaPlayerInterface() override {}
  virtual void setAudioSink(const sp<AudioSink>& audioSink) = 0;
};

}  // namespace android
