/* Stand-in for libzsk, the GPU's shader compiler library: its input records and the calls the code generator makes. */
#ifndef ZSK_QUARNEX_H
#define ZSK_QUARNEX_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum tagQN_OPCODE {
#define QN_OPCODE(num, name, dests, srcs, fmt) QNOP_##name = num,
#include "zsk/Opcodes.def"
    QNOP_MAXIMUM = 224
} tagQN_OPCODE;

#define QUARNEX_MAXIMUM_SOURCE_ARGUMENT_COUNT 8

/* One operand of an instruction record: 40 bytes. */
typedef struct _QN_REGISTER {
    uint32_t uNum;
    uint32_t eType;
    uint32_t eFormat;
    uint16_t u16Swizzle;
    uint8_t u8Modifiers;
    uint8_t u8Reserved0;
    uint32_t eIndexType;
    uint32_t uReserved1;
    uint32_t uIndexNum;
    uint8_t u8Reserved2;
    uint8_t au8Reserved3[3];
    uint32_t uRangeTag;
    uint32_t uStride;
} QN_REGISTER;

/* One instruction record: 420 bytes on the device, linked both ways. */
typedef struct _QUARNEX_INST {
    uint32_t eOpCode;
    QN_REGISTER sDest;
    QN_REGISTER sDest2;
    QN_REGISTER asSrc[QUARNEX_MAXIMUM_SOURCE_ARGUMENT_COUNT];
    uint32_t uReserved0;
    struct _QUARNEX_INST *psILink;
    struct _QUARNEX_INST *psBLink;
    uint32_t uReserved1;
} QUARNEX_INST;

/* Only the first two words are read by the code generator. */
typedef struct _QuarnexInputInstDesc {
    uint32_t uNumDests;
    uint32_t uNumSrcArgs;
    uint32_t bCarriesFormat;
    const char *pszName;
} QuarnexInputInstDesc;

#define QN_IMAGE_PARAMS_SIZE 16
#define QN_SAMPLER_PARAMS_SIZE 24

/* Unknown opcodes are a fatal report, never a null descriptor. */
const QuarnexInputInstDesc *VLRQuarnexGetInputInstDesc(tagQN_OPCODE eOpcode);
void VLRQuarnexInitImageParameters(uint8_t *pui8Block);
void VLRQuarnexInitSamplerParameters(uint8_t *pui8Block);

#ifdef __cplusplus
}
#endif

#endif
