/* Register types and formats of the Quarnex input language, as numbered by
 * libzsk. Plain C: the simulator and the record printers read them too. */
#ifndef QNREGISTERTYPES_H
#define QNREGISTERTYPES_H

#include <stdint.h>

#include "zsk/RegFormat.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Register files of the input language; the numbers are libzsk's. */
typedef enum {
  QNREG_TYPE_TEMP = 0,
  QNREG_TYPE_CONST = 3,
  QNREG_TYPE_SAMPLER = 4,
  QNREG_TYPE_LABEL = 13,
  QNREG_TYPE_ID = 17,
  QNREG_TYPE_INDEXED = 20,
  QNREG_TYPE_IMMEDIATE = 22,
  QNREG_TYPE_IMAGE = 27,
  QNREG_TYPE_COEFFICIENT = 28
} QNREG_TYPE;

/* eIndexType of an operand addressed through an index register. */
#define QN_INDEX_TYPE_REGISTER 6

/* u8Modifiers bits. */
#define QN_MOD_SATURATE 0x03u
#define QN_MOD_NEGATE 0x08u

#ifdef __cplusplus
}
#endif

#endif
