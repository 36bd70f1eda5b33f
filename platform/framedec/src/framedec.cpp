/*
 * Simulates a video decoder whose output can be predicted from its input. Compressed bytes go into
 * a ring buffer: a caller requests space, writes there, submits the frame, and a later decode call
 * turns the oldest frame into a picture. That picture waits in a ready queue until it is
 * requested, and then counts as handed out until it is returned. Calls are logged in process-wide
 * state, which also holds the failures and settings a test injects. One mutex guards that state
 * and the decoders alike.
 */
#include "framedec/framedec.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "framedec/fake.h"
#include "framedec/poolglue.h"

namespace {

// Limit on ready and handed-out pictures together, so a caller that keeps its pictures stalls
// decoding.
constexpr int kMaxPictures = 4;
// Beyond this many lines the log stops growing, which bounds memory when a caller polls in a loop.
constexpr size_t kMaxLogLines = 200000;

struct Frame {
  std::string bytes;
};

// State common to all decoders. The decoder functions hold lock while they work on a decoder too,
// so FdDecoder needs no mutex of its own and calls from several threads run one after another.
struct Shared {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> calls;
  std::vector<std::string> submitted;
  // Not cleared by Reset, so a decoder leaked by an earlier test still shows.
  int live = 0;
  bool createFails = false;
  int initializeResult = 0;
  int bufferSize = 0;
  int pictureWidth = 32;
  int pictureHeight = 16;
  std::deque<int> decodeScript;
  std::deque<int> requestScript;
  // Keeps counting across Reset, so the numbers in the log do not restart at 1.
  int nextPictureId = 1;
};

Shared& shared() {
  static Shared* s = new Shared;  // outlives threads that end after main
  return *s;
}

// The caller must hold s.lock. Waiters are woken even when the line is dropped.
void logLocked(Shared& s, std::string line) {
  if (s.calls.size() < kMaxLogLines) s.calls.push_back(std::move(line));
  s.changed.notify_all();
}

}  // namespace

// The bytes in use start at readPos and run for used bytes, wrapping at ringSize; the write
// position is derived from the two. Submitting raises used, and decoding moves readPos forward and
// lowers used by the same amount, which keeps used between 0 and ringSize.
struct FdDecoder {
  bool initialized = false;
  char* ring = nullptr;
  int ringSize = 0;
  int readPos = 0;
  int used = 0;
  std::deque<Frame> pending;
  std::deque<FdPicture*> ready;
  // Pictures lent to the caller. They are still tracked here so that ReturnPicture can recognise
  // them and destruction can free them.
  std::vector<FdPicture*> out;
};

namespace {

void freePicture(FdPicture* p) {
  PoolGlueFree(p->pLuma);
  PoolGlueFree(p->pChroma);
  delete p;
}

void pictureSize(const Shared& s, const std::string& frame, int* w, int* h) {
  *w = s.pictureWidth;
  *h = s.pictureHeight;
  int pw, ph, n = 0;
  // %n is not counted in the result and is stored only once the colon has matched, so n > 0 proves
  // that the prefix is complete. "@64x32:abc" gives 64 x 32 with n = 7, while "@64x32" leaves n at
  // 0 and keeps the default size. Zero, negative or oversized dimensions keep the default as well.
  if (sscanf(frame.c_str(), "@%dx%d:%n", &pw, &ph, &n) == 2 && n > 0 && pw > 0 && ph > 0 &&
      pw <= 4096 && ph <= 4096) {
    *w = pw;
    *h = ph;
  }
}

// "abc" stretched to 5 bytes gives "abcab"; inverted, the 'a' (0x61) becomes 0x9e. An empty frame
// yields zeros in both modes, which also avoids a modulo by zero.
std::string repeat(const std::string& frame, size_t n, bool invert) {
  std::string plane(n, '\0');
  if (frame.empty()) return plane;
  for (size_t i = 0; i < n; i++) {
    unsigned char c = frame[i % frame.size()];
    plane[i] = char(invert ? ~c : c);
  }
  return plane;
}

// Needs s.lock held because it takes the next id. The frame is used whole, so a size prefix also
// appears in the planes.
FdPicture* makePicture(Shared& s, const std::string& frame) {
  int w, h;
  pictureSize(s, frame, &w, &h);
  size_t luma = size_t(w) * h;
  auto* p = new FdPicture{};
  p->iId = s.nextPictureId++;
  p->iWidth = w;
  p->iHeight = h;
  p->i64Pts = -1;
  p->pLuma = static_cast<char*>(PoolGlueAlloc(luma));
  p->pChroma = static_cast<char*>(PoolGlueAlloc(luma / 2));
  std::string y = repeat(frame, luma, false), c = repeat(frame, luma / 2, true);
  memcpy(p->pLuma, y.data(), y.size());
  memcpy(p->pChroma, c.data(), c.size());
  return p;
}

// Forgets queued frames and ready pictures but keeps the ring itself. Pictures already handed out
// are left alone, so they stay valid across ResetVideoDecoder and must still be returned.
void dropStream(FdDecoder* d) {
  d->pending.clear();
  d->readPos = 0;
  d->used = 0;
  for (FdPicture* p : d->ready) freePicture(p);
  d->ready.clear();
}

}  // namespace

