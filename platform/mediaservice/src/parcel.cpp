/*
 * Reads and writes 32-bit integers at a cursor in a growable byte vector, and on top of that
 * builds metadata records whose leading length word is patched once its final value is known.
 */
#include <string.h>

#include "mediaservice/media.h"
#include "mediaservice/parcel.h"

namespace android {

status_t Parcel::writeInt32(int32_t v) {
  if (mPos + sizeof v > mData.size()) mData.resize(mPos + sizeof v);
  memcpy(mData.data() + mPos, &v, sizeof v);
  mPos += sizeof v;
  return OK;
}

status_t Parcel::readInt32(int32_t* v) const {
  if (mPos + sizeof *v > mData.size()) {
    *v = 0;
    return BAD_VALUE;
  }
  memcpy(v, mData.data() + mPos, sizeof *v);
  mPos += sizeof *v;
  return OK;
}

int32_t Parcel::readInt32() const {
  int32_t v;
  readInt32(&v);
  return v;
}

namespace media {

bool Metadata::appendHeader() {
  mHeader = true;
  mData->writeInt32(0);  // length, filled in by updateLength
  mData->writeInt32(kMetaMarker);
  return true;
}

bool Metadata::appendBool(Type key, bool value) {
  // Size of the record in bytes, counting this word itself.
  mData->writeInt32(4 * 4);
  mData->writeInt32(key);
  mData->writeInt32(BOOLEAN_VAL);
  mData->writeInt32(value ? 1 : 0);
  return true;
}

void Metadata::updateLength() {
  if (!mHeader) return;
  // The cursor goes back to the end after the patch, so later writes append. A header and one bool
  // record give 8 + 16 = 24.
  size_t end = mData->dataPosition();
  mData->setDataPosition(mBegin);
  mData->writeInt32(int32_t(end - mBegin));
  mData->setDataPosition(end);
}

}  // namespace media
}  // namespace android
