#!/usr/bin/env python3
"""Random OpenCL C kernels with their run cases.

gen.py SEED DIR [--without F,G] [--only F,G] writes DIR/k.cl and DIR/k.case.
The same seed and features always give the same program. Every program is
valid OpenCL C 1.2 without undefined behaviour: divisions are guarded against
0 and MIN / -1, signed arithmetic that could overflow is done unsigned, array
indices are masked into range, clamp bounds are ordered, mul24 inputs fit in
24 bits, float to integer conversions saturate. The float family uses only
exactly rounded operations (FP_CONTRACT off) and keeps magnitudes far from
overflow and from subnormals, so its results compare at 0 ulp; the integer
family compares exactly.

Known faults of the reference (POCL) are avoided where the input is made, with
the reason beside it (see abs_arg).
"""
import argparse
import os
import random
import sys

# Every feature can be switched off (--without) so that a class the compiler
# still gets wrong can be kept out of a range of seeds until it is fixed.
FEATURES = [
    'float',        # the float family (else integer-only)
    'vec3', 'vec8', 'vec16',
    'divrem', 'shift', 'compare', 'ternary', 'select',
    'if', 'loop', 'switch', 'switch_odd',   # switch_odd: on x % 11u and other non-power-of-2 cases
    'array', 'array_rtinit', 'pointer', 'vector_array',
    'pointer_table',  # private arrays of pointers to private arrays, some null, tested before use
    'struct', 'struct_nested', 'struct_array', 'struct_copy',
    'volatile', 'volatile_member', 'volatile_array',
    'helper_static', 'helper_inline', 'helper_noinline', 'helper_c99inline',
    'bi_common', 'bi_integer', 'bi_relational', 'bi_geometric', 'bi_convert',
    'bi_sat', 'bi_rounding', 'as_type', 'swizzle',
    'vload', 'vstore', 'vstore_global',
    'grid2d', 'grid3d', 'reqd_wgs', 'offset', 'wi_dim3',
    'local', 'atomic_local', 'atomic_global',
    'self_or',      # v |= v and v &= v on narrow types
]

# Off unless asked for (--with); everything is on by default, the CI range
# chooses what it leaves out.
DEFAULT_OFF = set()

INT_TYPES = ['char', 'uchar', 'short', 'ushort', 'int', 'uint']
BITS = {'char': 8, 'uchar': 8, 'short': 16, 'ushort': 16, 'int': 32, 'uint': 32, 'float': 32}
MINS = {'char': 'CHAR_MIN', 'short': 'SHRT_MIN', 'int': 'INT_MIN'}
MAXS = {'char': 'CHAR_MAX', 'short': 'SHRT_MAX', 'int': 'INT_MAX'}
SWZ = '0123456789abcdef'


def signed(b):
    return b in ('char', 'short', 'int')


def uns(b):
    return b if b[0] == 'u' or b == 'float' else 'u' + b


def sgn(b):
    return b[1:] if b[0] == 'u' else b


def tn(b, n):
    return b if n == 1 else '%s%d' % (b, n)


class T:
    """A value type: base element type and lane count (1 for scalars)."""
    __slots__ = ('b', 'n')

    def __init__(self, b, n=1):
        self.b, self.n = b, n

    def __eq__(self, o):
        return self.b == o.b and self.n == o.n

    def __hash__(self):
        return hash((self.b, self.n))

    def __str__(self):
        return tn(self.b, self.n)

    @property
    def isf(self):
        return self.b == 'float'

    def size(self):
        return BITS[self.b] // 8 * (4 if self.n == 3 else self.n)


class Var:
    def __init__(self, name, t, bound=0.0, deg=1, vol=False, ro=False):
        self.name, self.t, self.bound, self.deg, self.vol, self.ro = name, t, bound, deg, vol, ro


class E:
    """An expression: its text and, for floats, a bound on its magnitude and
    its multiplication degree (how many factors its smallest product has)."""
    __slots__ = ('s', 'bound', 'deg')

    def __init__(self, s, bound=0.0, deg=1):
        self.s, self.bound, self.deg = s, bound, deg


FLOAT_MAX_BOUND = 1e12
FLOAT_MAX_DEG = 4


