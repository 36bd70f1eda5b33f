/* Stand-in for the platform's hardware-module loader: module and device records, the loader. */
#ifndef ZORVI_HARDWARE_HARDWARE_H
#define ZORVI_HARDWARE_HARDWARE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Kept free of system headers: the records are also compiled for the device ABI. */

#define HW_MODULE_TAG 0x48574D54u /* "HWMT" */
#define HW_DEVICE_TAG 0x48574454u /* "HWDT" */

/* Name of the module record every module exports. */
#define HW_MODULE_SYMBOL "HMI"

typedef struct HwModule HwModule;
typedef struct HwDevice HwDevice;

typedef struct HwModuleMethods {
    int (*open)(const HwModule *module, const char *id, HwDevice **device);
} HwModuleMethods;

struct HwModule {
    uint32_t tag;
    uint16_t module_api_version;
    uint16_t hal_api_version;
    const char *id;
    const char *name;
    const char *author;
    HwModuleMethods *methods;
    void *dso;
    uint32_t reserved[25];
};

struct HwDevice {
    uint32_t tag;
    uint32_t version;
    HwModule *module;
    uint32_t reserved[12];
    int (*close)(HwDevice *device);
};

/* Loads "<id>.zorvi.so" (else "<id>.default.so") from the module directory and
 * answers its checked module record. 0, -ENOENT or -EINVAL. */
int hw_get_module(const char *id, const HwModule **module);

#ifdef __cplusplus
}
#endif

#endif
