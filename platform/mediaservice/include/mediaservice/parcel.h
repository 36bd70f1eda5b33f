// Stands for Android's binder Parcel as the media player interface uses it: a
// flat buffer of 32-bit words with a read/write position.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "mediaservice/utils.h"

namespace android {

class Parcel {
 public:
  const uint8_t* data() const { return mData.data(); }
  size_t dataSize() const { return mData.size(); }
  size_t dataPosition() const { return mPos; }
  void setDataPosition(size_t pos) { mPos = pos; }
  void freeData() {
    mData.clear();
    mPos = 0;
  }

  // Writes at the position, growing the buffer as needed.
  status_t writeInt32(int32_t v);
  // Reads at the position; BAD_VALUE past the end (the value is then 0).
  status_t readInt32(int32_t* v) const;
  int32_t readInt32() const;

 private:
  std::vector<uint8_t> mData;
  mutable size_t mPos = 0;
};

}  // namespace android
