// libframepeek's stream file: header, rate and length-prefixed records, played
// by the real player thread into a recording window. Time moves only when the
// player sleeps; each input plays for a bounded number of sleeps.
#include <condition_variable>
#include <mutex>

#include "PeekPlayer.h"
#include "framedec/fake.h"
#include "fuzz_support.h"
#include "mediaservice/gui_testing.h"
#include "mediaservice/recording_producer.h"

namespace {

class BoundedSystem : public android::PeekSystem {
 public:
  int64_t nowUs() override {
    std::lock_guard<std::mutex> g(lock_);
    return now_;
  }
  void sleepUs(int64_t us) override {
    std::lock_guard<std::mutex> g(lock_);
    if (us > 0) now_ += us;
    if (++sleeps_ >= kSleeps) done_.notify_all();
  }
  void waitDone() {
    std::unique_lock<std::mutex> g(lock_);
    done_.wait_for(g, std::chrono::milliseconds(20), [&] { return sleeps_ >= kSleeps; });
  }

 private:
  static const int kSleeps = 40;
  std::mutex lock_;
  std::condition_variable done_;
  int64_t now_ = 1000000;
  int sleeps_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  framedec_fake::Reset();
  android::gui_testing::Reset();
  std::string path = zorvi_fuzz::writeInput("thumb.peek", data, size);
  BoundedSystem system;
  android::sp<zorvi_test::RecordingProducer> producer = new zorvi_test::RecordingProducer;
  android::sp<android::PeekPlayer> player = new android::PeekPlayer;
  player->setSystem(&system);
  player->setDataSource(path.c_str(), nullptr);
  player->setVideoSurfaceTexture(producer);
  player->prepare();
  if (player->start() == android::OK) system.waitDone();
  player->stop();
  player.clear();  // joins the thread
  return 0;
}