extern "C" FdDecoder* CreateVideoDecoder(void) {
  Shared& s = shared();
  std::lock_guard<std::mutex> g(s.lock);
  if (s.createFails) {
    logLocked(s, "CreateVideoDecoder -> null");
    return nullptr;
  }
  s.live++;
  logLocked(s, "CreateVideoDecoder");
  return new FdDecoder;
}

extern "C" int InitializeVideoDecoder(FdDecoder* d, FdStreamInfo* info, FdConfig* config) {
  Shared& s = shared();
  std::lock_guard<std::mutex> g(s.lock);
  std::string line = "InitializeVideoDecoder";
  if (!d || !info || !config) {
    logLocked(s, line + " bad arguments -> -1");
    return -1;
  }
  char text[160];
  snprintf(text, sizeof text, " format=%d sub=%d tag=%d rate=%d duration=%d aspect=%d",
           info->iCodecFormat, info->iSubFormat, info->iCodecTag, info->iFrameRate,
           info->iFrameDuration, info->iAspectRatio);
  line += text;
  for (int i = 0; i < 7; i++) {
    if (info->aiReserved[i]) line += " reserved" + std::to_string(i) + "=" + std::to_string(info->aiReserved[i]);
  }
  line += " config";
  for (int i = 0; i < 20; i++) {
    if (!config->auWord[i]) continue;
    // Words are logged by byte offset and zero words are skipped, so word 13 appears as +52.
    snprintf(text, sizeof text, " +%d=0x%x", i * 4, config->auWord[i]);
    line += text;
  }
  // An injected failure skips the allocation, so the decoder stays uninitialized and later buffer
  // requests fail too.
  int result = s.initializeResult;
  if (result == 0) {
    int size = s.bufferSize ? s.bufferSize : int(config->auWord[13]);
    // A second initialization is refused and leaves the existing ring in place.
    if (size <= 0 || d->initialized) {
      result = -1;
    } else {
      d->ring = static_cast<char*>(PoolGlueAlloc(size_t(size)));
      d->ringSize = size;
      d->initialized = d->ring != nullptr;
      if (!d->ring) result = -1;
    }
  }
  logLocked(s, line + " -> " + std::to_string(result));
  return result;
}

extern "C" int RequestVideoStreamBuffer(FdDecoder* d, int size, char** part0, int* size0,
                                        char** part1, int* size1, int stream) {
  Shared& s = shared();
  std::lock_guard<std::mutex> g(s.lock);
  std::string line = "RequestVideoStreamBuffer " + std::to_string(size);
  *part0 = *part1 = nullptr;
  *size0 = *size1 = 0;
  // The outputs were cleared above, so a scripted result hands out no space even when it is 0.
  if (!s.requestScript.empty()) {
    int r = s.requestScript.front();
    s.requestScript.pop_front();
    logLocked(s, line + " -> " + std::to_string(r) + " (scripted)");
    return r;
  }
  // size is logged and must not be negative, but it does not limit the answer: all free space is
  // offered. With a ring of 100, readPos 70 and used 20, writing starts at 90; of the 80 free
  // bytes, 10 form part 0 and 70 form part 1.
  int free = d->ringSize - d->used;
  if (!d->initialized || free <= 0 || size < 0) {
    logLocked(s, line + " -> -1");
    return -1;
  }
  int write = (d->readPos + d->used) % d->ringSize;
  int first = std::min(free, d->ringSize - write);
  *part0 = d->ring + write;
  *size0 = first;
  if (free > first) {
    *part1 = d->ring;
    *size1 = free - first;
  }
  logLocked(s, line + " -> 0 (" + std::to_string(*size0) + "+" + std::to_string(*size1) + ")");
  return 0;
}

