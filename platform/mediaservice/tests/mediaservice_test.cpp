/*
 * Exercises reference counting, the path from a native window through a surface to the recording
 * producer, the buffer mapper, fences and metadata records. The tests that lock buffers call
 * gui_testing::Reset first, because injected failures and lock counts are kept outside the objects
 * they create. In the surface test the producer outlives the surface, so what was passed on and
 * given back can be read after the surface is gone.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "mediaservice/gui.h"
#include "mediaservice/gui_testing.h"
#include "mediaservice/media.h"
#include "mediaservice/recording_producer.h"

using namespace android;
using zorvi_test::RecordingProducer;

namespace {

// Raises the caller's counter while an instance lives, which shows when the last reference
// destroys it. The counter must outlive the object.
struct Counted : RefBase {
  explicit Counted(int* alive) : alive(alive) { ++*alive; }
  ~Counted() override { --*alive; }
  int* alive;
};

TEST(MediaServiceStandIn, StrongReferences) {
  int alive = 0;
  {
    sp<Counted> a = new Counted(&alive);
    sp<Counted> b = a;
    EXPECT_EQ(a->getStrongCount(), 2);
    a = a;  // self-assignment keeps the object
    EXPECT_EQ(alive, 1);
    a.clear();
    EXPECT_EQ(alive, 1);
    // The move hands over b's reference without adding one, so b ends up empty and the count is 1.
    sp<Counted> c = std::move(b);
    EXPECT_FALSE(b);
    EXPECT_EQ(c->getStrongCount(), 1);
  }
  EXPECT_EQ(alive, 0);
}

TEST(MediaServiceStandIn, SurfacePassesItsSettingsToTheProducer) {
  gui_testing::Reset();
  sp<RecordingProducer> producer = new RecordingProducer(20, 10);
  {
    sp<Surface> s = new Surface(producer, true);
    ANativeWindow* w = s.get();
    ANativeWindowBuffer* b;
    int fence;
    // No setting has been made yet, so the producer is asked for 0 x 0 and applies its own 20 x
    // 10.
    ASSERT_EQ(w->dequeueBuffer(w, &b, &fence), OK);
    EXPECT_EQ(b->width, 20);
    EXPECT_EQ(w->cancelBuffer(w, b, fence), OK);

    EXPECT_EQ(native_window_set_usage(w, 0x2130), OK);
    EXPECT_EQ(native_window_set_scaling_mode(w, NATIVE_WINDOW_SCALING_MODE_SCALE_TO_WINDOW), OK);
    EXPECT_EQ(native_window_set_buffers_geometry(w, 48, 24, HAL_PIXEL_FORMAT_YV12), OK);
    // A width without a height is refused and leaves 48 x 24 in force, as the later dequeues show.
    EXPECT_EQ(native_window_set_buffers_geometry(w, 48, 0, HAL_PIXEL_FORMAT_YV12), BAD_VALUE);
    EXPECT_EQ(native_window_set_buffers_transform(w, 4), OK);
    ASSERT_EQ(w->dequeueBuffer(w, &b, &fence), OK);
    EXPECT_EQ(b->stride, 48);
    EXPECT_EQ(sp<Fence>(new Fence(fence))->wait(Fence::TIMEOUT_NEVER), OK);
    void* vaddr;
    ASSERT_EQ(GraphicBufferMapper::get().lock(b->handle, GRALLOC_USAGE_SW_WRITE_OFTEN, Rect(48, 24), &vaddr), OK);
    void* again;
    // A second lock on a buffer that is still locked is refused.
    EXPECT_EQ(GraphicBufferMapper::get().lock(b->handle, GRALLOC_USAGE_SW_WRITE_OFTEN, Rect(48, 24), &again), BAD_VALUE);
    static_cast<uint8_t*>(vaddr)[0] = 7;
    EXPECT_EQ(GraphicBufferMapper::get().unlock(b->handle), OK);
    EXPECT_EQ(w->queueBuffer(w, b, -1), OK);
    // A buffer the window did not hand out is refused.
    EXPECT_EQ(w->queueBuffer(w, b, -1), BAD_VALUE);
    ASSERT_EQ(w->dequeueBuffer(w, &b, &fence), OK);
    close(fence);  // left dequeued: the surface gives it back when it goes
  }
  EXPECT_EQ(producer->dequeues(),
            (std::vector<RecordingProducer::Dequeue>{{0, 0, HAL_PIXEL_FORMAT_RGBA_8888, 0},
                                                     {48, 24, HAL_PIXEL_FORMAT_YV12, 0x2130},
                                                     {48, 24, HAL_PIXEL_FORMAT_YV12, 0x2130}}));
  auto q = producer->queued();
  ASSERT_EQ(q.size(), 1u);
  // The luma plane takes 48 * 24 = 1152 bytes and the two chroma planes 32 * 12 = 384 each, 1920
  // in all.
  EXPECT_EQ(q[0].pixels.size(), 48u * 24 + 2 * 32 * 12);  // chroma stride 24 aligned to 32
  EXPECT_EQ(q[0].pixels[0], 7);
  EXPECT_EQ(q[0].scalingMode, NATIVE_WINDOW_SCALING_MODE_SCALE_TO_WINDOW);
  EXPECT_EQ(q[0].transform, 4);
  EXPECT_FALSE(q[0].wasLocked);
  EXPECT_TRUE(q[0].guardIntact);
  // One cancel is the explicit call, the other comes from the surface's end with a buffer still
  // dequeued.
  EXPECT_EQ(producer->cancels().size(), 2u);
  EXPECT_EQ(producer->outstanding(), 0);
}

TEST(MediaServiceStandIn, MapperBoundsAndInjectedFailures) {
  gui_testing::Reset();
  sp<GraphicBuffer> b = new GraphicBuffer(16, 8, HAL_PIXEL_FORMAT_YV12, 0);
  void* vaddr;
  auto& m = GraphicBufferMapper::get();
  // The rectangle is one pixel wider than the buffer; the refused lock must also null the address.
  EXPECT_EQ(m.lock(b->handle, 0x30, Rect(17, 8), &vaddr), BAD_VALUE);
  EXPECT_EQ(vaddr, nullptr);
  gui_testing::FailLocks(1, NO_MEMORY);
  EXPECT_EQ(m.lock(b->handle, 0x30, Rect(16, 8), &vaddr), NO_MEMORY);
  // The injected failure left the buffer unlocked, so there is nothing to undo.
  EXPECT_EQ(m.unlock(b->handle), BAD_VALUE);
  EXPECT_EQ(m.lock(b->handle, 0x30, Rect(16, 8), &vaddr), OK);
  EXPECT_TRUE(gui_testing::IsLocked(b->handle));
  EXPECT_EQ(m.unlock(b->handle), OK);
  // All three attempts are listed, the two failed ones included, while the refused unlock is not
  // counted.
  EXPECT_EQ(gui_testing::Locks().size(), 3u);
  EXPECT_EQ(gui_testing::Unlocks(), 1);
  EXPECT_TRUE(b->guardIntact());
  // The first byte past the pixels belongs to the guard, so changing it must be noticed.
  b->bytes()[b->size()] = 0;
  EXPECT_FALSE(b->guardIntact());
}

TEST(MediaServiceStandIn, FenceStates) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // With the write end closed and nothing written, the pipe is hung up, and the fence reports
  // -EPIPE instead of waiting for good.
  close(fds[1]);
  sp<Fence> dead = new Fence(fds[0]);
  EXPECT_EQ(dead->wait(Fence::TIMEOUT_NEVER), -EPIPE);
  // A descriptor of -1 means no fence and counts as signalled.
  EXPECT_EQ(sp<Fence>(new Fence(-1))->wait(0), OK);
  ASSERT_EQ(pipe(fds), 0);
  sp<Fence> pending = new Fence(fds[0]);
  // The write end is still open and no byte is there, so a zero timeout expires.
  EXPECT_EQ(pending->wait(0), -ETIME);
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  int copy = pending->dup();
  EXPECT_EQ(sp<Fence>(new Fence(copy))->wait(0), OK);
  close(fds[1]);
}

TEST(MediaServiceStandIn, MetadataRecords) {
  Parcel p;
  // This word puts the metadata at offset 4, which shows that the length is counted from the
  // metadata's own start.
  p.writeInt32(99);
  {
    media::Metadata m(&p);
    m.appendHeader();
    m.appendBool(media::Metadata::kPauseAvailable, true);
  }
  p.setDataPosition(0);
  std::vector<int32_t> words;
  int32_t v;
  while (p.readInt32(&v) == OK) words.push_back(v);
  // 24 is the 8-byte header plus one 16-byte record; the leading 99 is outside it.
  EXPECT_EQ(words, (std::vector<int32_t>{99, 24, media::Metadata::kMetaMarker, 16, 1,
                                         media::Metadata::BOOLEAN_VAL, 1}));
}

}  // namespace
