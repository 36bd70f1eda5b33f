#include "mediaservice/utils.h"

namespace android {

RefBase::RefBase() : mStrong(0) {}
RefBase::~RefBase() {}

void RefBase::incStrong(const void*) const { mStrong.fetch_add(1, std::memory_order_relaxed); }

void RefBase::decStrong(const void*) const {
  if (mStrong.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

int32_t RefBase::getStrongCount() const { return mStrong.load(std::memory_order_relaxed); }

}  // namespace android