extern "C" int SubmitVideoStreamData(FdDecoder* d, FdStreamData* data, int stream) {
  Shared& s = shared();
  std::lock_guard<std::mutex> g(s.lock);
  std::string line = "SubmitVideoStreamData";
  if (!d->initialized || !data) {
    logLocked(s, line + " -> -1");
    return -1;
  }
  line += " " + std::to_string(data->iLength);
  int write = (d->readPos + d->used) % d->ringSize;
  int n = data->iLength;
  // A mismatch here is only noted in the log; the frame is still accepted.
  bool fieldsOk = data->i64Pts == -1 && data->i64Second == -1 && data->bFirstPart == 1 &&
                  data->bLastPart == 1 && !data->aiReserved[0] && !data->aiReserved[1] &&
                  !data->aiReserved[2] && !data->aiReserved[3];
  // Data must begin exactly at the current write position and fit the free space. A rejected
  // submission changes nothing but the log.
  if (data->pData != d->ring + write || n < 0 || n > d->ringSize - d->used) {
    logLocked(s, line + " outside the handed-out space -> -1");
    return -1;
  }
  if (!fieldsOk) line += " unexpected fields";
  // In the example of a ring of 100 written from 90, a 30-byte frame takes 10 bytes from the end
  // and 20 from the start. The copy makes the picture independent of later writes to the ring.
  int first = std::min(n, d->ringSize - write);
  Frame f;
  f.bytes.assign(d->ring + write, size_t(first));
  f.bytes.append(d->ring, size_t(n - first));
  d->used += n;
  s.submitted.push_back(f.bytes);
  d->pending.push_back(std::move(f));
  logLocked(s, line + " -> 0");
  return 0;
}

extern "C" int DecodeVideoStream(FdDecoder* d, int endOfStream, int keyFramesOnly, int dropLate,
                                 int64_t nowUs) {
  Shared& s = shared();
  std::lock_guard<std::mutex> g(s.lock);
  std::string line = "DecodeVideoStream";
  // The arguments have no effect on decoding; the log merely marks that some were nonzero.
  if (endOfStream || keyFramesOnly || dropLate || nowUs) line += " with arguments";
  int result;
  // Scripted results come before any other check, so they work even on an uninitialized decoder
  // and consume no frame.
  if (!s.decodeScript.empty()) {
    result = s.decodeScript.front();
    s.decodeScript.pop_front();
    logLocked(s, line + " -> " + std::to_string(result) + " (scripted)");
    return result;
  }
  if (!d->initialized) {
    result = -1;
  } else if (d->pending.empty()) {
    result = FD_DECODE_NEEDS_DATA;
  } else if (int(d->ready.size() + d->out.size()) >= kMaxPictures) {
    result = FD_DECODE_NO_PICTURE_BUFFER;
  } else {
    Frame f = std::move(d->pending.front());
    d->pending.pop_front();
    int n = int(f.bytes.size());
    // Frames leave in the order they were submitted, so moving readPos by this frame's length
    // releases exactly the oldest bytes.
    d->readPos = (d->readPos + n) % d->ringSize;
    d->used -= n;
    if (n > 0) d->ready.push_back(makePicture(s, f.bytes));
    result = FD_DECODE_FRAME_DONE;
  }
  logLocked(s, line + " -> " + std::to_string(result));
  return result;
}

extern "C" int ValidPictureNum(FdDecoder* d, int stream) {
  Shared& s = shared();
  std::lock_guard<std::mutex> g(s.lock);
  int n = int(d->ready.size());
  logLocked(s, "ValidPictureNum -> " + std::to_string(n));
  return n;
}

extern "C" FdPicture* NextPictureInfo(FdDecoder* d, int stream) {
  Shared& s = shared();
  std::lock_guard<std::mutex> g(s.lock);
  if (d->ready.empty()) {
    logLocked(s, "NextPictureInfo -> null");
    return nullptr;
  }
  // The picture stays at the front of the queue, so repeated calls give the same one until
  // RequestPicture takes it.
  FdPicture* p = d->ready.front();
  logLocked(s, "NextPictureInfo -> " + std::to_string(p->iWidth) + "x" + std::to_string(p->iHeight));
  return p;
}

extern "C" FdPicture* RequestPicture(FdDecoder* d, int stream) {
  Shared& s = shared();
  std::lock_guard<std::mutex> g(s.lock);
  if (d->ready.empty()) {
    logLocked(s, "RequestPicture -> null");
    return nullptr;
  }
  FdPicture* p = d->ready.front();
  // Moving the picture from ready to out leaves the total checked against kMaxPictures unchanged;
  // only ReturnPicture frees a slot.
  d->ready.pop_front();
  d->out.push_back(p);
  logLocked(s, "RequestPicture -> #" + std::to_string(p->iId));
  return p;
}

extern "C" int ReturnPicture(FdDecoder* d, FdPicture* picture) {
  Shared& s = shared();
  std::lock_guard<std::mutex> g(s.lock);
  for (auto it = d->out.begin(); it != d->out.end(); ++it) {
    // Only pointers are compared, so an unknown or already returned picture is reported without
    // being dereferenced.
    if (*it != picture) continue;
    // Logged before freePicture because the id is read from the picture.
    logLocked(s, "ReturnPicture #" + std::to_string(picture->iId));
    freePicture(picture);
    d->out.erase(it);
    return 0;
  }
  logLocked(s, "ReturnPicture of a picture not handed out -> -1");
  return -1;
}

