/* Stand-in for libzsk's texture state: the words of the image and sampler parameter blocks and the image format codes. */
#ifndef ZSK_IMAGEPARAMS_H
#define ZSK_IMAGEPARAMS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Image parameter block, four words. The code generator writes words 0 and 1;
 * the host fills words 2 and 3 from the bound image before a dispatch. */
#define QN_IMAGE_WORD_2D 0     /* 1: two-dimensional */
#define QN_IMAGE_WORD_ARRAY 1  /* 1: an array of images */
#define QN_IMAGE_WORD_SIZE 2   /* bits 0-13 width - 1, 14-27 height - 1, 28-31 channel order code */
#define QN_IMAGE_WORD_LAYOUT 3 /* bits 0-11 array size - 1, 12-15 channel type code, 16-31 row pitch / 4 - 1 */

#define QN_IMAGE_MAX_WIDTH 16384u
#define QN_IMAGE_MAX_HEIGHT 16384u
#define QN_IMAGE_MAX_ARRAY 4096u
#define QN_IMAGE_MAX_PITCH 262144u

/* Channel order codes. */
#define QN_IMAGE_ORDER_R 0
#define QN_IMAGE_ORDER_RG 1
#define QN_IMAGE_ORDER_RGBA 2
#define QN_IMAGE_ORDER_BGRA 3
#define QN_IMAGE_ORDER_ARGB 4
#define QN_IMAGE_ORDER_COUNT 5

/* Channel type codes: the code the host also puts into the image's format
 * register. 0/1, 3/4 and 6/7 are the pack codes of the same integer widths. */
#define QN_IMAGE_TYPE_UNSIGNED_INT8 0
#define QN_IMAGE_TYPE_SIGNED_INT8 1
#define QN_IMAGE_TYPE_UNORM_INT8 2
#define QN_IMAGE_TYPE_UNSIGNED_INT16 3
#define QN_IMAGE_TYPE_SIGNED_INT16 4
#define QN_IMAGE_TYPE_UNORM_INT16 5
#define QN_IMAGE_TYPE_UNSIGNED_INT32 6
#define QN_IMAGE_TYPE_SIGNED_INT32 7
#define QN_IMAGE_TYPE_SNORM_INT8 8
#define QN_IMAGE_TYPE_SNORM_INT16 9
#define QN_IMAGE_TYPE_HALF_FLOAT 10
#define QN_IMAGE_TYPE_FLOAT 11
#define QN_IMAGE_TYPE_COUNT 12

/* Sampler parameter block, six words. The code generator sets words 1 and 2
 * to 1 (one level of detail: the only one an image has); the host fills the
 * others from the sampler's value before a dispatch. */
#define QN_SAMPLER_WORD_NORMALIZED 0 /* 1: coordinates in [0, 1) */
#define QN_SAMPLER_WORD_LEVELS 1     /* 1 */
#define QN_SAMPLER_WORD_MAX_LEVEL 2  /* 1 */
#define QN_SAMPLER_WORD_ADDRESS 3    /* addressing code below */
#define QN_SAMPLER_WORD_FILTER 4     /* 0 nearest, 1 linear */
#define QN_SAMPLER_WORD_RESERVED 5   /* 0 */

#define QN_SAMPLER_ADDRESS_NONE 0
#define QN_SAMPLER_ADDRESS_CLAMP_TO_EDGE 1
#define QN_SAMPLER_ADDRESS_CLAMP 2
#define QN_SAMPLER_ADDRESS_REPEAT 3
#define QN_SAMPLER_ADDRESS_MIRRORED_REPEAT 4

#define QN_SAMPLER_FILTER_NEAREST 0
#define QN_SAMPLER_FILTER_LINEAR 1

#ifdef __cplusplus
}
#endif

#endif
