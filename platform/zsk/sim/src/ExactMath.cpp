// Correctly rounded float functions. The double-precision library is within
// an ulp of double, so its result rounds to the right float unless it lies
// next to a midpoint between two floats; those cases, and results below the
// smallest normal float, are decided by MPFR.
#include "zsk/ExactMath.h"

#include <mpfr.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

typedef int (*MpfrFn)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);

int RecSqrt(mpfr_ptr r, mpfr_srcptr a, mpfr_rnd_t m) { return mpfr_rec_sqrt(r, a, m); }

float ByMpfr(MpfrFn pfn, float x) {
    mpfr_t a, r;
    mpfr_init2(a, 24);
    mpfr_init2(r, 24);
    mpfr_set_flt(a, x, MPFR_RNDN);
    // Within the float exponent range, so the rounding to 24 bits is the
    // float rounding, subnormals included.
    mpfr_exp_t eMin = mpfr_get_emin(), eMax = mpfr_get_emax();
    mpfr_set_emin(-148);
    mpfr_set_emax(128);
    int iInexact = pfn(r, a, MPFR_RNDN);
    iInexact = mpfr_check_range(r, iInexact, MPFR_RNDN);
    mpfr_subnormalize(r, iInexact, MPFR_RNDN);
    float f = mpfr_get_flt(r, MPFR_RNDN);
    mpfr_set_emin(eMin);
    mpfr_set_emax(eMax);
    mpfr_clear(a);
    mpfr_clear(r);
    return f;
}

float Rounded(double d, MpfrFn pfn, float x) {
    if (std::isnan(d) || std::isinf(d) || d == 0.0)
        return float(d);
    if (std::fabs(d) < FLT_MIN || std::fabs(d) > FLT_MAX)
        return ByMpfr(pfn, x);
    uint64_t u;
    std::memcpy(&u, &d, 8);
    // The 29 fraction bits of the double below the float's last place: a
    // midpoint is 1 << 28.
    int64_t iBelow = int64_t(u & ((uint64_t(1) << 29) - 1)) - (int64_t(1) << 28);
    if (iBelow >= -8 && iBelow <= 8)
        return ByMpfr(pfn, x);
    return float(d);
}

} // namespace

extern "C" {

float zsk_exact_sin(float x) { return Rounded(std::sin(double(x)), mpfr_sin, x); }
float zsk_exact_cos(float x) { return Rounded(std::cos(double(x)), mpfr_cos, x); }
float zsk_exact_exp2(float x) { return Rounded(std::exp2(double(x)), mpfr_exp2, x); }
float zsk_exact_log2(float x) { return Rounded(std::log2(double(x)), mpfr_log2, x); }
float zsk_exact_atan(float x) { return Rounded(std::atan(double(x)), mpfr_atan, x); }
float zsk_exact_rsqrt(float x) {
    if (x == 0.0f)
        return std::copysign(INFINITY, x);
    return Rounded(1.0 / std::sqrt(double(x)), RecSqrt, x);
}

}
