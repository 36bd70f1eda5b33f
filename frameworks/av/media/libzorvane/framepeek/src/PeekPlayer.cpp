/*
 * Takes the player's control calls and leaves reading, decoding and display to a playback thread
 * that start creates. The thread idles unless mState is started, and ends once it sees mStop. That
 * flag, the thread bookkeeping and the window are shared under mLock. A source must be set before
 * start, because the thread opens it as soon as it runs.
 */
#include "PeekPlayer.h"

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "PeekStream.h"
#include "framedec/framedec.h"

namespace android {

PeekPlayer::PeekPlayer()
    : mWindow(nullptr),
      mFd(-1),
      mFile(nullptr),
      mPath(nullptr),
      mDecoder(nullptr),
      mRate(kPeekRateDefault),
      mFrames(0),
      mStop(0),
      mState(kStateStopped),
      mThread(),
      mHasThread(false),
      mSystem(PeekSystem::standard()) {}

PeekPlayer::~PeekPlayer() {
  if (mHasThread) {
    // The thread uses the decoder, source and window, so it must end before they are released. The
    // lock is dropped before the join because the thread takes it to read mStop and to set
    // mThreadEnded.
    mLock.lock();
    mStop = 1;
    mLock.unlock();
    pthread_join(mThread, nullptr);
    mHasThread = false;
  }
  if (mDecoder) {
    DestroyVideoDecoder(mDecoder);
    mDecoder = nullptr;
  }
  if (mFile) fclose(mFile);
  mFile = nullptr;
  if (mFd >= 0) close(mFd);
  mFd = -1;
  free(mPath);
  mPath = nullptr;
  mWindow.clear();
}

status_t PeekPlayer::initCheck() { return OK; }
status_t PeekPlayer::setUID(uid_t) { return OK; }
status_t PeekPlayer::setParameter(int, const Parcel&) { return OK; }
status_t PeekPlayer::setVideoSurface(const sp<Surface>&) { return OK; }
status_t PeekPlayer::setLooping(int) { return OK; }
status_t PeekPlayer::setScreen(int) { return OK; }

status_t PeekPlayer::setDataSource(const char* url, const KeyedVector<String8, String8>*) {
  if (!url) return ERROR_UNSUPPORTED;
  char* copy = strdup(url);
  if (!copy) return NO_MEMORY;
  free(mPath);
  mPath = copy;
  return OK;
}

status_t PeekPlayer::setDataSource(int fd, int64_t, int64_t) {
  // The caller keeps its own descriptor, but both share one file position, and the first read
  // begins wherever that stands. Once set, a descriptor takes precedence over a path.
  int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return ERROR_UNSUPPORTED;
  if (mFd >= 0) close(mFd);
  mFd = copy;
  return OK;
}

status_t PeekPlayer::setDataSource(const sp<IStreamSource>&) { return ERROR_UNSUPPORTED; }
status_t PeekPlayer::getParameter(int, Parcel*) { return ERROR_UNSUPPORTED; }

status_t PeekPlayer::setVideoSurfaceTexture(const sp<IGraphicBufferProducer>& producer) {
  sp<Surface> window;
  if (producer) window = new Surface(producer, true);
  {
    // The playback thread uses the window under this lock.
    Mutex::Autolock l(mLock);
    std::swap(window, mWindow);
    // Makes the thread set usage, scaling and geometry on the new window before it dequeues a
    // buffer from it.
    mWindowFresh = true;
  }
  return OK;  // the previous window goes here, outside the lock
}

status_t PeekPlayer::prepare() {
  // Nothing is opened here, so a missing or unreadable source does not show up as an error from
  // prepare.
  mState = kStatePrepared;
  return OK;
}

status_t PeekPlayer::prepareAsync() {
  if (prepare() == OK)
    sendEvent(MEDIA_PREPARED, 0, 0);
  else
    sendEvent(MEDIA_ERROR, MEDIA_ERROR_UNKNOWN, -1);
  return OK;
}

status_t PeekPlayer::start() {
  // A thread that has ended, or will end at its stop flag, would leave this
  // start playing nothing while reporting success: join it and start anew.
  mLock.lock();
  // A thread cannot join itself, so a start called on the playback thread skips the join.
  bool joinOld = mHasThread && (mThreadEnded || mStop) && !pthread_equal(mThread, pthread_self());
  mLock.unlock();
  if (joinOld) {
    pthread_join(mThread, nullptr);
    mLock.lock();
    mHasThread = false;
    mLock.unlock();
  }
  // A live thread is reused: after a pause it is still polling mState and goes on from where it
  // was.
  if (mHasThread) {
    mState = kStateStarted;
    return OK;
  }
  // The thread counts as existing before it can run: a stop that comes
  // while it is being created (even from the thread itself) is not lost.
  mLock.lock();
  mStop = 0;
  mHasThread = true;
  mThreadEnded = false;
  mLock.unlock();
  mState = kStateStarted;
  pthread_t thread{};
  if (mSystem->startThread(&thread, PeekPlayerThread, this) != 0 || !thread) {
    mLock.lock();
    mHasThread = false;
    mLock.unlock();
    mState = kStateStopped;
    return UNKNOWN_ERROR;
  }
  mThread = thread;
  return OK;
}

// The thread is not joined here: it sees the flag and ends by itself.
status_t PeekPlayer::stop() {
  mLock.lock();
  if (mHasThread) mStop = 1;
  mLock.unlock();
  mState = kStateStopped;
  mFrames = 0;
  sendEvent(MEDIA_PLAYBACK_COMPLETE, 0, 0);
  return OK;
}

status_t PeekPlayer::pause() {
  // The thread sees this on its next pass and sleeps 10 ms between checks, keeping its decoder.
  // Its timer runs on; after a resume, a picture more than 100 ms late sets the timer back to that
  // picture's due time.
  mState = kStatePaused;
  return OK;
}

bool PeekPlayer::isPlaying() { return mState == kStateStarted; }

status_t PeekPlayer::seekTo(int) {
  sendEvent(MEDIA_SEEK_COMPLETE, 0, 0);
  return ERROR_UNSUPPORTED;
}

status_t PeekPlayer::getCurrentPosition(int* msec) {
  int rate = mRate;
  int perFrame = rate ? 1000000 / rate : 333;
  if (msec) *msec = mFrames * perFrame / 1000;
  return OK;
}

status_t PeekPlayer::getDuration(int* msec) {
  if (msec) *msec = 5000;
  return OK;
}

// Source and window stay set, and the completion event is sent as for a stop.
status_t PeekPlayer::reset() { return stop(); }

player_type PeekPlayer::playerType() { return PEEK_PLAYER; }

status_t PeekPlayer::invoke(const Parcel&, Parcel*) { return INVALID_OPERATION; }

status_t PeekPlayer::getMetadata(const media::Metadata::Filter&, Parcel* records) {
  if (!records) return OK;
  media::Metadata metadata(records);
  metadata.appendHeader();
  metadata.appendBool(media::Metadata::kPauseAvailable, true);
  return OK;
}

int PeekPlayer::getMeidaPlayerState() { return mState; }

status_t PeekPlayer::generalInterface(int command, int, int, int, void* out) {
  if (command == 3 && out) *static_cast<int*>(out) = 0;
  return OK;
}

void PeekPlayer::setAudioSink(const sp<AudioSink>&) {}

}  // namespace android