extern "C" void ResetVideoDecoder(FdDecoder* d) {
  Shared& s = shared();
  std::lock_guard<std::mutex> g(s.lock);
  dropStream(d);
  logLocked(s, "ResetVideoDecoder");
}

extern "C" void DestroyVideoDecoder(FdDecoder* d) {
  if (!d) return;
  Shared& s = shared();
  std::lock_guard<std::mutex> g(s.lock);
  // Saved first, since the decoder is gone by the time the line is logged. Pictures still handed
  // out are freed as well, so the caller's pointers to them end here.
  size_t out = d->out.size();
  dropStream(d);
  for (FdPicture* p : d->out) freePicture(p);
  PoolGlueFree(d->ring);
  delete d;
  s.live--;
  logLocked(s, "DestroyVideoDecoder pictures out=" + std::to_string(out));
}

namespace framedec_fake {

// Existing decoders keep their rings, frames and pictures; only the shared log, scripts and
// settings return to their defaults.
void Reset() {
  Shared& s = shared();
  std::lock_guard<std::mutex> g(s.lock);
  s.calls.clear();
  s.submitted.clear();
  s.createFails = false;
  s.initializeResult = 0;
  s.bufferSize = 0;
  s.pictureWidth = 32;
  s.pictureHeight = 16;
  s.decodeScript.clear();
  s.requestScript.clear();
}

std::vector<std::string> Calls() {
  Shared& s = shared();
  std::lock_guard<std::mutex> g(s.lock);
  return s.calls;
}

std::vector<std::string> CallsStartingWith(const std::string& prefix) {
  std::vector<std::string> r;
  // Calls locks and returns a copy, so the filter runs without the lock. Taking the lock here as
  // well would deadlock, as the mutex is not recursive.
  for (auto& c : Calls())
    if (c.compare(0, prefix.size(), prefix) == 0) r.push_back(c);
  return r;
}

std::vector<std::string> Submitted() {
  Shared& s = shared();
  std::lock_guard<std::mutex> g(s.lock);
  return s.submitted;
}

int LiveDecoders() {
  Shared& s = shared();
  std::lock_guard<std::mutex> g(s.lock);
  return s.live;
}

bool WaitForCalls(const std::string& prefix, size_t count) {
  Shared& s = shared();
  std::unique_lock<std::mutex> g(s.lock);
  // The whole log is counted again after each wake-up. Lines logged before the call count too, so
  // waiting for new ones needs a Reset first or a higher count.
  return s.changed.wait_for(g, std::chrono::seconds(10), [&] {
    size_t n = 0;
    for (auto& c : s.calls)
      if (c.compare(0, prefix.size(), prefix) == 0) n++;
    return n >= count;
  });
}

void SetCreateFails(bool fails) {
  Shared& s = shared();
  std::lock_guard<std::mutex> g(s.lock);
  s.createFails = fails;
}

void SetInitializeResult(int result) {
  Shared& s = shared();
  std::lock_guard<std::mutex> g(s.lock);
  s.initializeResult = result;
}

// Read when a decoder is initialized; a ring that already exists keeps its size.
void SetStreamBufferSize(int bytes) {
  Shared& s = shared();
  std::lock_guard<std::mutex> g(s.lock);
  s.bufferSize = bytes;
}

// Applied when a frame is decoded, so it also affects frames that were submitted earlier.
void SetPictureSize(int width, int height) {
  Shared& s = shared();
  std::lock_guard<std::mutex> g(s.lock);
  s.pictureWidth = width;
  s.pictureHeight = height;
}

// Replaces whatever is left of an earlier script instead of adding to it.
void ScriptDecodeResults(const std::vector<int>& results) {
  Shared& s = shared();
  std::lock_guard<std::mutex> g(s.lock);
  s.decodeScript.assign(results.begin(), results.end());
}

void ScriptRequestBufferResults(const std::vector<int>& results) {
  Shared& s = shared();
  std::lock_guard<std::mutex> g(s.lock);
  s.requestScript.assign(results.begin(), results.end());
}

// Shares repeat with makePicture, so expectation and picture cannot drift apart. A size prefix in
// frame is not evaluated here; the caller passes the dimensions it expects.
std::string LumaFor(const std::string& frame, int width, int height) {
  return repeat(frame, size_t(width) * height, false);
}

std::string ChromaFor(const std::string& frame, int width, int height) {
  return repeat(frame, size_t(width) * height / 2, true);
}

}  // namespace framedec_fake
