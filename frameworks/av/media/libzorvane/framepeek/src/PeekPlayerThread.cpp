// The playback thread: feeds the stream's frames to the decoder, copies each
// picture into a window buffer as YV12 and paces the pictures with AvTimer.
// At the end of the stream it starts again from the first record.
#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

#include "PeekPlayer.h"
#include "PeekStream.h"
#include "framedec/framedec.h"
#include "zorvi/log.h"

namespace android {

namespace {

const char kSource[] = "peekplayer";

constexpr int kCodecFormat = 277;
constexpr int kWindowUsage = 0x2130;
constexpr int64_t kIdleSleepUs = 10000;
constexpr int64_t kRetrySleepUs = 5000;
constexpr int64_t kEarlyUs = 1000;
constexpr int64_t kLateUs = 100000;

}  // namespace

bool PeekPlayer::readSource(void* buffer, size_t n) {
  char* p = static_cast<char*>(buffer);
  if (mFd >= 0) {
    while (n > 0) {
      ssize_t got = read(mFd, p, n);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      p += got;
      n -= size_t(got);
    }
    return true;
  }
  return mFile && fread(p, 1, n, mFile) == n;
}

void PeekPlayer::closeSource() {
  if (mFd >= 0) {
    close(mFd);
    mFd = -1;
  } else if (mFile) {
    fclose(mFile);
    mFile = nullptr;
  }
}

status_t PeekPlayer::initDecoder() {
  if (mFd < 0) {
    if (!mPath) return UNKNOWN_ERROR;
    if (mFile) fclose(mFile);
    mFile = fopen(mPath, "rb");
    if (!mFile) return UNKNOWN_ERROR;
  }
  uint8_t header[kPeekStreamHeaderBytes], rate[4];
  if (!readSource(header, sizeof header) || !readSource(rate, sizeof rate)) {
    closeSource();
    return UNKNOWN_ERROR;
  }
  mRate = PeekNormaliseRate(int32_t(PeekLe32(rate)));
  if (mDecoder) {
    mFrames = 0;
    return OK;
  }

  FdDecoder* decoder = CreateVideoDecoder();
  if (!decoder) {
    closeSource();
    return UNKNOWN_ERROR;
  }
  FdStreamInfo info;
  memset(&info, 0, sizeof info);
  info.iCodecFormat = kCodecFormat;
  info.iFrameRate = mRate;
  info.iFrameDuration = mRate ? 1000000 / mRate : 0;
  info.iAspectRatio = 1000;
  FdConfig config;
  memset(&config, 0, sizeof config);
  config.auWord[32 / 4] = 4;
  config.auWord[40 / 4] = 1;
  config.auWord[52 / 4] = 0x20000;
  config.auWord[72 / 4] = 16;
  if (InitializeVideoDecoder(decoder, &info, &config) != 0) {
    __android_log_print(ANDROID_LOG_ERROR, nullptr,
                        "<%s:%u>: \33[40;31minitialize video decoder fail.\33[0m", kSource, 414u);
    DestroyVideoDecoder(decoder);
    closeSource();
    return UNKNOWN_ERROR;
  }
  mDecoder = decoder;
  mFrames = 0;
  return OK;
}

void* PeekPlayer::PeekPlayerThread(void* player) {
  PeekPlayer* self = static_cast<PeekPlayer*>(player);
  self->playback();
  Mutex::Autolock l(self->mLock);
  self->mThreadEnded = true;
  return nullptr;
}

bool PeekPlayer::stopRequested() {
  Mutex::Autolock l(mLock);
  return mStop != 0;
}

void PeekPlayer::playback() {
  AvTimer timer(mSystem);
  if (initDecoder() == OK) {
    int rate = mRate;
    int64_t frameUs = rate ? 1000000000LL / rate : 40000;
    bool timerStarted = false;
    while (!stopRequested()) {
      if (mState != kStateStarted) {
        mSystem->sleepUs(kIdleSleepUs);
        continue;
      }
      if (ValidPictureNum(mDecoder, 0) == 0) {
        // A stream with nothing to decode must not spin past the stop flag.
        if (decodePass() == kPassStalled) mSystem->sleepUs(kIdleSleepUs);
        continue;
      }
      if (!outputPicture(timer, frameUs, &timerStarted)) break;
    }
  }
  if (mDecoder) DestroyVideoDecoder(mDecoder);
  mDecoder = nullptr;
}

// Back to the first record. False when the stream cannot be read again or
// when this pass already restarted without finding a record to submit.
bool PeekPlayer::restartStream(int* restarts) {
  bool ok = false;
  if (mFd >= 0)
    ok = lseek(mFd, kPeekStreamHeaderBytes, SEEK_SET) == kPeekStreamHeaderBytes;
  else if (mFile)
    ok = fseek(mFile, kPeekStreamHeaderBytes, SEEK_SET) == 0;
  uint8_t rate[4];
  if (ok) ok = readSource(rate, sizeof rate);
  if (ok) mRate = PeekNormaliseRate(int32_t(PeekLe32(rate)));
  mFrames = 0;
  return ok && ++*restarts < 2;
}

PeekPlayer::PassResult PeekPlayer::decodePass() {
  int restarts = 0;
  for (;;) {
    int result = DecodeVideoStream(mDecoder, 0, 0, 0, 0);
    if (result == FD_DECODE_FRAME_DONE || result == FD_DECODE_NO_PICTURE_BUFFER ||
        result == FD_DECODE_NO_BITSTREAM_END || result < 0)
      return kPassDone;
    if (result != FD_DECODE_NEEDS_DATA) continue;

    uint8_t length[4];
    if (!readSource(length, sizeof length)) {
      if (!restartStream(&restarts)) return kPassStalled;
      continue;
    }
    // Lengths are unsigned; one beyond any buffer takes the reset path.
    uint32_t n = PeekLe32(length);
    char *part0 = nullptr, *part1 = nullptr;
    int size0 = 0, size1 = 0;
    bool fits = n <= INT32_MAX &&
                RequestVideoStreamBuffer(mDecoder, int(n), &part0, &size0, &part1, &size1, 0) == 0 &&
                size0 >= 0 && size1 >= 0 && int64_t(size0) + size1 >= int64_t(n) &&
                (n == 0 || part0) && (n <= uint32_t(size0) || part1);
    if (!fits) {
      ResetVideoDecoder(mDecoder);
      if (!restartStream(&restarts)) return kPassStalled;
      continue;
    }
    // The buffer is a ring: what does not fit in part 0 goes to part 1.
    size_t first = std::min<size_t>(n, size_t(size0));
    if (!readSource(part0, first) || (n > first && !readSource(part1, n - first))) {
      // A record cut short by the end of the file is not submitted.
      if (!restartStream(&restarts)) return kPassStalled;
      continue;
    }
    FdStreamData data;
    memset(&data, 0, sizeof data);
    data.pData = part0;
    data.iLength = int32_t(n);
    data.i64Pts = -1;
    data.i64Second = -1;
    data.bFirstPart = 1;
    data.bLastPart = 1;
    SubmitVideoStreamData(mDecoder, &data, 0);
    return kPassDone;
  }
}

// Shows the decoder's next picture. False when the stop flag ends the thread.
bool PeekPlayer::outputPicture(AvTimer& timer, int64_t frameUs, bool* timerStarted) {
  FdPicture* next = NextPictureInfo(mDecoder, 0);
  if (!next) {
    mSystem->sleepUs(kRetrySleepUs);
    return true;
  }
  int w = next->iWidth, h = next->iHeight;

  mLock.lock();
  if (mStop) {
    mLock.unlock();
    return false;
  }
  sp<Surface> window = mWindow;
  if (!window) {
    mLock.unlock();
    mSystem->sleepUs(kRetrySleepUs);
    return true;
  }
  ANativeWindow* anw = window.get();
  if (mWindowFresh) {
    // Set up from the first picture; again for a window set during playback.
    native_window_set_usage(anw, kWindowUsage);
    native_window_set_scaling_mode(anw, NATIVE_WINDOW_SCALING_MODE_SCALE_TO_WINDOW);
    native_window_set_buffers_geometry(anw, (w + 15) & ~15, (h + 7) & ~7, HAL_PIXEL_FORMAT_YV12);
    native_window_set_buffers_transform(anw, 0);
    mWindowFresh = false;
  }
  if (!*timerStarted) {
    timer.SetTime(0);
    timer.SetSpeed(1000);
    timer.Start();
    *timerStarted = true;
  }

  ANativeWindowBuffer* buffer = nullptr;
  int fenceFd = -1;
  int err = anw->dequeueBuffer(anw, &buffer, &fenceFd);
  if (err != 0) {
    __android_log_print(ANDROID_LOG_DEBUG, nullptr,
                        "<%s:%u>: Surface::dequeueBuffer returned error %d", kSource, 549u, err);
    mLock.unlock();
    mSystem->sleepUs(kRetrySleepUs);
    return true;
  }
  sp<Fence> fence = new Fence(fenceFd);
  err = fence->wait(Fence::TIMEOUT_NEVER);
  if (err != 0) {
    // The window takes a descriptor of its own; ours closes with the fence.
    anw->cancelBuffer(anw, buffer, fence->dup());
    __android_log_print(ANDROID_LOG_DEBUG, nullptr, "<%s:%u>: fence->wait returned error %d",
                        kSource, 568u, err);
    mLock.unlock();
    mSystem->sleepUs(kRetrySleepUs);
    return true;
  }

  // A picture larger than the buffers set up for the first one is cut to them.
  GraphicBufferMapper& mapper = GraphicBufferMapper::get();
  void* vaddr = nullptr;
  err = mapper.lock(buffer->handle, GRALLOC_USAGE_SW_WRITE_OFTEN,
                    Rect(std::min(w, buffer->width), std::min(h, buffer->height)), &vaddr);
  FdPicture* picture = nullptr;
  if (err == 0 && vaddr) {
    picture = RequestPicture(mDecoder, 0);
    if (picture) {
      size_t capacity = size_t(std::max(buffer->stride, 0)) * std::max(buffer->height, 0);
      capacity += capacity / 2;
      size_t luma = picture->iWidth > 0 && picture->iHeight > 0
                        ? size_t(picture->iWidth) * size_t(picture->iHeight)
                        : 0;
      size_t lumaBytes = picture->pLuma ? std::min(luma, capacity) : 0;
      size_t chromaBytes = picture->pChroma ? std::min(luma / 2, capacity - lumaBytes) : 0;
      uint8_t* out = static_cast<uint8_t*>(vaddr);
      if (lumaBytes) memcpy(out, picture->pLuma, lumaBytes);
      if (chromaBytes) memcpy(out + lumaBytes, picture->pChroma, chromaBytes);
      ReturnPicture(mDecoder, picture);
    }
    mapper.unlock(buffer->handle);
  }
  if (!picture) {
    anw->cancelBuffer(anw, buffer, -1);
    mLock.unlock();
    mSystem->sleepUs(kRetrySleepUs);
    return true;
  }
  mLock.unlock();

  int64_t due = int64_t(mFrames) * frameUs;
  int64_t now = timer.GetTime();
  if (now + kEarlyUs < due)
    mSystem->sleepUs(due - now);
  else if (now > due + kLateUs)
    timer.SetTime(due);

  mLock.lock();
  if (mStop) {
    // Stopping with a picture in hand: the buffer goes back unshown.
    anw->cancelBuffer(anw, buffer, -1);
    mLock.unlock();
    return false;
  }
  anw->queueBuffer(anw, buffer, -1);
  mLock.unlock();
  mFrames++;
  return true;
}

}  // namespace android
