/* Test hooks of the hardware-module loader stand-in. */
#ifndef ZORVI_HARDWARE_STUB_H
#define ZORVI_HARDWARE_STUB_H

#include "hardware/hardware.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Unloads a module that hw_get_module loaded (runs its unload-time destructors). */
int hw_stub_unload(const HwModule *module);
/* Native handles created and not yet deleted. */
int hw_stub_live_handles(void);

#ifdef __cplusplus
}
#endif

#endif
