#!/usr/bin/env python3
"""gen.py FAMILY N: an OpenCL C kernel of about N statements on standard output.

Families: straight (straight-line arithmetic), loop (the statements in one
loop body, a few of them loop-invariant), helpers (the statements spread over
helper functions, some called once and some several times), math (a math
built-in call a statement). The kernels are deterministic in FAMILY and N.
"""
import sys

OPS = ["+", "-", "*"]
MATH = ["sin", "cos", "exp", "log", "sqrt", "tanh", "atan", "cbrt", "exp2", "log2"]


def straight(n):
    out = ["__kernel void k(__global const float *a, __global const int *b, __global float *o, __global int *p)",
           "{", "    size_t i = get_global_id(0);",
           "    float f0 = a[i], f1 = a[i + 1], f2 = a[i + 2];",
           "    int n0 = b[i], n1 = b[i + 1], n2 = b[i + 2];"]
    nf = nn = 3
    for s in range(n):
        if s % 2:
            out.append(f"    float f{nf} = f{nf-1} {OPS[s % 3]} f{nf-3} * {1 + s % 7}.5f;")
            nf += 1
        else:
            out.append(f"    int n{nn} = (n{nn-2} {OPS[s % 3]} n{nn-3}) ^ (n{nn-1} >> {s % 5});")
            nn += 1
    out += [f"    o[i] = f{nf-1};", f"    p[i] = n{nn-1};", "}"]
    return out


def loop(n):
    out = ["__kernel void k(__global const float *a, __global float *o, float s, float t, int m)",
           "{", "    size_t i = get_global_id(0);", "    float acc = 0.0f, x = a[i];",
           "    for (int j = 0; j < m; ++j) {", "        float v0 = x + (float)j;"]
    for s in range(1, n):
        if s % 5 == 0:
            # invariant in the loop: hoistable
            out.append(f"        float v{s} = s * {s % 9 + 1}.25f + t;")
        else:
            out.append(f"        float v{s} = v{s-1} {OPS[s % 3]} v{s // 2} * {s % 7 + 1}.5f;")
    out += [f"        acc += v{n-1};", "        x = acc * 0.5f;", "    }", "    o[i] = acc;", "}"]
    return out


def helpers(n):
    out = []
    per = 4
    count = max(1, n // (per + 1))
    for h in range(count):
        out.append(f"float h{h}(float x, float y)")
        out.append("{")
        out.append(f"    float t0 = x * {h % 5 + 1}.5f + y;")
        for s in range(1, per):
            out.append(f"    float t{s} = t{s-1} {OPS[(h + s) % 3]} x;")
        out.append(f"    return t{per-1};")
        out.append("}")
    out += ["__kernel void k(__global const float *a, __global float *o)", "{",
            "    size_t i = get_global_id(0);", "    float r = a[i];"]
    for h in range(count):
        # every third helper is called twice: it keeps one shared body
        if h % 3 == 0:
            out.append(f"    r = h{h}(r, a[i + 1]) + h{h}(a[i + 2], r);")
        else:
            out.append(f"    r = h{h}(r, a[i + 1]);")
    out += ["    o[i] = r;", "}"]
    return out


def math(n):
    out = ["__kernel void k(__global const float *a, __global float *o)", "{",
           "    size_t i = get_global_id(0);", "    float r0 = a[i];"]
    for s in range(1, n):
        fn = MATH[s % len(MATH)]
        arg = f"fabs(r{s-1}) + 0.5f" if fn in ("log", "sqrt", "log2", "cbrt") else f"r{s-1} * 0.25f"
        out.append(f"    float r{s} = {fn}({arg});")
    out += [f"    o[i] = r{n-1};", "}"]
    return out


FAMILIES = {"straight": straight, "loop": loop, "helpers": helpers, "math": math}

if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in FAMILIES:
        sys.exit("usage: gen.py straight|loop|helpers|math N")
    print("\n".join(FAMILIES[sys.argv[1]](int(sys.argv[2]))))
