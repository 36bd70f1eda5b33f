// Offsets of the decoder records on the 32-bit device.
#include <stddef.h>

#include "framedec/framedec.h"

// A wrong offset stops the compile and names the field. The numbers need 4-byte pointers, as pData
// comes before the other fields.
#define AT(rec, field, off) _Static_assert(offsetof(rec, field) == (off), #rec "." #field)

AT(FdStreamInfo, iCodecFormat, 0);
AT(FdStreamInfo, iSubFormat, 4);
AT(FdStreamInfo, iFrameRate, 12);
AT(FdStreamInfo, iFrameDuration, 16);
AT(FdStreamInfo, iAspectRatio, 20);
AT(FdStreamInfo, aiReserved, 24);
_Static_assert(sizeof(FdStreamInfo) == 52, "FdStreamInfo size");

_Static_assert(sizeof(FdConfig) == 80, "FdConfig size");

AT(FdStreamData, pData, 0);
AT(FdStreamData, iLength, 4);
AT(FdStreamData, i64Pts, 8);
AT(FdStreamData, i64Second, 16);
AT(FdStreamData, bFirstPart, 24);
#ifdef FD_LAYOUT_WRONG_OFFSET
// Defining the macro must break the build: the field sits at 28, so this shows that the checks
// bite.
AT(FdStreamData, bLastPart, 32);
#else
AT(FdStreamData, bLastPart, 28);
#endif
AT(FdStreamData, aiReserved, 32);
_Static_assert(sizeof(FdStreamData) == 48, "FdStreamData size");
