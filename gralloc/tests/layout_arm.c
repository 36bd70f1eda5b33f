/* Compiled for 32-bit ARM only (-fsyntax-only): the records the platform loader
 * and the GPU driver read must sit at these offsets on the device. */
#define GR_MUTEX_T int32_t /* the device's mutex is one word */
#include "gralloc_records.h"
#include "ion/ion.h"

/* offsetof accepts a nested member, so a field such as sPriv.sDevData.hDevCookie can be pinned
   from the start of the outer record. The message is the stringized type and field, which names
   the one that moved. */
#define AT(type, field, off) _Static_assert(offsetof(type, field) == (off), #type "." #field)
#define SIZE(type, n) _Static_assert(sizeof(type) == (n), "sizeof " #type)

/* The offsets below assume four-byte pointers, so a build for another target fails here first,
   with the cause in the message. */
_Static_assert(sizeof(void *) == 4, "32-bit target");

/* Module record "HMI". */
SIZE(HwModule, 128);
AT(HwModule, tag, 0);
AT(HwModule, module_api_version, 4);
/* Two bytes after module_api_version: the two versions are 16-bit halves of one word. */
AT(HwModule, hal_api_version, 6);
AT(HwModule, id, 8);
AT(HwModule, name, 12);
AT(HwModule, author, 16);
AT(HwModule, methods, 20);
AT(HwModule, dso, 24);
/* 28 + 100 = 128, so 25 words are left from here to the end of the record. */
AT(HwModule, reserved, 28);
SIZE(GrallocModule, 276);
/* The 128-byte HwModule ends here. Loader code that holds an HwModule pointer and casts it to
   GrallocModule relies on this. */
AT(GrallocModule, base.registerBuffer, 128);
AT(GrallocModule, base.unregisterBuffer, 132);
AT(GrallocModule, base.lock, 136);
AT(GrallocModule, base.unlock, 140);
AT(GrallocModule, base.perform, 144);
AT(GrallocModule, base.lock_ycbcr, 148);
/* 24 bytes up to 176, room for six pointers. */
AT(GrallocModule, base.reserved_proc, 152);
AT(GrallocModule, pfnGetBufferFormats, 176);
AT(GrallocModule, pfnBlitHandleToHandle, 180);
AT(GrallocModule, pfnBlitFromStamp, 184);
AT(GrallocModule, pfnGetBufferFormat, 188);
AT(GrallocModule, pfnGetBufferParams, 192);
AT(GrallocModule, pfnGetBufferCPUAddress, 196);
AT(GrallocModule, pfnStackTrace, 200);
AT(GrallocModule, pfnLogSyncs, 204);
AT(GrallocModule, pfnDumpOps0, 208);
AT(GrallocModule, pfnGetImplementationFormat, 212);
AT(GrallocModule, pfnIncRef, 216);
AT(GrallocModule, pfnDecRef, 220);
/* Twelve pointers fill 176 to 223, and the 52 private bytes bring the record to 276. */
AT(GrallocModule, sPriv, 224);

/* Private data, as offsets from the record. */
SIZE(GrallocPrivateData, 52);
/* One word only because of GR_MUTEX_T above; a larger mutex would move every private field after
   it. */
AT(GrallocModule, sPriv.sMutex, 224);
AT(GrallocModule, sPriv.psDevMemContext, 228);
AT(GrallocModule, sPriv.psEventObject, 232);
AT(GrallocModule, sPriv.sDevData.psConnection, 236);
AT(GrallocModule, sPriv.sDevData.hDevCookie, 240);
/* 236 + 8, the size asserted for VLR_DEV_DATA further down. */
AT(GrallocModule, sPriv.psGeneralHeap, 244);
AT(GrallocModule, sPriv.psCacheBatch, 248);
AT(GrallocModule, sPriv.psMapHead, 252);
AT(GrallocModule, sPriv.psTransferContext, 256);
AT(GrallocModule, sPriv.psSyncContext, 260);
AT(GrallocModule, sPriv.iIonFd, 264);
AT(GrallocModule, sPriv.ui32HintImplementationFormat, 268);
AT(GrallocModule, sPriv.ui32HintYCbCrFormat, 272);

/* Allocation device. */
SIZE(HwDevice, 64);
AT(HwDevice, module, 8);
/* The last word of the 64 bytes, so alloc in AllocDevice follows directly. */
AT(HwDevice, close, 60);
SIZE(AllocDevice, 104);
AT(AllocDevice, alloc, 64);
AT(AllocDevice, free, 68);
AT(AllocDevice, dump, 72);

/* Format record. */
SIZE(GrallocBufferFormat, 44);
/* Eleven four-byte fields make the 44 bytes. Tables that initialise this record by position depend
   on the order as well as on the size. */
AT(GrallocBufferFormat, psNext, 0);
AT(GrallocBufferFormat, iHalFormat, 4);
AT(GrallocBufferFormat, ui32GPUFormat, 8);
AT(GrallocBufferFormat, pszName, 12);
AT(GrallocBufferFormat, ui32BPP, 16);
AT(GrallocBufferFormat, ui32Usage, 20);
AT(GrallocBufferFormat, ui32Flags, 24);
AT(GrallocBufferFormat, pfnComputeParams, 28);
AT(GrallocBufferFormat, pfnAlloc, 32);
AT(GrallocBufferFormat, pfnFree, 36);
AT(GrallocBufferFormat, pfnFlushCache, 40);

