/* Register formats of the Quarnex input language (agQN_REGFORMAT), as
 * numbered by libzsk. */
#ifndef ZSK_REGFORMAT_H
#define ZSK_REGFORMAT_H

#ifdef __cplusplus
extern "C" {
#endif

/* Component formats; 2, 3 and 11 exist in libzsk but are never written. */
typedef enum {
  QN_REGFORMAT_F32 = 0,
  QN_REGFORMAT_F16 = 1,
  QN_REGFORMAT_S32 = 4,
  QN_REGFORMAT_U32 = 5,
  QN_REGFORMAT_S16 = 6,
  QN_REGFORMAT_U16 = 7,
  QN_REGFORMAT_UNTYPED = 8,
  QN_REGFORMAT_S8 = 9,
  QN_REGFORMAT_U8 = 10,
  QN_REGFORMAT_COUNT = 12
} agQN_REGFORMAT;

#ifdef __cplusplus
}
#endif

#endif
