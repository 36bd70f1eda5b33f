// Stands for libframedec, the system-on-chip maker's video decoder library.
//
// Host build: a scriptable decoder that turns every submitted frame into one
// picture whose planes repeat the frame's bytes (see framedec/fake.h), so a
// test can tell the pictures apart. Record layouts are those of the 32-bit
// device; pointers widen on a 64-bit host.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct FdDecoder FdDecoder;

// Results of DecodeVideoStream.
enum {
  FD_DECODE_FRAME_DONE = 1,      // a frame was decoded into a picture
  FD_DECODE_KEYFRAME_DONE = 2,   // decoded; the caller may decode again at once
  FD_DECODE_NO_PICTURE_BUFFER = 3,
  FD_DECODE_NO_BITSTREAM_END = 4,
  FD_DECODE_NEEDS_DATA = 5,
};

typedef struct FdStreamInfo {
  int32_t iCodecFormat;
  int32_t iSubFormat;
  int32_t iCodecTag;
  int32_t iFrameRate;
  int32_t iFrameDuration;
  int32_t iAspectRatio;
  int32_t aiReserved[7];
} FdStreamInfo;

// The decoder's configuration words; their meaning is the library's.
typedef struct FdConfig {
  uint32_t auWord[20];
} FdConfig;

typedef struct FdStreamData {
  char* pData;        // first part of the buffer handed out by RequestVideoStreamBuffer
  int32_t iLength;
  int64_t i64Pts;
  int64_t i64Second;
  int32_t bFirstPart;
  int32_t bLastPart;
  int32_t aiReserved[4];
} FdStreamData;

typedef struct FdPicture {
  int32_t iId;
  int32_t iWidth;
  int32_t iHeight;
  char* pLuma;        // iWidth * iHeight bytes
  char* pChroma;      // iWidth * iHeight / 2 bytes
  int64_t i64Pts;
} FdPicture;

FdDecoder* CreateVideoDecoder(void);
// 0 on success.
int InitializeVideoDecoder(FdDecoder* d, FdStreamInfo* info, FdConfig* config);
// 0 with the free space of the stream ring: part 0 from the write position,
// part 1 from the ring's start (size 0 when none). Negative when nothing is free.
int RequestVideoStreamBuffer(FdDecoder* d, int size, char** part0, int* size0, char** part1,
                             int* size1, int stream);
int SubmitVideoStreamData(FdDecoder* d, FdStreamData* data, int stream);
int DecodeVideoStream(FdDecoder* d, int endOfStream, int keyFramesOnly, int dropLate,
                      int64_t nowUs);
int ValidPictureNum(FdDecoder* d, int stream);
// The next ready picture, still owned by the decoder; null when none.
FdPicture* NextPictureInfo(FdDecoder* d, int stream);
FdPicture* RequestPicture(FdDecoder* d, int stream);
int ReturnPicture(FdDecoder* d, FdPicture* picture);
void ResetVideoDecoder(FdDecoder* d);
void DestroyVideoDecoder(FdDecoder* d);

#ifdef __cplusplus
}
#endif