/* Private buffer handle. */
SIZE(GrallocBufferHandle, 60);
AT(GrallocBufferHandle, iWriteSyncFd, 12);
AT(GrallocBufferHandle, iReadSyncFd, 16);
/* Three descriptors, 20 to 31, ahead of the ID words. */
AT(GrallocBufferHandle, aiFd, 20);
AT(GrallocBufferHandle, aui32ID, 32);
AT(GrallocBufferHandle, ui32Usage, 40);
AT(GrallocBufferHandle, iWidth, 44);
AT(GrallocBufferHandle, iHeight, 48);
AT(GrallocBufferHandle, iFormat, 52);
AT(GrallocBufferHandle, ui32BPP, 56);
/* The same 12 as iWriteSyncFd: the private handle's fields overlay data[0] to data[11], since (60
   - 12) / 4 = 12. */
_Static_assert(offsetof(NativeHandle, data) == 12, "native handle header");

/* ion records and their literal ioctl numbers (size in bits 16-29). */
SIZE(IonAllocData, 20);
AT(IonAllocData, handle, 16);
SIZE(IonFdData, 8);
SIZE(IonHandleData, 4);
/* 0xC0144900 >> 16 is 0xC014, and masking with 0x3FFF leaves 0x14 = 20, the size of IonAllocData.
   A changed record would therefore change the request number too. */
_Static_assert(ION_IOC_ALLOC == 0xC0144900u, "ALLOC");
_Static_assert(((ION_IOC_ALLOC >> 16) & 0x3FFF) == sizeof(IonAllocData), "ALLOC size");
_Static_assert(((ION_IOC_SHARE >> 16) & 0x3FFF) == sizeof(IonFdData), "SHARE size");
_Static_assert(((ION_IOC_FREE >> 16) & 0x3FFF) == sizeof(IonHandleData), "FREE size");
_Static_assert(((ION_IOC_SYNC >> 16) & 0x3FFF) == sizeof(IonFdData), "SYNC size");

/* GPU services: sync operation and transfer-queue records. */
SIZE(VLR_DEV_DATA, 8);
SIZE(VLR_SYNC_OP, 16);
AT(VLR_SYNC_OP, psSyncPrim, 4);
AT(VLR_SYNC_OP, ui32CheckValue, 8);
AT(VLR_SYNC_OP, ui32UpdateValue, 12);
SIZE(TRZ_SURFACE, 84);
AT(TRZ_SURFACE, psMemDesc, 4);
AT(TRZ_SURFACE, psMemDescPlane1, 12);
AT(TRZ_SURFACE, psMemDescPlane2, 16);
AT(TRZ_SURFACE, ui32Plane1Offset, 24);
AT(TRZ_SURFACE, ui32Plane2Offset, 28);
AT(TRZ_SURFACE, ui32Width, 36);
AT(TRZ_SURFACE, ui32Height, 40);
AT(TRZ_SURFACE, ui32Stride, 44);
AT(TRZ_SURFACE, ui32Format, 48);
AT(TRZ_SURFACE, ui32Word60, 60);
AT(TRZ_SURFACE, i32Left, 64);
AT(TRZ_SURFACE, i32Bottom, 76);
AT(TRZ_SURFACE, ui32Compression, 80);
SIZE(TRZ_TRANSFER, 1104);
AT(TRZ_TRANSFER, ui32Version, 8);
AT(TRZ_TRANSFER, ui32Rotation, 16);
AT(TRZ_TRANSFER, ui32NumSources, 96);
AT(TRZ_TRANSFER, asSources, 100);
AT(TRZ_TRANSFER, sDest, 364);
/* 364 + 84 = 448: sDest is one whole TRZ_SURFACE and the count follows it without a gap. */
AT(TRZ_TRANSFER, ui32NumSyncOps, 448);
AT(TRZ_TRANSFER, asSyncOps, 452);

/* Buffer parameters read by the GPU driver. */
AT(GrallocBufferParams, ui32MemLayout, 16);
AT(GrallocBufferParams, ui32Compression, 20);
AT(GrallocBufferParams, psWriteSync, 24);
AT(GrallocBufferParams, aui32Zero28, 28);
AT(GrallocBufferParams, ui32Zero48, 48);
/* A 64-bit field is aligned to eight bytes on ARM, so it cannot start at 52, where ui32Zero48
   ends. */
AT(GrallocBufferParams, ui64DevAddr, 56);
AT(GrallocBufferParams, psMemDesc, 64);
/* psMemDesc ends at 68; alignment moves the size to 72. */
AT(GrallocBufferParams, ui64Size, 72);
SIZE(GrallocBufferParams, 80);
AT(GrallocBufferParamsMulti, ui32MemLayout, 16);
AT(GrallocBufferParamsMulti, ui32Compression, 20);
AT(GrallocBufferParamsMulti, psWriteSync, 24);
AT(GrallocBufferParamsMulti, aui32Zero28, 28);
/* Up to aui32Zero28 the offsets equal those of GrallocBufferParams; from here the records differ.
   Three addresses take 64 to 87, three pointers 88 to 99, and three sizes 104 to 127. */
AT(GrallocBufferParamsMulti, aui64DevAddr, 64);
AT(GrallocBufferParamsMulti, apsMemDesc, 88);
AT(GrallocBufferParamsMulti, aui64Size, 104);
SIZE(GrallocBufferParamsMulti, 128);
