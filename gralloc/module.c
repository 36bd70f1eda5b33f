/* The module record and the load-time constructors: linked into the module
 * only, so that tests can drive the same steps on a record of their own. */
#include "gralloc_priv.h"

__attribute__((visibility("default"))) GrallocModule HMI = GRALLOC_MODULE_INITIALIZER;

__attribute__((constructor(101))) static void generic_formats_init(void)
{
    buffer_generic_init();
}

__attribute__((constructor(102))) static void board_formats_init(void)
{
    buffer_zorvi_init();
}

__attribute__((constructor(103))) static void hal_init(void)
{
    OpenVLRServices(&HMI);
}

__attribute__((destructor)) static void hal_exit(void)
{
    CloseVLRServices(&HMI);
}