class Gen:
    def __init__(self, seed, feats):
        self.r = random.Random(seed)
        self.seed = seed
        self.f = feats
        self.nvar = 0
        self.lines = []
        self.ind = 1
        self.helpers = []
        self.structs = []
        self.outs = []      # integer output words: expressions of type uint
        self.fouts = []     # float output lanes: expressions of type float
        self.depth_block = 0
        self.in_loop = 0
        self.in_cond = 0
        self.barriers = False
        self.family_float = 'float' in feats and self.r.random() < 0.3

    # ---- small helpers ---------------------------------------------------
    def has(self, f):
        return f in self.f

    def chance(self, p, f=None):
        if f is not None and not self.has(f):
            return False
        return self.r.random() < p

    def pick(self, seq):
        return self.r.choice(seq)

    def name(self, p='v'):
        self.nvar += 1
        return '%s%d' % (p, self.nvar)

    def emit(self, s):
        self.lines.append('    ' * self.ind + s)

    def lanes(self):
        ls = [1, 1, 2, 4]
        if self.has('vec3'):
            ls.append(3)
        if self.has('vec8'):
            ls.append(8)
        if self.has('vec16'):
            ls.append(16)
        return ls

    def rand_type(self, allow_float=None):
        if allow_float is None:
            allow_float = self.family_float
        if allow_float and self.r.random() < 0.6:
            return T('float', self.pick(self.lanes()))
        return T(self.pick(INT_TYPES), self.pick(self.lanes()))

    # ---- literals ---------------------------------------------------------
    def int_lit(self, b):
        k = self.r.random()
        if k < 0.15 and signed(b):
            v = self.pick([MINS[b], MAXS[b], '-1'])
            return '(%s)%s' % (b, v) if v != '-1' else '(%s)-1' % b
        if k < 0.25:
            v = self.pick({8: [0x80, 0xff, 0x7f], 16: [0x8000, 0xffff, 0x7fff],
                           32: [0x80000000, 0xffffffff, 0x7fffffff, 0x10001]}[BITS[b]])
            return '(%s)0x%xu' % (b, v) if not signed(b) else '(%s)(0x%xu)' % (b, v) if BITS[b] < 32 else 'as_int(0x%xu)' % v
        v = self.r.randint(-9, 40) if self.r.random() < 0.7 else self.r.randint(-(1 << (BITS[b] - 1)), (1 << (BITS[b] - 1)) - 1)
        if not signed(b):
            v &= (1 << BITS[b]) - 1
            return '(%s)%du' % (b, v)
        if v == -(1 << 31):
            return 'INT_MIN'
        return '(%s)%d' % (b, v)

    def float_lit(self):
        v = self.pick(['0.5f', '1.25f', '-3.0f', '2.0f', '0.1f', '-0.75f', '100.0f', '7.5f', '-0.0f', '1.0f', '0.3333333f'])
        return E(v, abs(float(v[:-1])) + 0.0, 1)

    def lit(self, t):
        if t.isf:
            if t.n == 1:
                return self.float_lit()
            ls = [self.float_lit() for _ in range(t.n)]
            if self.r.random() < 0.5:
                return E('(%s)(%s)' % (t, ls[0].s), ls[0].bound, 1)
            return E('(%s)(%s)' % (t, ', '.join(e.s for e in ls)), max(e.bound for e in ls), 1)
        if t.n == 1:
            return E(self.int_lit(t.b))
        if self.r.random() < 0.4:
            return E('(%s)(%s)' % (t, self.int_lit(t.b)))
        return E('(%s)(%s)' % (t, ', '.join(self.int_lit(t.b) for _ in range(t.n))))

    # ---- the variable pool -------------------------------------------------
    def vars_of(self, t):
        return [v for v in self.pool if v.t == t]

    def leaf(self, t):
        """An expression of type t with no operators of its own, or nearly."""
        cands = self.vars_of(t)
        k = self.r.random()
        if cands and k < 0.55:
            v = self.pick(cands)
            return E(v.name, v.bound, v.deg)
        if k < 0.7 and self.memreads:
            m = self.pick(self.memreads)
            e = m(t)
            if e is not None:
                return e
        if k < 0.85:
            e = self.convert_from_other(t)
            if e is not None:
                return e
        return self.lit(t)

    def convert_from_other(self, t):
        """t made from a variable of another type."""
        if not self.pool:
            return None
        v = self.pick(self.pool)
        s = v.t
        if s == t:
            return E(v.name, v.bound, v.deg)
        # Scalar from a lane.
        if t.n == 1 and s.n > 1 and s.b == t.b and self.has('swizzle'):
            return E('%s.s%s' % (v.name, SWZ[self.r.randrange(s.n)]), v.bound, v.deg)
        if t.n > 1 and s.b == t.b and self.has('swizzle'):
            return self.swizzle_to(t, v)
        if t.n == s.n:
            if t.isf:
                if s.isf:
                    return None
                # Integers to float: exact for the small values of short and char;
                # int and uint round in the chosen mode.
                mode = self.pick(['', '_rte', '_rtz', '_rtp', '_rtn']) if self.has('bi_rounding') else ''
                bound = float(1 << BITS[s.b])
                return E('convert_%s%s(%s)' % (t, mode, v.name), bound, 1)
            if s.isf:
                mode = self.pick(['', '_rte', '_rtz', '_rtp', '_rtn']) if self.has('bi_rounding') else ''
                # Out-of-range float to integer is undefined without _sat.
                return E('convert_%s_sat%s(%s)' % (t, mode, v.name))
            if self.has('bi_convert') and self.r.random() < 0.6:
                sat = '_sat' if self.chance(0.5, 'bi_sat') else ''
                return E('convert_%s%s(%s)' % (t, sat, v.name))
            if self.has('as_type') and t.size() == s.size() and t.n != 3:
                return E('as_%s(%s)' % (t, v.name))
            if t.n == 1:
                return E('(%s)%s' % (t, v.name))
            return E('convert_%s(%s)' % (t, v.name))
        if self.has('as_type') and t.size() == s.size() and t.n != 3 and s.n != 3 and not t.isf and not s.isf:
            return E('as_%s(%s)' % (t, v.name))
        if t.n > 1 and s.n == 1 and not s.isf and not t.isf:
            return E('(%s)((%s)%s)' % (t, t.b, v.name))
        return None

    def swizzle_to(self, t, v):
        s = v.t
        if s.n >= t.n:
            if t.n == s.n and s.n in (2, 4, 8, 16) and self.r.random() < 0.3:
                idx = list(range(s.n))
                self.r.shuffle(idx)
                sw = ''.join(SWZ[i] for i in idx)
            elif s.n >= 2 * t.n and s.n in (4, 8, 16) and t.n * 2 == s.n and self.r.random() < 0.5:
                return E('%s.%s' % (v.name, self.pick(['lo', 'hi', 'even', 'odd'])), v.bound, v.deg)
            else:
                sw = ''.join(SWZ[self.r.randrange(s.n)] for _ in range(t.n))
            if s.n <= 4 and self.r.random() < 0.5:
                return E('%s.%s' % (v.name, ''.join('xyzw'[SWZ.index(c)] for c in sw)), v.bound, v.deg)
            return E('%s.s%s' % (v.name, sw), v.bound, v.deg)
        # Wider than the source: a constructor of parts.
        parts, have = [], 0
        while have < t.n:
            m = self.pick([1, 2, 4, 8]) if t.n - have >= 2 else 1
            while m > t.n - have or m > s.n:
                m //= 2
            m = max(m, 1)
            if m == 1:
                parts.append('%s.s%s' % (v.name, SWZ[self.r.randrange(s.n)]) if s.n > 1 else v.name)
            elif m == s.n:
                parts.append(v.name)
            else:
                parts.append('%s.s%s' % (v.name, ''.join(SWZ[self.r.randrange(s.n)] for _ in range(m))))
            have += m
        return E('(%s)(%s)' % (t, ', '.join(parts)), v.bound, v.deg)

    # ---- expressions --------------------------------------------------------
    def expr(self, t, d):
        if d <= 0 or self.r.random() < 0.25:
            return self.leaf(t)
        if t.isf:
            return self.fexpr(t, d)
        return self.iexpr(t, d)

    def opnd(self, t, d):
        return self.expr(t, d - 1)

    def via_unsigned(self, t, a, op, b):
        """a op b for + - * without signed overflow."""
        if t.b == 'uint' or (t.n > 1 and not signed(t.b)):
            return '(%s %s %s)' % (a, op, b)
        u = T(uns(t.b), t.n)
        if t.n == 1:
            return '((%s)((uint)(%s) %s (uint)(%s)))' % (t, a, op, b)
        return 'as_%s(as_%s(%s) %s as_%s(%s))' % (t, u, a, op, u, b)

    def cast_back(self, t, s):
        """The value of s (of t's lanes, possibly promoted) as t."""
        if t.n == 1:
            return '((%s)(%s))' % (t, s)
        return '(%s)' % s

    def iexpr(self, t, d):
        r = self.r
        ops = ['arith', 'arith', 'bit', 'bit', 'neg']
        for f, w in (('divrem', 1), ('shift', 2), ('compare', 1), ('ternary', 1), ('select', 1),
                     ('bi_common', 1), ('bi_integer', 3), ('bi_relational', 1), ('bi_geometric', 1),
                     ('bi_convert', 1), ('call', 1)):
            if f == 'call' and not self.helpers:
                continue
            if f == 'call' or self.has(f):
                ops += [f] * w
        op = self.pick(ops)
        if op == 'arith':
            return E(self.via_unsigned(t, self.opnd(t, d).s, self.pick('+-*'), self.opnd(t, d).s))
        if op == 'bit':
            o = self.pick(['&', '|', '^'])
            return E(self.cast_back(t, '%s %s %s' % (self.opnd(t, d).s, o, self.opnd(t, d).s)))
        if op == 'neg':
            a = self.opnd(t, d).s
            if r.random() < 0.5:
                return E(self.cast_back(t, '~%s' % a))
            return E(self.via_unsigned(t, self.lit(t).s if False else '(%s)0' % t if t.n > 1 else '0', '-', a)) \
                if t.n == 1 else E(self.via_unsigned(t, '(%s)(0)' % t, '-', a))
        if op == 'divrem':
            return self.divrem(t, d)
        if op == 'shift':
            a, b = self.opnd(t, d).s, self.opnd(t, d).s
            w = BITS[t.b]
            if r.random() < 0.5:
                # Right shift: arithmetic for signed types.
                if t.n == 1:
                    return E('((%s)(%s >> ((%s) & %d)))' % (t, a, b, w - 1))
                if r.random() < 0.5:
                    return E('(%s >> %s)' % (a, b))   # OpenCL masks vector shift counts
                return E('(%s >> (%s & (%s)%d))' % (a, b, t, w - 1))
            # Left shift of the unsigned value: no signed overflow.
            u = T(uns(t.b), t.n)
            if t.n == 1:
                return E('((%s)((uint)(%s) << ((%s) & %d)))' % (t, a, b, w - 1))
            if signed(t.b):
                return E('as_%s(as_%s(%s) << as_%s(%s))' % (t, u, a, u, b))
            return E('(%s << %s)' % (a, b))
        if op == 'compare':
            a, b, st = self.cmp_operands(d)
            o = self.pick(['<', '>', '<=', '>=', '==', '!='])
            return E(self.bool_as(t, '(%s %s %s)' % (a.s, o, b.s), None, st))
        if op == 'ternary':
            c = self.cond(d)
            # Narrow scalar operands of ?: promote to int.
            return E(self.cast_back(t, '%s ? %s : %s' % (c, self.opnd(t, d).s, self.opnd(t, d).s)))
        if op == 'select':
            return self.select(t, d)
        if op == 'bi_common':
            return self.common(t, d)
        if op == 'bi_integer':
            return self.integer_bi(t, d)
        if op == 'bi_relational':
            return self.relational(t, d)
        if op == 'bi_geometric':
            return self.geometric(t, d)
        if op == 'bi_convert':
            e = self.convert_from_other(t)
            return e if e is not None else self.leaf(t)
        if op == 'call':
            return self.call(t, d)
        return self.leaf(t)

    def cmp_operands(self, d):
        """Two operands of one type, for a comparison; remembers the type."""
        t = self.rand_type()
        if self.pool and self.r.random() < 0.6:
            t = self.pick(self.pool).t
        return self.opnd(t, d), self.opnd(t, d), t

    def bool_as(self, t, s, _unused, st):
        """A comparison of operands of type st (scalar: int 0/1; vector: -1/0 in
        the signed integer type of st's element size) as a value of type t."""
        if st.n == 1:
            return '((%s)%s)' % (t, s) if t.n == 1 else '((%s)((%s)%s))' % (t, t.b, s)
        rt = T({8: 'char', 16: 'short', 32: 'int'}[BITS[st.b]], st.n)
        if t.n == st.n:
            if t.isf:
                return 'convert_%s(%s)' % (t, s)
            if BITS[t.b] == BITS[rt.b]:
                return s if t == rt else 'as_%s(%s)' % (t, s)
            return 'convert_%s(%s)' % (t, s)
        if t.n == 1:
            return '((%s)%s.s%s)' % (t, s, SWZ[self.r.randrange(st.n)])
        return '((%s)((%s)(%s).s0))' % (t, t.b, s)

    def cond(self, d):
        """A scalar condition."""
        k = self.r.random()
        if k < 0.5 or not self.has('bi_relational'):
            t = self.rand_type()
            t = T(t.b, 1)
            a, b = self.opnd(t, d), self.opnd(t, d)
            return '(%s %s %s)' % (a.s, self.pick(['<', '>', '<=', '>=', '==', '!=']), b.s)
        t = self.rand_type()
        if t.isf:
            return '%s(%s, %s)' % (self.pick(['isless', 'isgreater', 'isequal', 'islessequal']), self.opnd(t, d).s, self.opnd(t, d).s) \
                if t.n == 1 else '%s(%s(%s, %s))' % (self.pick(['any', 'all']), self.pick(['isless', 'isgreater', 'isnotequal']), self.opnd(t, d).s, self.opnd(t, d).s)
        if t.n == 1:
            return '(%s & %d)' % (self.opnd(t, d).s, 1 << self.r.randrange(BITS[t.b] // 2))
        st = T(sgn(t.b), t.n)
        return '%s(%s)' % (self.pick(['any', 'all']), self.opnd(st, d).s)

    def divrem(self, t, d):
        # Operands are leaves: the guards name them twice.
        a, b = self.leaf(t).s, self.leaf(t).s
        o = self.pick(['/', '%'])
        if t.n == 1:
            if not signed(t.b):
                if self.r.random() < 0.5:
                    return E(self.cast_back(t, '%s %s (%s | 1u)' % (a, o, b)))
                return E(self.cast_back(t, '%s == 0 ? %s : %s' % (b, a, self.cast_back(t, '%s %s %s' % (a, o, b)))))
            if t.b != 'int':
                # char and short divide as int: only 0 needs a guard.
                return E(self.cast_back(t, '%s == 0 ? %s : %s' % (b, a, self.cast_back(t, '%s %s %s' % (a, o, b)))))
            return E('((%s == 0 || (%s == INT_MIN && %s == -1)) ? %s : %s %s %s)' % (b, a, b, a, a, o, b))
        # Vector divisors are guarded with bit operations, not select: LLVM 14's
        # InstCombine folds C / select(k, 1, D), D a constant with a zero lane,
        # to C (POCL and kernc both; X / 0 in one lane poisons the whole fold).
        if not signed(t.b):
            if self.r.random() < 0.5:
                return E('(%s %s (%s | (%s)1))' % (a, o, b, t))
            return E('(%s %s (%s | (as_%s(%s == (%s)0) & (%s)1)))' % (a, o, b, t, b, t, t))
        bad = '((%s == (%s)0) | ((%s == (%s)%s) & (%s == (%s)-1)))' % (b, t, a, t, MINS[t.b], b, t)
        return E('(%s %s ((%s & ~%s) | (%s & (%s)1)))' % (a, o, b, bad, bad, t))

    def select(self, t, d):
        a, b = self.opnd(t, d), self.opnd(t, d)
        ct = T(self.pick([sgn(t.b), uns(t.b)]) if not t.isf else self.pick(['int', 'uint']), t.n)
        c = self.opnd(ct, d) if self.r.random() < 0.5 else None
        if c is None:
            x, y = self.opnd(t, d), self.opnd(t, d)
            cs = '(%s %s %s)' % (x.s, self.pick(['<', '>', '==', '!=']), y.s)
            if t.n == 1:
                return E('select(%s, %s, (%s)%s)' % (a.s, b.s, ct, cs), max(a.bound, b.bound), max(a.deg, b.deg))
            cs = self.bool_as(ct, cs, None, t)
            return E('select(%s, %s, %s)' % (a.s, b.s, cs), max(a.bound, b.bound), max(a.deg, b.deg))
        return E('select(%s, %s, %s)' % (a.s, b.s, c.s), max(a.bound, b.bound), max(a.deg, b.deg))

    def common(self, t, d):
        a, b = self.opnd(t, d).s, self.opnd(t, d).s
        k = self.pick(['min', 'max', 'clamp', 'clampc', 'sminmax'])
        if k in ('min', 'max'):
            return E('%s(%s, %s)' % (k, a, b))
        if k == 'sminmax' and t.n > 1:
            return E('%s(%s, (%s)%s)' % (self.pick(['min', 'max']), a, t.b, self.int_lit(t.b)))
        if k == 'clampc':
            lo, hi = sorted([self.r.randint(-100, 100), self.r.randint(-100, 100)])
            if not signed(t.b):
                lo, hi = abs(lo), abs(lo) + abs(hi)
            return E('clamp(%s, (%s)%d, (%s)%d)' % (a, t.b, lo, t.b, hi))
        # Ordered bounds: clamp with lo > hi is undefined.
        c = self.leaf(t).s
        return E('clamp(%s, min(%s, %s), max(%s, %s))' % (a, b, c, b, c))

    def abs_arg(self, t, s):
        # POCL's abs and abs_diff give 0 for INT_MIN; keep the operand above it.
        if t.b == 'int':
            return 'max(%s, (%s)(-INT_MAX))' % (s, t)
        return s

    def integer_bi(self, t, d):
        a, b = self.opnd(t, d).s, self.opnd(t, d).s
        ut = T(uns(t.b), t.n)
        fns = ['abs', 'abs_diff', 'add_sat', 'sub_sat', 'hadd', 'rhadd', 'clz', 'mad_hi', 'mad_sat',
               'mul_hi', 'rotate', 'popcount']
        if t.b in ('int', 'uint'):
            fns += ['mad24', 'mul24']
        if t.b in ('short', 'ushort', 'int', 'uint'):
            fns += ['upsample']
        f = self.pick(fns)
        if f in ('abs', 'abs_diff'):
            a = self.abs_arg(t, a)
            s = 'abs(%s)' % a if f == 'abs' else 'abs_diff(%s, %s)' % (a, self.abs_arg(t, b))
            # The result is the unsigned type.
            if t == ut:
                return E(s)
            return E('as_%s(%s)' % (t, s) if t.n != 1 else '((%s)%s)' % (t, s))
        if f in ('clz', 'popcount'):
            return E('%s(%s)' % (f, a))
        if f in ('mad_hi', 'mad_sat'):
            return E('%s(%s, %s, %s)' % (f, a, b, self.opnd(t, d).s))
        if f in ('mad24', 'mul24'):
            def fit(x, bits=24):
                if t.b == 'uint':
                    return '(%s & (%s)0xffffffu)' % (x, t) if t.n > 1 else '(%s & 0xffffffu)' % x
                # Sign-extended from 24 (or fewer) bits.
                u = T('uint', t.n)
                k = 32 - bits
                return '(as_%s(as_%s(%s) << %s%d) >> %s%d)' % (t, u, x, '(%s)' % u if t.n > 1 else '', k,
                                                             '(%s)' % t if t.n > 1 else '', k)
            # For int the product and the sum are int arithmetic: they must not
            # overflow (POCL folds mad24(x, -4, INT_MIN) with constants to x * -4).
            # One 24-bit and one 8-bit factor stay within 2^30, and so does the
            # halved addend.
            fa, fb = fit(a), fit(b, 24 if t.b == 'uint' else 8)
            if f == 'mul24':
                return E('mul24(%s, %s)' % (fa, fb))
            c = self.opnd(t, d).s
            if t.b != 'uint':
                c = '(%s >> %s1)' % (c, '(%s)' % t if t.n > 1 else '')
            return E('mad24(%s, %s, %s)' % (fa, fb, c))
        if f == 'upsample':
            h = T({'short': 'char', 'ushort': 'uchar', 'int': 'short', 'uint': 'ushort'}[t.b], t.n)
            l = T(uns(h.b), t.n)
            return E('upsample(%s, %s)' % (self.opnd(h, d).s, self.opnd(l, d).s))
        return E('%s(%s, %s)' % (f, a, b))

    def relational(self, t, d):
        k = self.r.random()
        if k < 0.4:
            c = self.opnd(t, d).s
            return E('bitselect(%s, %s, %s)' % (self.opnd(t, d).s, self.opnd(t, d).s, c))
        if k < 0.7 or t.n > 1:
            return self.select(t, d)
        st = self.rand_type(False)
        st = T(sgn(st.b), st.n)
        return E('((%s)%s(%s))' % (t, self.pick(['any', 'all']), self.opnd(st, d).s))

    def geometric(self, t, d):
        # dot and cross of integer-valued floats whose products and sums are
        # exact, so the order of the additions does not matter.
        n = self.pick([1, 2, 3, 4])
        ft = T('float', n)
        it = T('int', n)

        def small():
            return 'convert_%s(%s & (%s)255)' % (ft, self.opnd(it, d).s, it if n > 1 else 'int')
        if n in (3, 4) and self.r.random() < 0.5:
            c = 'cross(%s, %s)' % (small(), small())
            s = 'convert_int_sat_rtz((%s).s%s)' % (c, SWZ[self.r.randrange(3)])
        else:
            s = 'convert_int_sat_rtz(dot(%s, %s))' % (small(), small())
        if t.n == 1:
            return E('((%s)%s)' % (t, s))
        return E('((%s)((%s)%s))' % (t, t.b, s))

    def call(self, t, d):
        hs = [h for h in self.helpers if h[1] == t]
        if not hs:
            return self.leaf(t)
        name, _rt, params = self.pick(hs)
        return E('%s(%s)' % (name, ', '.join(self.opnd(p, d).s for p in params)))

    # ---- float expressions (exactly rounded only) --------------------------
    def fexpr(self, t, d):
        ops = ['add', 'add', 'mul', 'neg', 'fabs', 'round', 'minmax']
        if self.has('ternary'):
            ops.append('ternary')
        if self.has('select'):
            ops.append('select')
        if self.has('bi_common'):
            ops += ['fma', 'copysign']
        if self.has('bi_convert'):
            ops.append('conv')
        if self.helpers:
            ops.append('call')
        op = self.pick(ops)
        for _ in range(3):
            e = self.fexpr1(t, d, op)
            if e is not None and e.bound <= FLOAT_MAX_BOUND and e.deg <= FLOAT_MAX_DEG:
                return e
            op = self.pick(['add', 'neg', 'fabs', 'round', 'minmax'])
        return self.leaf(t) if self.vars_of(t) else self.lit(t)

    def fexpr1(self, t, d, op):
        if op == 'add':
            a, b = self.opnd(t, d), self.opnd(t, d)
            return E('(%s %s %s)' % (a.s, self.pick('+-'), b.s), a.bound + b.bound, max(a.deg, b.deg))
        if op == 'mul':
            a, b = self.opnd(t, d), self.opnd(t, d)
            return E('(%s * %s)' % (a.s, b.s), a.bound * b.bound, a.deg + b.deg)
        if op == 'fma':
            a, b, c = self.opnd(t, d), self.opnd(t, d), self.opnd(t, d)
            return E('fma(%s, %s, %s)' % (a.s, b.s, c.s), a.bound * b.bound + c.bound, max(a.deg + b.deg, c.deg))
        if op == 'neg':
            a = self.opnd(t, d)
            return E('(-(%s))' % a.s, a.bound, a.deg)
        if op == 'fabs':
            a = self.opnd(t, d)
            return E('fabs(%s)' % a.s, a.bound, a.deg)
        if op == 'round':
            a = self.opnd(t, d)
            # Integral results: the degree of a nonzero result drops to 1.
            f = self.pick(['floor', 'ceil', 'trunc', 'rint', 'round'])
            if f == 'rint' and t.n == 1:
                # POCL folds a scalar rint of a constant outside the int range
                # as undefined: the whole kernel becomes unreachable.
                return E('rint(clamp(%s, -2e9f, 2e9f))' % a.s, min(a.bound, 2e9) + 1, 1)
            return E('%s(%s)' % (f, a.s), a.bound + 1, 1)
        if op == 'minmax':
            a, b = self.opnd(t, d), self.opnd(t, d)
            # Which zero fmin and fmax return for -0 and +0 is not fixed;
            # adding +0 makes both +0.
            if self.r.random() < 0.3:
                lo = self.lit(t)
                hi = self.lit(t)
                return E('(clamp(%s, fmin(%s, %s), fmax(%s, %s)) + 0.0f)' % (a.s, lo.s, hi.s, lo.s, hi.s),
                         max(a.bound, lo.bound, hi.bound), a.deg)
            return E('(%s(%s, %s) + 0.0f)' % (self.pick(['fmin', 'fmax', 'max', 'min']), a.s, b.s),
                     max(a.bound, b.bound), max(a.deg, b.deg))
        if op == 'copysign':
            a, b = self.opnd(t, d), self.opnd(t, d)
            return E('copysign(%s, %s)' % (a.s, b.s), a.bound, a.deg)
        if op == 'ternary':
            c = self.cond(d)
            a, b = self.opnd(t, d), self.opnd(t, d)
            return E('(%s ? %s : %s)' % (c, a.s, b.s), max(a.bound, b.bound), max(a.deg, b.deg))
        if op == 'select':
            return self.select(t, d)
        if op == 'conv':
            return self.convert_from_other(t)
        if op == 'call':
            hs = [h for h in self.helpers if h[1] == t]
            if not hs:
                return None
            name, _rt, params = self.pick(hs)
            args = [self.opnd(p, d) for p in params]
            return E('%s(%s)' % (name, ', '.join(a.s for a in args)), max(a.bound for a in args) if args else 1, 1) \
                if False else None
        return None

    # ---- statements -----------------------------------------------------------
    def new_var(self, t=None, d=3, vol=False):
        t = t or self.rand_type()
        e = self.expr(t, d)
        vol = vol or self.chance(0.08, 'volatile')
        v = Var(self.name(), t, e.bound, e.deg, vol)
        self.emit('%s%s %s = %s;' % ('volatile ' if vol else '', t, v.name, e.s))
        self.pool.append(v)
        return v

    def assign(self, v=None):
        if not self.pool:
            return self.new_var()
        cands = [p for p in self.pool if not p.ro]
        if not cands:
            return self.new_var()
        v = v or self.pick(cands)
        t = v.t
        if t.isf:
            saved = self.pool
            self.pool = [p for p in self.pool if p is not v]
            e = self.expr(t, 2)
            self.pool = saved
            if self.in_loop:
                # Bounds do not follow the iterations: clamp what a loop accumulates.
                self.emit('%s = clamp(%s %s %s, -1e6f, 1e6f);' % (v.name, v.name, self.pick('+-'), e.s))
                v.bound, v.deg = max(v.bound, 1e6), max(v.deg, e.deg)
            else:
                self.emit('%s = %s;' % (v.name, e.s))
                v.bound, v.deg = max(v.bound, e.bound), max(v.deg, e.deg)
            return
        k = self.r.random()
        if k < 0.3:
            o = self.pick(['^=', '|=', '&='])
            e = self.expr(t, 2).s
            self.emit('%s %s %s;' % (v.name, o, e))
        elif k < 0.36 and self.has('self_or') and not signed(t.b):
            self.emit('%s %s %s;' % (v.name, self.pick(['|=', '&=']), v.name))
        else:
            self.emit('%s = %s;' % (v.name, self.expr(t, 2).s))

    def block(self, n):
        saved = list(self.pool)
        na, ns, nsa, npt = len(self.arrays), len(self.svars), len(self.sarrays), len(self.ptables)
        self.ind += 1
        self.depth_block += 1
        for _ in range(n):
            self.stmt()
        self.depth_block -= 1
        self.ind -= 1
        # Variables declared inside go out of scope; keep float bounds of outer ones.
        self.pool = [v for v in self.pool if v in saved]
        del self.arrays[na:], self.svars[ns:], self.sarrays[nsa:], self.ptables[npt:]

    def stmt(self):
        r = self.r
        ks = ['decl', 'decl', 'assign', 'assign'] if self.depth_block == 0 else ['decl', 'assign', 'assign', 'assign']
        if self.depth_block < 2:
            for f in ('if', 'loop', 'switch', 'array', 'struct'):
                # POCL runs a loop inside a branch that comes before a
                # barrier for every work-item of the group, also those that
                # do not take the branch (seed 600275, by hand): such
                # kernels keep their loops out of branches.
                if f == 'loop' and self.barriers and self.in_cond:
                    continue
                if self.has(f):
                    ks.append(f)
        k = self.pick(ks)
        if k == 'decl':
            self.new_var()
        elif k == 'assign':
            self.assign()
        elif k == 'if':
            self.emit('if (%s) {' % self.cond(2))
            self.in_cond += 1
            self.block(r.randint(1, 3))
            if r.random() < 0.5:
                self.emit('} else {')
                self.block(r.randint(1, 3))
            self.in_cond -= 1
            self.emit('}')
        elif k == 'loop':
            i = self.name('i')
            if r.random() < 0.5 or self.barriers:
                bound = str(r.randint(1, 8))
            else:
                t = T(self.pick(INT_TYPES))
                bound = '(%s & 7)' % self.cast_uint(self.expr(t, 1).s, t)
            self.emit('for (uint %s = 0; %s < %s; %s++) {' % (i, i, bound, i))
            self.pool.append(Var(i, T('uint'), ro=True))
            self.in_loop += 1
            self.block(r.randint(1, 3))
            self.in_loop -= 1
            self.pool = [v for v in self.pool if v.name != i]
            self.emit('}')
        elif k == 'switch':
            self.switch()
        elif k == 'array':
            self.array()
        elif k == 'struct':
            self.struct_stmt()

    def cast_uint(self, s, t):
        if t.b == 'uint':
            return s
        return '(uint)(%s)' % s if t.n == 1 else 'as_uint(%s)' % s

    def scalar_int(self, d=1):
        t = T(self.pick(INT_TYPES))
        return self.expr(t, d).s, t

    def switch(self):
        s, t = self.scalar_int(1)
        if self.chance(0.4, 'switch_odd'):
            m = self.pick([3, 5, 6, 11, 13])
            ctl = '(%s) %% %du' % (self.cast_uint(s, t), m)
            cases = sorted(self.r.sample(range(m), self.r.randint(1, min(m, 5))))
        else:
            m = self.pick([4, 8, 16])
            ctl = '(%s) & %d' % (s, m - 1)
            # Never a case for every value of x & (m - 1): LLVM then narrows
            # the switch to i2 or i3 with an unreachable default, and POCL
            # takes the wrong case or crashes (seen in kernels with barriers
            # or atomics); Oclgrind ends on the unreachable default.
            cases = sorted(self.r.sample(range(m), self.r.randint(1, min(m - 1, 5))))
        self.emit('switch (%s) {' % ctl)
        self.in_cond += 1
        for c in cases:
            self.emit('case %d: {' % c)
            self.block(self.r.randint(1, 2))
            if self.r.random() < 0.8:
                self.emit('    break;')
            self.emit('}')
        if self.r.random() < 0.6:
            self.emit('default: {')
            self.block(1)
            self.emit('}')
        self.in_cond -= 1
        self.emit('}')

    # ---- arrays and pointers -------------------------------------------------
    def index(self, n, d=1):
        s, t = self.scalar_int(d)
        if n & (n - 1) == 0:
            return '(%s) & %d' % (s, n - 1)
        return '(%s) %% %du' % (self.cast_uint(s, t), n)

    def array(self):
        r = self.r
        if self.chance(0.3, 'vector_array'):
            t = T(self.pick(INT_TYPES + (['float'] if self.family_float else [])), self.pick([2, 4] + ([3] if self.has('vec3') else [])))
        else:
            t = T(self.pick(INT_TYPES + (['float'] if self.family_float else [])))
        n = self.pick([2, 3, 4, 5, 8, 16])
        vol = self.chance(0.15, 'volatile_array')
        name = self.name('a')
        els = []
        bound, deg = 0.0, 1
        for i in range(n if r.random() < 0.8 else r.randint(1, n)):
            e = self.expr(t, 1) if self.chance(0.6, 'array_rtinit') else self.lit(t)
            els.append(e.s)
            bound, deg = max(bound, e.bound), max(deg, e.deg)
        self.emit('%s%s %s[%d] = { %s };' % ('volatile ' if vol else '', t, name, n, ', '.join(els)))
        arr = [name, t, n, vol, bound, deg]
        self.arrays.append(arr)
        # A few writes through indices and pointers.
        for _ in range(r.randint(0, 3)):
            self.array_write(arr)
        if not vol and self.chance(0.35, 'pointer_table'):
            self.pointer_table(t)

    # A table of pointers to the arrays of one type in scope (which outlive
    # it), some entries null; every use tests the entry first.
    def pointer_table(self, t):
        r = self.r
        targets = [a for a in self.arrays if a[1] == t and not a[3]]
        k = self.pick([2, 3, 4])
        name = self.name('pt')
        ents = [self.pick(targets)[0] if r.random() < 0.6 else '0' for _ in range(k)]
        self.emit('%s *%s[%d] = { %s };' % (t, name, k, ', '.join(ents)))
        tab = [name, t, k, targets]
        self.ptables.append(tab)
        for _ in range(r.randint(0, 2)):
            self.pointer_table_write(tab)

    def pointer_table_write(self, tab):
        name, t, k, targets = tab
        at = self.index(k)
        if self.r.random() < 0.5:
            a = self.pick(targets)[0]
            self.emit('%s[%s] = %s;' % (name, at, a if self.r.random() < 0.6 else '(%s) ? %s : 0' % (self.cond(1), a)))
            return
        # A write through an entry: the value stays within every target's bound.
        arr = self.pick(targets)
        e = self.expr(t, 1)
        if t.isf and (e.bound > arr[4] * 2 + 100 or self.in_loop):
            e = self.lit(t)
        m = min(a[2] for a in targets)
        for a in targets:
            a[4], a[5] = max(a[4], e.bound), max(a[5], e.deg)
        self.emit('if (%s[%s] != 0) %s[%s][%s] = %s;' % (name, at, name, at, self.index(m) if m > 1 else '0', e.s))

    def pointer_table_read(self, t):
        cands = [p for p in self.ptables if p[1] == t]
        if not cands:
            return None
        name, _, k, targets = self.pick(cands)
        m = min(a[2] for a in targets)
        at = self.index(k)
        alt = self.lit(t)
        bound = max([a[4] for a in targets] + [alt.bound])
        deg = max([a[5] for a in targets] + [alt.deg])
        return E('((%s)(%s[%s] != 0 ? %s[%s][%s] : %s))' % (t, name, at, name, at, self.index(m) if m > 1 else '0', alt.s),
                 bound, deg)

    def array_write(self, arr):
        name, t, n, vol, bound, deg = arr
        e = self.expr(t, 1)
        if t.isf:
            if e.bound > bound * 2 + 100 or self.in_loop:
                e = self.lit(t)
            arr[4], arr[5] = max(bound, e.bound), max(deg, e.deg)
        if self.chance(0.4, 'pointer') and not vol:
            p = self.name('p')
            k = self.r.randrange(n)
            self.emit('%s *%s = &%s[%d];' % (t, p, name, k))
            self.emit('%s[%s] = %s;' % (p, self.index(n - k) if n - k > 1 else '0', e.s))
        elif self.chance(0.3, 'vstore') and not t.isf and t.n == 1 and n >= 4 and not vol:
            m = self.pick([2, 4] + ([3] if self.has('vec3') and n >= 6 else []))
            vt = T(t.b, m)
            slots = n // m
            self.emit('vstore%d(%s, %s, %s);' % (m, self.expr(vt, 1).s, self.index(slots) if slots > 1 else '0', name))
        else:
            self.emit('%s[%s] = %s;' % (name, self.index(n), e.s))

    def array_read(self, t):
        if self.ptables and self.r.random() < 0.3:
            e = self.pointer_table_read(t)
            if e:
                return e
        cands = [a for a in self.arrays if a[1] == t]
        if cands:
            name, at, n, vol, bound, deg = self.pick(cands)
            if self.chance(0.3, 'pointer') and not vol:
                k = self.r.randrange(n)
                return E('(%s + %d)[%s]' % (name, k, self.index(n - k) if n - k > 1 else '0'), bound, deg)
            return E('%s[%s]' % (name, self.index(n)), bound, deg)
        if t.n > 1 and t.n in (2, 3, 4, 8, 16) and self.has('vload'):
            cands = [a for a in self.arrays if a[1] == T(t.b, 1) and a[2] >= t.n and not a[3]]
            if cands:
                name, at, n, vol, bound, deg = self.pick(cands)
                slots = n // t.n
                return E('vload%d(%s, %s)' % (t.n, self.index(slots) if slots > 1 else '0', name), bound, deg)
        return None

    # ---- structs -------------------------------------------------------------
    def make_structs(self):
        if not self.has('struct'):
            return
        for si in range(self.r.randint(1, 3)):
            members = []
            for mi in range(self.r.randint(1, 4)):
                k = self.r.random()
                t = self.rand_type()
                if t.isf:
                    t = T('float', t.n)
                if k < 0.2 and self.has('struct_nested') and self.structs:
                    members.append(('m%d' % mi, ('struct', self.pick(self.structs)), None, False))
                elif k < 0.4 and self.has('array'):
                    members.append(('m%d' % mi, T(t.b, 1), self.pick([2, 3, 4]), False))
                else:
                    members.append(('m%d' % mi, t, None, self.chance(0.2, 'volatile_member')))
            self.structs.append(('S%d' % si, members))

    def struct_init(self, st, d=1):
        """A brace initialiser with run-time elements, and the float bound."""
        name, members = st
        parts = []
        bound, deg = 100.0, 1
        for mname, mt, alen, vol in members:
            if isinstance(mt, tuple):
                s, b, dg = self.struct_init(mt[1], d)
                parts.append(s)
            elif alen:
                es = [self.expr(mt, d) for _ in range(alen)]
                parts.append('{ %s }' % ', '.join(e.s for e in es))
                b, dg = max(e.bound for e in es), max(e.deg for e in es)
            else:
                e = self.expr(mt, d) if self.chance(0.7, 'array_rtinit') else self.lit(mt)
                parts.append(e.s)
                b, dg = e.bound, e.deg
            bound, deg = max(bound, b), max(deg, dg)
        return '{ %s }' % ', '.join(parts), bound, deg

    def member_paths(self, st, prefix):
        """(access path, type, array length or None) of every leaf member."""
        out = []
        for mname, mt, alen, vol in st[1]:
            if isinstance(mt, tuple):
                out += self.member_paths(mt[1], prefix + '.' + mname)
            else:
                out.append((prefix + '.' + mname, mt, alen))
        return out

    def struct_stmt(self):
        if not self.structs:
            return self.new_var()
        st = self.pick(self.structs)
        same = [s for s in self.svars if s[1] is st]
        k = self.r.random()
        if same and k < 0.3 and self.has('struct_copy'):
            src = self.pick(same)
            name = self.name('s')
            self.emit('struct %s %s = %s;' % (st[0], name, src[0]))
            self.svars.append((name, st, src[2], src[3]))
        elif same and k < 0.5 and self.has('struct_array'):
            n = self.r.randint(2, 4)
            name = self.name('sa')
            els = [self.pick(same)[0] for _ in range(n)]
            self.emit('struct %s %s[%d] = { %s };' % (st[0], name, n, ', '.join(els)))
            b = max(s[2] for s in same)
            dg = max(s[3] for s in same)
            self.sarrays.append((name, st, n, b, dg))
            # Copies into and out of the array.
            for _ in range(self.r.randint(0, 2)):
                self.emit('%s[%s] = %s;' % (name, self.index(n), self.pick(same)[0]))
            if self.r.random() < 0.5 and self.has('struct_copy'):
                sn = self.name('s')
                self.emit('struct %s %s = %s[%s];' % (st[0], sn, name, self.index(n)))
                self.svars.append((sn, st, b, dg))
        else:
            name = self.name('s')
            init, b, dg = self.struct_init(st)
            self.emit('struct %s %s = %s;' % (st[0], name, init))
            self.svars.append((name, st, b, dg))
            # Member writes.
            for _ in range(self.r.randint(0, 2)):
                path, mt, alen = self.pick(self.member_paths(st, name))
                e = self.lit(mt) if mt.isf else self.expr(mt, 1)
                if alen:
                    self.emit('%s[%s] = %s;' % (path, self.index(alen), e.s))
                else:
                    self.emit('%s = %s;' % (path, e.s))

    def struct_read(self, t):
        cands = []
        for name, st, b, dg in self.svars:
            for path, mt, alen in self.member_paths(st, name):
                if mt == t:
                    cands.append((path, alen, b, dg))
        for name, st, n, b, dg in self.sarrays:
            for path, mt, alen in self.member_paths(st, ''):
                if mt == t:
                    cands.append(('%s[%s]%s' % (name, '%IDX%', path), alen, b, dg))
        if not cands:
            return None
        path, alen, b, dg = self.pick(cands)
        if '%IDX%' in path:
            n = [s for s in self.sarrays if path.startswith(s[0] + '[')][0][2]
            path = path.replace('%IDX%', self.index(n))
        if alen:
            path = '%s[%s]' % (path, self.index(alen))
        # Float members hold literals or bounded values; the struct's bound covers them.
        return E(path, max(b, 100.0), dg)

    # ---- helpers ---------------------------------------------------------------
    def make_helpers(self):
        kinds = [k for k in ('helper_static', 'helper_inline', 'helper_noinline', 'helper_c99inline') if self.has(k)]
        if not kinds:
            return
        out = []
        for hi in range(self.r.randint(0, 3)):
            kind = self.pick(kinds)
            rt = self.rand_type(False)
            params = [self.rand_type(False) for _ in range(self.r.randint(1, 3))]
            saved = (self.pool, self.memreads, self.helpers)
            self.pool = [Var('p%d' % i, p) for i, p in enumerate(params)]
            self.memreads = []
            body = self.expr(rt, 3).s
            self.pool, self.memreads, self.helpers = saved
            qual = {'helper_static': 'static', 'helper_inline': 'static inline',
                    'helper_noinline': '__attribute__((noinline))', 'helper_c99inline': 'inline'}[kind]
            name = 'h%d' % hi
            ps = ', '.join('%s p%d' % (p, i) for i, p in enumerate(params))
            out.append('%s %s %s(%s)\n{\n    return %s;\n}\n' % (qual, rt, name, ps, body))
            self.helpers.append((name, rt, params))
        self.helper_text = '\n'.join(out)

    # ---- the program ---------------------------------------------------------
    def grid(self):
        r = self.r
        dims = 1
        if self.chance(0.3, 'grid2d'):
            dims = 2
        if self.chance(0.2, 'grid3d'):
            dims = 3
        local = [self.pick([1, 2, 4, 8, 16, 32, 64]) if dims == 1 else self.pick([1, 2, 4, 8]) for _ in range(dims)]
        while dims == 3 and local[0] * local[1] * local[2] > 64:
            local[self.r.randrange(3)] = 1
        groups = [self.pick([1, 1, 2, 3]) for _ in range(dims)]
        glob = [l * g for l, g in zip(local, groups)]
        while glob and self.prod(glob) > 256:
            i = glob.index(max(glob))
            if groups[i] > 1:
                groups[i] = 1
            else:
                local[i] = max(1, local[i] // 2)
            glob = [l * g for l, g in zip(local, groups)]
        off = [r.randint(0, 5) for _ in range(dims)] if self.chance(0.3, 'offset') else None
        reqd = self.chance(0.3, 'reqd_wgs')
        show_local = not reqd or r.random() < 0.5
        return dims, glob, local, off, reqd, show_local

    @staticmethod
    def prod(xs):
        p = 1
        for x in xs:
            p *= x
        return p

    def generate(self):
        r = self.r
        self.pool = []
        self.arrays = []
        self.ptables = []
        self.svars = []
        self.sarrays = []
        self.memreads = []
        self.helper_text = ''
        self.make_structs()
        self.make_helpers()
        dims, glob, local, off, reqd, show_local = self.grid()
        nitems = self.prod(glob)
        wgs = self.prod(local)
        NIN = 4
        b = []
        self.emit('uint gid = (uint)((get_global_id(0) - get_global_offset(0)) + get_global_size(0) * '
                  '((get_global_id(1) - get_global_offset(1)) + get_global_size(1) * (get_global_id(2) - get_global_offset(2))));')
        self.emit('uint lid = (uint)(get_local_id(0) + get_local_size(0) * (get_local_id(1) + get_local_size(1) * get_local_id(2)));')

        def inread(t):
            if t.isf:
                if not self.family_float:
                    return None
                j = r.randrange(NIN)
                if t.n == 1:
                    return E('fin[gid * %du + %du]' % (NIN, j), 100.0, 1)
                if t.n in (2, 4) and self.has('vload'):
                    return E('vload%d(%d, fin + gid * %du)' % (t.n, r.randrange(NIN // t.n), NIN), 100.0, 1)
                return None
            j = r.randrange(NIN)
            src = 'in[gid * %du + %du]' % (NIN, j)
            if r.random() < 0.5:
                src = '(%s * 0x%xu)' % (src, r.choice([0x9E3779B1, 0x85EBCA6B, 0x10001, 0x1000193, 0x7fffffff]))
            if t.n == 1:
                return E('((%s)%s)' % (t, src))
            if t.n in (2, 4) and self.has('vload') and t.b == 'uint':
                return E('vload%d(%d, in + gid * %du)' % (t.n, r.randrange(NIN // t.n), NIN))
            return E('((%s)((%s)%s))' % (t, t.b, src))

        def wiread(t):
            if t.isf:
                return None
            f = self.pick(['get_global_id(0)', 'get_local_id(0)', 'get_group_id(0)', 'get_local_size(0)',
                           'get_num_groups(0)', 'get_global_size(0)', 'get_work_dim()', 'get_global_offset(0)',
                           'lid', 'gid', 'k'] +
                          (['get_global_id(1)', 'get_local_id(1)', 'get_group_id(1)'] if dims > 1 else []) +
                          (['get_global_id(2)', 'get_local_size(2)'] if dims > 2 else []) +
                          # Beyond the grid's dimensions POCL and Oclgrind give 0 for the sizes
                          # and group counts, where OpenCL gives 1: only the IDs and offsets,
                          # 0 everywhere, are compared.
                          (['get_global_id(3)', 'get_local_id(3)', 'get_group_id(4)', 'get_global_offset(3)']
                           if self.has('wi_dim3') else []))
            return E('((%s)%s)' % (t, f)) if t.n == 1 else E('((%s)((%s)%s))' % (t, t.b, f))

        self.memreads = [inread, inread, wiread, self.array_read, self.struct_read]
        # Whether the work-group parts below have barriers, known before the
        # loops are made: POCL runs a loop that comes before a barrier as often
        # as the work-item of the group with the most iterations needs (seeds
        # 263, 474, 477039, 477164 of earlier generators; checked by hand and
        # with Oclgrind), so such kernels keep their loop bounds constant.
        self.want_local = self.chance(0.35, 'local')
        self.want_atomic_local = self.chance(0.3, 'atomic_local')
        self.barriers = self.want_local or self.want_atomic_local
        nstmt = r.randint(4, 14)
        for _ in range(nstmt):
            self.stmt()
        # Work-group parts: local memory with barriers, local and global atomics.
        self.emit_group_parts(wgs, nitems)
        # Outputs.
        for v in self.pool:
            self.output(v.name, v.t)
        for name, t, n, vol, bound, deg in self.arrays:
            for i in range(min(n, 4)):
                self.output('%s[%d]' % (name, i), t)
        for name, st, bd, dg in self.svars:
            for path, mt, alen in self.member_paths(st, name):
                if alen:
                    for i in range(alen):
                        self.output('%s[%d]' % (path, i), mt)
                else:
                    self.output(path, mt)
        for name, st, n, bd, dg in self.sarrays:
            for path, mt, alen in self.member_paths(st, ''):
                self.output('%s[%d]%s%s' % (name, n - 1, path, '[0]' if alen else ''), mt)
        if self.has('vstore_global') and self.pool and r.random() < 0.4:
            cands = [v for v in self.pool if v.t.b == 'uint' and v.t.n in (2, 3, 4, 8, 16)]
            if cands:
                v = self.pick(cands)
                self.vstore_out = (v.name, v.t.n)
        nout = max(1, len(self.outs))
        nfout = len(self.fouts)
        vs = getattr(self, 'vstore_out', None)
        body = []
        for i, s in enumerate(self.outs):
            body.append('    out[gid * %du + %du] = %s;' % (nout + (vs[1] if vs else 0), i, s))
        if vs:
            body.append('    vstore%d(%s, 0, out + gid * %du + %du);' % (vs[1], vs[0], nout + vs[1], nout))
            nout += vs[1]
        for i, s in enumerate(self.fouts):
            body.append('    fout[gid * %du + %du] = %s;' % (nfout, i, s))

        # Kernel text.
        src = []
        src.append('// Random program, seed %d (gen.py).' % self.seed)
        if self.family_float:
            src.append('#pragma OPENCL FP_CONTRACT OFF')
        for name, members in self.structs:
            ms = []
            for mname, mt, alen, vol in members:
                if isinstance(mt, tuple):
                    ms.append('    struct %s %s;' % (mt[1][0], mname))
                elif alen:
                    ms.append('    %s %s[%d];' % (mt, mname, alen))
                else:
                    ms.append('    %s%s %s;' % ('volatile ' if vol else '', mt, mname))
            src.append('struct %s {\n%s\n};' % (name, '\n'.join(ms)))
        if self.helper_text:
            src.append(self.helper_text)
        attr = ''
        if reqd:
            l3 = local + [1] * (3 - dims)
            attr = '__attribute__((reqd_work_group_size(%d, %d, %d))) ' % tuple(l3)
        params = ['__global const uint *in']
        if self.family_float:
            params.append('__global const float *fin')
        params += ['int k', '__global uint *out']
        if nfout:
            params.append('__global float *fout')
        if self.uses_acc:
            params.append('__global uint *acc')
        src.append('%s__kernel void fuzz(%s)\n{' % (attr, ', '.join(params)))
        src.append('\n'.join(self.lines))
        src.append('\n'.join(body))
        src.append('}\n')
        cl = '\n'.join(src)

        case = ['# Random program, seed %d.' % self.seed, 'file k.cl', 'kernel fuzz',
                'global %s' % ' '.join(map(str, glob))]
        if show_local:
            case.append('local %s' % ' '.join(map(str, local)))
        if off:
            case.append('offset %s' % ' '.join(map(str, off)))
        case.append('arg buffer uint %d rand %d' % (nitems * NIN, (self.seed * 7 + 1) & 0xffffffff))
        if self.family_float:
            case.append('arg buffer float %d rand %d' % (nitems * NIN, (self.seed * 13 + 5) & 0xffffffff))
        case.append('arg int %d' % r.randint(-1000, 1000))
        case.append('arg buffer uint %d zero' % (nitems * nout))
        if nfout:
            case.append('arg buffer float %d zero' % (nitems * nfout))
        if self.uses_acc:
            case.append('arg buffer uint 8 zero')
        return cl, '\n'.join(case) + '\n'

    uses_acc = False

    def emit_group_parts(self, wgs, nitems):
        r = self.r
        if self.want_local:
            n = self.name('lm')
            v = self.pool[-1] if self.pool and not self.pool[-1].t.isf else None
            val = self.fold(v.name, v.t) if v else 'gid * 2654435761u'
            self.pre_local.append('__local uint %s[%d];' % (n, wgs))
            self.emit('%s[lid] = %s;' % (n, val))
            self.emit('barrier(CLK_LOCAL_MEM_FENCE);')
            x = Var(self.name(), T('uint'))
            self.emit('uint %s = %s[(lid + %du) %% %du] ^ (%s[%d %% %du] * 3u);' % (x.name, n, r.randint(1, 7), wgs, n, r.randint(0, 63), wgs))
            self.emit('barrier(CLK_LOCAL_MEM_FENCE);')
            self.emit('%s[(lid * %du) %% %du] = 0u;' % (n, 1, wgs) if False else '%s[%du - 1u - lid] = %s;' % (n, wgs, x.name))
            self.emit('barrier(CLK_LOCAL_MEM_FENCE);')
            self.emit('%s += %s[lid];' % (x.name, n))
            self.pool.append(x)
        if self.want_atomic_local:
            n = self.name('la')
            self.pre_local.append('__local uint %s[4];' % n)
            self.emit('if (lid == 0u) { %s[0] = 0u; %s[1] = 0u; %s[2] = 0u; %s[3] = 0u; }' % (n, n, n, n))
            self.emit('barrier(CLK_LOCAL_MEM_FENCE);')
            vals = [self.fold(v.name, v.t) for v in self.pool if not v.t.isf][-2:] or ['gid']
            self.emit('atomic_add(&%s[0], %s);' % (n, vals[0]))
            self.emit('atomic_xor(&%s[1], %s);' % (n, vals[-1]))
            self.emit('atomic_or(&%s[2], 1u << (lid & 31u));' % n)
            self.emit('atomic_%s(&%s[3], %s);' % (self.pick(['max', 'min', 'add']), n, vals[0]) if r.random() < 0.7 else 'atomic_inc(&%s[3]);' % n)
            self.emit('barrier(CLK_LOCAL_MEM_FENCE);')
            x = Var(self.name(), T('uint'))
            self.emit('uint %s = %s[0] + %s[1] * 3u + %s[2] * 5u + %s[3] * 7u;' % (x.name, n, n, n, n))
            self.pool.append(x)
        if self.chance(0.25, 'atomic_global'):
            self.uses_acc = True
            vals = [self.fold(v.name, v.t) for v in self.pool if not v.t.isf][-3:] or ['gid']
            self.emit('atomic_add(&acc[0], %s);' % vals[0])
            self.emit('atomic_sub(&acc[1], %s);' % vals[-1])
            self.emit('atomic_xor(&acc[2], %s);' % vals[len(vals) // 2])
            self.emit('atomic_or(&acc[3], %s & 0x%xu);' % (vals[0], r.getrandbits(32)))
            self.emit('atomic_inc(&acc[4]);')
            self.emit('atomic_max(&acc[5], %s);' % vals[-1])
            self.emit('atomic_max((volatile __global int *)&acc[6], (int)%s);' % vals[0])
            self.emit('atomic_min((volatile __global int *)&acc[7], (int)%s);' % vals[-1])

    pre_local = None

    def fold(self, s, t):
        """A uint mixing every lane of s (an integer value of type t)."""
        if t.isf:
            if t.n == 1:
                return 'as_uint(%s)' % s
            return self.fold('as_%s(%s)' % (T('uint', t.n), s), T('uint', t.n))
        if t.n == 1:
            return '(uint)(%s)(%s)' % (uns(t.b), s)
        u = T(uns(t.b), t.n)
        parts = []
        for i in range(t.n):
            parts.append('(uint)(as_%s(%s)).s%s * %du' % (u, s, SWZ[i], 2 * i + 1) if not t.b.startswith('u')
                         else '(uint)(%s).s%s * %du' % (s, SWZ[i], 2 * i + 1))
        return '(' + ' + '.join(parts) + ')'

    def output(self, s, t):
        if t.isf:
            for i in range(t.n):
                self.fouts.append(s if t.n == 1 else '(%s).s%s' % (s, SWZ[i]))
        else:
            self.outs.append(self.fold(s, t))


def generate(seed, feats):
    g = Gen(seed, feats)
    g.pre_local = []
    cl, case = g.generate()
    if g.pre_local:
        # __local variables belong to the kernel's outermost scope.
        head, sep, rest = cl.partition('__kernel void fuzz(')
        sig, brace, body = rest.partition('\n{\n')
        cl = head + sep + sig + brace + '\n'.join('    ' + l for l in g.pre_local) + '\n' + body
    return cl, case


def features(without='', only='', with_=''):
    fs = set(FEATURES) - DEFAULT_OFF
    if only:
        fs = set(x for x in only.split(',') if x)
    fs |= set(x for x in with_.split(',') if x)
    fs -= set(x for x in without.split(',') if x)
    bad = [x for x in (without + ',' + only + ',' + with_).split(',') if x and x not in FEATURES]
    if bad:
        raise SystemExit('gen.py: unknown feature(s): %s' % ', '.join(bad))
    return fs


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('seed', type=int)
    ap.add_argument('dir')
    ap.add_argument('--without', default='', help='features to leave out, comma-separated')
    ap.add_argument('--with', dest='with_', default='', help='features to add to the default set')
    ap.add_argument('--only', default='', help='only these features')
    ap.add_argument('--list', action='store_true', help='list the features')
    a = ap.parse_args()
    if a.list:
        print(' '.join(f + ('(off)' if f in DEFAULT_OFF else '') for f in FEATURES))
        return
    cl, case = generate(a.seed, features(a.without, a.only, a.with_))
    os.makedirs(a.dir, exist_ok=True)
    with open(os.path.join(a.dir, 'k.cl'), 'w') as f:
        f.write(cl)
    with open(os.path.join(a.dir, 'k.case'), 'w') as f:
        f.write(case)


if __name__ == '__main__':
    main()
