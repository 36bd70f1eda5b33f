// The hardware's function instructions, correctly rounded to single precision:
// shared by the simulator and the host harness of the built-in tests, so the
// accuracy of a built-in body is measured against exact hardware functions.
#ifndef ZSK_EXACTMATH_H
#define ZSK_EXACTMATH_H

extern "C" {
float zsk_exact_sin(float x);
float zsk_exact_cos(float x);
float zsk_exact_exp2(float x);
float zsk_exact_log2(float x);
float zsk_exact_atan(float x);
float zsk_exact_rsqrt(float x);
}

#endif
