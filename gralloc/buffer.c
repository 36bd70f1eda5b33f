/* Buffer entry points of the module record and the allocation device. The
 * buffer registry behind them is not here yet: after the initialisation guard
 * and the argument checks each answers -ENOSYS. */
#include "gralloc_priv.h"

#include <stddef.h>

#define NOT_YET()                                                                              \
    do {                                                                                       \
        GR_ERR("Not implemented");                                                             \
        return -ENOSYS;                                                                        \
    } while (0)

int gralloc_register_buffer(const GrallocModuleBase *module, BufferHandle handle)
{
    GR_GUARD();
    NOT_YET();
}

int gralloc_unregister_buffer(const GrallocModuleBase *module, BufferHandle handle)
{
    GR_GUARD();
    NOT_YET();
}

int gralloc_module_lock(const GrallocModuleBase *module, BufferHandle handle, int usage, int l,
                        int t, int w, int h, void **vaddr)
{
    GR_GUARD();
    NOT_YET();
}

int gralloc_module_unlock(const GrallocModuleBase *module, BufferHandle handle)
{
    GR_GUARD();
    NOT_YET();
}

int gralloc_module_lock_ycbcr(const GrallocModuleBase *module, BufferHandle handle, int usage,
                              int l, int t, int w, int h, YCbCrLayout *ycbcr)
{
    GR_GUARD();
    NOT_YET();
}

int gralloc_module_blit_handle_to_handle(const GrallocModule *module, BufferHandle src,
                                         BufferHandle dest, int a, int b, int c, int d,
                                         int transform, int async)
{
    GR_GUARD();
    NOT_YET();
}

int gralloc_module_blit_from_stamp(const GrallocModule *module, uint64_t stampID, int width,
                                   int height, int format, int srcOrientation,
                                   BufferHandle dest, int destOrientation)
{
    GR_GUARD();
    NOT_YET();
}

int gralloc_module_get_buffer_params(const GrallocModule *module, uint64_t id,
                                     struct GrallocBufferParamsMulti *multi,
                                     struct GrallocBufferParams *single)
{
    GR_GUARD();
    NOT_YET();
}

int gralloc_module_get_buffer_cpu_address(const GrallocModule *module, uint64_t id,
                                          void **address)
{
    GR_GUARD();
    NOT_YET();
}

void LogSyncs(const GrallocModule *module)
{
    (void)module;
}

int gralloc_module_dumpops0(const GrallocModule *module, uint64_t id)
{
    GR_GUARD();
    NOT_YET();
}

int gralloc_module_incref(const GrallocModule *module, BufferHandle handle)
{
    if (!module) {
        GR_ERR("Invalid parameter (%p)", (const void *)module);
        return -EINVAL;
    }
    if (!handle) {
        GR_ERR("Invalid handle (%p)", (const void *)handle);
        return -EINVAL;
    }
    NOT_YET();
}

int gralloc_module_decref(const GrallocModule *module, BufferHandle handle)
{
    if (!module) {
        GR_ERR("Invalid parameter (%p)", (const void *)module);
        return -EINVAL;
    }
    if (!handle) {
        GR_ERR("Invalid handle (%p)", (const void *)handle);
        return -EINVAL;
    }
    NOT_YET();
}

int gralloc_device_alloc(AllocDevice *device, int w, int h, int format, int usage,
                         BufferHandle *handle, int *stride)
{
    GR_GUARD();
    NOT_YET();
}

int gralloc_device_free(AllocDevice *device, BufferHandle handle)
{
    GR_GUARD();
    NOT_YET();
}

void gralloc_device_dump(AllocDevice *device, char *buffer, int length)
{
    if (!GrallocIsInitialised())
        return;
}
