; Bitcasts that regroup bits into or out of lanes of odd or one-bit elements
; (InstCombine's lane cuts and its or of compare lanes), in every element
; width and lane count, give the same results before and after, run on the
; host; no odd width and no such bitcast is left.
; RUN: %zsk-opt %s --pass=LegaliseLLVM14Constructs > %t.ll
; RUN: not grep -E "[ <(]i(2|3|4|5|6|7|9|1[0-5]|1[7-9]|2[0-9]|3[01])[ >),*]" %t.ll
; RUN: not grep -E "bitcast .*x i1>|to <[0-9]+ x i1>" %t.ll
; RUN: lli %s > %t.before
; RUN: sed '/^target datalayout/d' %t.ll | lli > %t.after
; RUN: diff %t.before %t.after
; RUN: FileCheck %s < %t.after
; CHECK: sum {{-?[0-9]+}}

@fmt = private constant [8 x i8] c"sum %d\0A\00"

define i32 @mix(i32 %acc, i32 %v) {
  %m = mul i32 %acc, 31
  %r = add i32 %m, %v
  ret i32 %r
}

; Lanes cut out of vectors of 8, 16 and 32-bit elements as lanes of odd ones,
; at the first, a middle and the last lane, and across two source lanes.
define i32 @cuts(<4 x i32> %w, i32 %k) {
entry:
  %b16 = bitcast <4 x i32> %w to <16 x i8>
  %h8 = bitcast <4 x i32> %w to <8 x i16>
  %b2 = shufflevector <16 x i8> %b16, <16 x i8> poison, <2 x i32> <i32 3, i32 9>
  %b3 = shufflevector <16 x i8> %b16, <16 x i8> poison, <3 x i32> <i32 1, i32 5, i32 14>
  %b4 = shufflevector <16 x i8> %b16, <16 x i8> poison, <4 x i32> <i32 0, i32 7, i32 2, i32 11>
  %b8 = shufflevector <16 x i8> %b16, <16 x i8> poison, <8 x i32> <i32 0, i32 7, i32 2, i32 11, i32 4, i32 13, i32 6, i32 15>
  %h3 = shufflevector <8 x i16> %h8, <8 x i16> poison, <3 x i32> <i32 1, i32 4, i32 6>
  %h4 = shufflevector <8 x i16> %h8, <8 x i16> poison, <4 x i32> <i32 7, i32 0, i32 2, i32 5>
  %w3 = shufflevector <4 x i32> %w, <4 x i32> poison, <3 x i32> <i32 3, i32 1, i32 0>
  %w16 = shufflevector <4 x i32> %w, <4 x i32> poison, <16 x i32> <i32 0, i32 1, i32 2, i32 3, i32 3, i32 2, i32 1, i32 0, i32 1, i32 3, i32 0, i32 2, i32 2, i32 0, i32 3, i32 1>
  %x1 = bitcast <2 x i8> %b2 to <8 x i2>
  %e1 = extractelement <8 x i2> %x1, i64 0
  %e2 = extractelement <8 x i2> %x1, i64 7
  %x2 = bitcast <2 x i8> %b2 to <4 x i4>
  %e3 = extractelement <4 x i4> %x2, i64 1
  %x3 = bitcast <4 x i8> %b4 to <8 x i4>
  %e4 = extractelement <8 x i4> %x3, i64 6
  %x4 = bitcast <16 x i8> %b16 to <32 x i4>
  %e5 = extractelement <32 x i4> %x4, i64 10
  %e6 = extractelement <32 x i4> %x4, i64 31
  %x5 = bitcast <16 x i8> %b16 to <64 x i2>
  %e7 = extractelement <64 x i2> %x5, i64 12
  %x6 = bitcast <3 x i16> %h3 to <12 x i4>
  %e8 = extractelement <12 x i4> %x6, i64 8
  %x7 = bitcast <8 x i16> %h8 to <64 x i2>
  %e9 = extractelement <64 x i2> %x7, i64 56
  %x8 = bitcast <3 x i32> %w3 to <48 x i2>
  %e10 = extractelement <48 x i2> %x8, i64 16
  %x9 = bitcast <16 x i32> %w16 to <128 x i4>
  %e11 = extractelement <128 x i4> %x9, i64 112
  %x10 = bitcast <8 x i8> %b8 to <16 x i4>
  %e12 = extractelement <16 x i4> %x10, i64 2
  %x11 = bitcast <4 x i16> %h4 to <16 x i4>
  %e13 = extractelement <16 x i4> %x11, i64 9
  ; Widths that do not divide the source's: lanes across two source lanes.
  %x12 = bitcast <3 x i8> %b3 to <8 x i3>
  %e14 = extractelement <8 x i3> %x12, i64 2
  %e15 = extractelement <8 x i3> %x12, i64 5
  %x13 = bitcast <3 x i16> %h3 to <8 x i6>
  %e16 = extractelement <8 x i6> %x13, i64 5
  %x14 = bitcast <2 x i8> %b2 to <16 x i1>
  %e17 = extractelement <16 x i1> %x14, i64 9
  ; A run-time lane and a few lanes together.
  %sel = and i32 %k, 7
  %e18 = extractelement <8 x i4> %x3, i32 %sel
  %s = shufflevector <32 x i4> %x4, <32 x i4> poison, <4 x i32> <i32 0, i32 5, i32 17, i32 30>
  %sz = zext <4 x i4> %s to <4 x i32>
  %sum = call i32 @llvm.vector.reduce.add.v4i32(<4 x i32> %sz)
  ; A vector of odd lanes whole: arithmetic on it, then back to bytes.
  %y = add <8 x i2> %x1, <i2 1, i2 -1, i2 1, i2 0, i2 1, i2 -2, i2 1, i2 1>
  %yb = bitcast <8 x i2> %y to <2 x i8>
  %yb0 = extractelement <2 x i8> %yb, i32 0
  %yb1 = extractelement <2 x i8> %yb, i32 1
  %z = mul <4 x i4> %x2, <i4 3, i4 5, i4 -1, i4 7>
  %zs = bitcast <4 x i4> %z to i16
  %zi = bitcast <4 x i4> %z to <2 x i8>
  %zi1 = extractelement <2 x i8> %zi, i32 1
  %q = bitcast <8 x i3> %x12 to <2 x i12>
  %q0 = extractelement <2 x i12> %q, i32 1
  %q1 = sext i12 %q0 to i32
  %r = bitcast <12 x i4> %x6 to <6 x i8>
  %r5 = extractelement <6 x i8> %r, i32 5
  %t = bitcast <4 x i4> %x2 to <8 x i2>
  %t3 = extractelement <8 x i2> %t, i32 3
  %u = bitcast i16 %zs to <4 x i4>
  %u2 = extractelement <4 x i4> %u, i32 2
  ; Floats on either side.
  %f = bitcast <8 x i4> %x3 to float
  %fa = fadd float %f, 1.0
  %fi = bitcast float %fa to i32
  %fb = bitcast float %fa to <8 x i4>
  %fb5 = extractelement <8 x i4> %fb, i32 5
  %fw = bitcast <4 x i32> %w to <4 x float>
  %fv = shufflevector <4 x float> %fw, <4 x float> poison, <2 x i32> <i32 1, i32 2>
  %fx = bitcast <2 x float> %fv to <16 x i4>
  %fx11 = extractelement <16 x i4> %fx, i32 11
  %c26 = zext i4 %fb5 to i32
  %c27 = zext i4 %fx11 to i32
  %g1 = and i32 %fi, 65535
  %c1 = zext i2 %e1 to i32
  %c2 = sext i2 %e2 to i32
  %c3 = zext i4 %e3 to i32
  %c4 = sext i4 %e4 to i32
  %c5 = zext i4 %e5 to i32
  %c6 = sext i4 %e6 to i32
  %c7 = zext i2 %e7 to i32
  %c8 = zext i4 %e8 to i32
  %c9 = sext i2 %e9 to i32
  %c10 = zext i2 %e10 to i32
  %c11 = sext i4 %e11 to i32
  %c12 = zext i4 %e12 to i32
  %c13 = zext i4 %e13 to i32
  %c14 = sext i3 %e14 to i32
  %c15 = zext i3 %e15 to i32
  %c16 = sext i6 %e16 to i32
  %c17 = zext i1 %e17 to i32
  %c18 = sext i4 %e18 to i32
  %c19 = zext i8 %yb0 to i32
  %c20 = sext i8 %yb1 to i32
  %c21 = sext i16 %zs to i32
  %c22 = zext i8 %zi1 to i32
  %c23 = zext i8 %r5 to i32
  %c24 = sext i2 %t3 to i32
  %c25 = zext i4 %u2 to i32
  %a1 = call i32 @mix(i32 %c1, i32 %c2)
  %a2 = call i32 @mix(i32 %a1, i32 %c3)
  %a3 = call i32 @mix(i32 %a2, i32 %c4)
  %a4 = call i32 @mix(i32 %a3, i32 %c5)
  %a5 = call i32 @mix(i32 %a4, i32 %c6)
  %a6 = call i32 @mix(i32 %a5, i32 %c7)
  %a7 = call i32 @mix(i32 %a6, i32 %c8)
  %a8 = call i32 @mix(i32 %a7, i32 %c9)
  %a9 = call i32 @mix(i32 %a8, i32 %c10)
  %a10 = call i32 @mix(i32 %a9, i32 %c11)
  %a11 = call i32 @mix(i32 %a10, i32 %c12)
  %a12 = call i32 @mix(i32 %a11, i32 %c13)
  %a13 = call i32 @mix(i32 %a12, i32 %c14)
  %a14 = call i32 @mix(i32 %a13, i32 %c15)
  %a15 = call i32 @mix(i32 %a14, i32 %c16)
  %a16 = call i32 @mix(i32 %a15, i32 %c17)
  %a17 = call i32 @mix(i32 %a16, i32 %c18)
  %a18 = call i32 @mix(i32 %a17, i32 %sum)
  %a19 = call i32 @mix(i32 %a18, i32 %c19)
  %a20 = call i32 @mix(i32 %a19, i32 %c20)
  %a21 = call i32 @mix(i32 %a20, i32 %c21)
  %a22 = call i32 @mix(i32 %a21, i32 %c22)
  %a23 = call i32 @mix(i32 %a22, i32 %c23)
  %a24 = call i32 @mix(i32 %a23, i32 %c24)
  %a25 = call i32 @mix(i32 %a24, i32 %c25)
  %a26 = call i32 @mix(i32 %a25, i32 %q1)
  %a27 = call i32 @mix(i32 %a26, i32 %c26)
  %a28 = call i32 @mix(i32 %a27, i32 %c27)
  %a29 = call i32 @mix(i32 %a28, i32 %g1)
  ret i32 %a29
}

; Compare lanes packed into an integer (an or of the lanes becomes a bitcast
; and a compare), and integers unpacked into compare lanes, 2 to 16 lanes.
define i32 @bools(<16 x i8> %v, i32 %k) {
entry:
  %m16 = icmp slt <16 x i8> %v, <i8 0, i8 9, i8 -9, i8 100, i8 0, i8 9, i8 -9, i8 100, i8 0, i8 9, i8 -9, i8 100, i8 0, i8 9, i8 -9, i8 100>
  %m2 = shufflevector <16 x i1> %m16, <16 x i1> poison, <2 x i32> <i32 0, i32 3>
  %m3 = shufflevector <16 x i1> %m16, <16 x i1> poison, <3 x i32> <i32 1, i32 2, i32 5>
  %m4 = shufflevector <16 x i1> %m16, <16 x i1> poison, <4 x i32> <i32 4, i32 9, i32 2, i32 15>
  %m8 = shufflevector <16 x i1> %m16, <16 x i1> poison, <8 x i32> <i32 0, i32 3, i32 6, i32 9, i32 12, i32 15, i32 2, i32 5>
  %p2 = bitcast <2 x i1> %m2 to i2
  %p3 = bitcast <3 x i1> %m3 to i3
  %p4 = bitcast <4 x i1> %m4 to i4
  %p8 = bitcast <8 x i1> %m8 to i8
  %p16 = bitcast <16 x i1> %m16 to i16
  %any2 = icmp ne i2 %p2, 0
  %all3 = icmp eq i3 %p3, -1
  %c4 = zext i4 %p4 to i32
  %c8 = zext i8 %p8 to i32
  %c16 = zext i16 %p16 to i32
  %d2 = zext i1 %any2 to i32
  %d3 = zext i1 %all3 to i32
  %t = trunc i32 %k to i8
  %u8 = bitcast i8 %t to <8 x i1>
  %t4 = trunc i32 %k to i4
  %u4 = bitcast i4 %t4 to <4 x i1>
  %t16 = trunc i32 %k to i16
  %u16 = bitcast i16 %t16 to <16 x i1>
  %h16 = bitcast <2 x i8> <i8 5, i8 -3> to <16 x i1>
  %x16 = xor <16 x i1> %u16, %h16
  %o8 = or <8 x i1> %u8, %m8
  %o4 = and <4 x i1> %u4, %m4
  %s8 = select <8 x i1> %o8, <8 x i8> <i8 1, i8 2, i8 3, i8 4, i8 5, i8 6, i8 7, i8 8>, <8 x i8> zeroinitializer
  %s4 = select <4 x i1> %o4, <4 x i8> <i8 16, i8 32, i8 64, i8 -128>, <4 x i8> zeroinitializer
  %r8 = call i8 @llvm.vector.reduce.add.v8i8(<8 x i8> %s8)
  %r4 = call i8 @llvm.vector.reduce.add.v4i8(<4 x i8> %s4)
  %e16 = extractelement <16 x i1> %x16, i32 11
  %p16b = bitcast <16 x i1> %x16 to <2 x i8>
  %p16b1 = extractelement <2 x i8> %p16b, i32 1
  %q = bitcast <4 x i1> %o4 to <2 x i2>
  %q1 = extractelement <2 x i2> %q, i32 1
  %f1 = zext i8 %r8 to i32
  %f2 = zext i8 %r4 to i32
  %f3 = zext i1 %e16 to i32
  %f4 = zext i8 %p16b1 to i32
  %f5 = zext i2 %q1 to i32
  %a1 = call i32 @mix(i32 %c4, i32 %c8)
  %a2 = call i32 @mix(i32 %a1, i32 %c16)
  %a3 = call i32 @mix(i32 %a2, i32 %d2)
  %a4 = call i32 @mix(i32 %a3, i32 %d3)
  %a5 = call i32 @mix(i32 %a4, i32 %f1)
  %a6 = call i32 @mix(i32 %a5, i32 %f2)
  %a7 = call i32 @mix(i32 %a6, i32 %f3)
  %a8 = call i32 @mix(i32 %a7, i32 %f4)
  %a9 = call i32 @mix(i32 %a8, i32 %f5)
  ret i32 %a9
}

; Vectors of more odd or one-bit lanes than a register holds, taken through
; bitwise operations, selects, PHIs (round a loop, and joining two sources
; of the same bits), freeze and memory before lanes are cut out of them.
define i32 @packed(<4 x i32> %w, i32 %k) {
entry:
  %h8 = bitcast <4 x i32> %w to <8 x i16>
  %b16 = bitcast <4 x i32> %w to <16 x i8>
  %h3 = shufflevector <8 x i16> %h8, <8 x i16> poison, <3 x i32> <i32 1, i32 4, i32 6>
  %x = bitcast <3 x i16> %h3 to <24 x i2>
  %xo = or <24 x i2> %x, <i2 -2, i2 -2, i2 0, i2 -1, i2 0, i2 1, i2 1, i2 -2, i2 -2, i2 0, i2 1, i2 0, i2 0, i2 -1, i2 -2, i2 1, i2 -2, i2 -2, i2 1, i2 -1, i2 -1, i2 -1, i2 -1, i2 undef>
  ; A constant the IR keeps as an expression.
  %xe = xor <24 x i2> %xo, bitcast (<3 x i16> <i16 12345, i16 -2, i16 77> to <24 x i2>)
  %c = icmp ugt i32 %k, 2000000000
  br i1 %c, label %a, label %b
a:
  %wa = bitcast <8 x i16> %h8 to <64 x i2>
  br label %join
b:
  %wb = bitcast <16 x i8> %b16 to <64 x i2>
  %wbx = xor <64 x i2> %wb, <i2 1, i2 1, i2 1, i2 1, i2 1, i2 1, i2 1, i2 1, i2 1, i2 1, i2 1, i2 1, i2 1, i2 1, i2 1, i2 1, i2 1, i2 1, i2 1, i2 1, i2 1, i2 1, i2 1, i2 1, i2 1, i2 1, i2 1, i2 1, i2 1, i2 1, i2 1, i2 1, i2 -1, i2 -1, i2 -1, i2 -1, i2 -1, i2 -1, i2 -1, i2 -1, i2 -1, i2 -1, i2 -1, i2 -1, i2 -1, i2 -1, i2 -1, i2 -1, i2 -1, i2 -1, i2 -1, i2 -1, i2 -1, i2 -1, i2 -1, i2 -1, i2 -1, i2 -1, i2 -1, i2 -1, i2 -1, i2 -1, i2 -1, i2 -1>
  br label %join
join:
  %wj = phi <64 x i2> [ %wa, %a ], [ %wbx, %b ]
  %xs = phi <24 x i2> [ %x, %a ], [ %xe, %b ]
  br label %loop
loop:
  %i = phi i32 [ 0, %join ], [ %i1, %loop ]
  %v = phi <24 x i2> [ %xs, %join ], [ %v2, %loop ]
  %t = phi <64 x i2> [ %wj, %join ], [ %t1, %loop ]
  %v1 = and <24 x i2> %v, <i2 -1, i2 1, i2 -2, i2 -1, i2 -1, i2 1, i2 -2, i2 -1, i2 -1, i2 1, i2 -2, i2 -1, i2 -1, i2 1, i2 -2, i2 -1, i2 -1, i2 1, i2 -2, i2 -1, i2 -1, i2 1, i2 -2, i2 -1>
  %v2 = xor <24 x i2> %v1, %x
  %odd = and i32 %i, 1
  %pick = icmp eq i32 %odd, 0
  %wa.or.t = or <64 x i2> %t, <i2 1, i2 0, i2 -2, i2 0, i2 1, i2 0, i2 -2, i2 0, i2 1, i2 0, i2 -2, i2 0, i2 1, i2 0, i2 -2, i2 0, i2 1, i2 0, i2 -2, i2 0, i2 1, i2 0, i2 -2, i2 0, i2 1, i2 0, i2 -2, i2 0, i2 1, i2 0, i2 -2, i2 0, i2 1, i2 0, i2 -2, i2 0, i2 1, i2 0, i2 -2, i2 0, i2 1, i2 0, i2 -2, i2 0, i2 1, i2 0, i2 -2, i2 0, i2 1, i2 0, i2 -2, i2 0, i2 1, i2 0, i2 -2, i2 0, i2 1, i2 0, i2 -2, i2 0, i2 1, i2 0, i2 -2, i2 0>
  %t0 = select i1 %pick, <64 x i2> %t, <64 x i2> %wa.or.t
  %t1 = freeze <64 x i2> %t0
  %i1 = add i32 %i, 1
  %done = icmp eq i32 %i1, 5
  br i1 %done, label %out, label %loop
out:
  %mem = alloca <3 x i16>
  %slot = bitcast <3 x i16>* %mem to <24 x i2>*
  store <24 x i2> %v2, <24 x i2>* %slot
  %vl = load <24 x i2>, <24 x i2>* %slot
  %e1 = extractelement <24 x i2> %vl, i64 8
  %e2 = extractelement <24 x i2> %v2, i64 23
  %e3 = extractelement <64 x i2> %t1, i64 0
  %e4 = extractelement <64 x i2> %t1, i64 45
  %back = bitcast <24 x i2> %vl to <3 x i16>
  %back1 = extractelement <3 x i16> %back, i32 2
  %wide = bitcast <64 x i2> %t1 to <4 x i32>
  %wide3 = extractelement <4 x i32> %wide, i32 3
  ; One-bit lanes: 32 of a word, 48 of a short3.
  %m = bitcast i32 %k to <32 x i1>
  %mb = bitcast <4 x i8> <i8 90, i8 -17, i8 3, i8 -128> to <32 x i1>
  %mx = xor <32 x i1> %m, %mb
  %my = select i1 %c, <32 x i1> %mx, <32 x i1> %m
  %m19 = extractelement <32 x i1> %my, i64 19
  %m31 = extractelement <32 x i1> %my, i64 31
  %mi = bitcast <32 x i1> %my to i32
  %n = bitcast <3 x i16> %h3 to <48 x i1>
  %n.shift = bitcast <6 x i8> <i8 -1, i8 15, i8 -16, i8 85, i8 -86, i8 127> to <48 x i1>
  %nn = and <48 x i1> %n, %n.shift
  %n40 = extractelement <48 x i1> %nn, i64 40
  %f1 = zext i2 %e1 to i32
  %f2 = sext i2 %e2 to i32
  %f3 = zext i2 %e3 to i32
  %f4 = sext i2 %e4 to i32
  %f5 = zext i16 %back1 to i32
  %f6 = zext i1 %m19 to i32
  %f7 = zext i1 %m31 to i32
  %f8 = zext i1 %n40 to i32
  %a1 = call i32 @mix(i32 %f1, i32 %f2)
  %a2 = call i32 @mix(i32 %a1, i32 %f3)
  %a3 = call i32 @mix(i32 %a2, i32 %f4)
  %a4 = call i32 @mix(i32 %a3, i32 %f5)
  %a5 = call i32 @mix(i32 %a4, i32 %wide3)
  %a6 = call i32 @mix(i32 %a5, i32 %f6)
  %a7 = call i32 @mix(i32 %a6, i32 %f7)
  %a8 = call i32 @mix(i32 %a7, i32 %mi)
  %a9 = call i32 @mix(i32 %a8, i32 %f8)
  ret i32 %a9
}

define i32 @main() {
entry:
  br label %loop
loop:
  %i = phi i32 [ 0, %entry ], [ %i1, %loop ]
  %acc = phi i32 [ 0, %entry ], [ %acc2, %loop ]
  %x = mul i32 %i, -1640531535
  %y = xor i32 %x, 1540483477
  %y1 = mul i32 %y, 747796405
  %z = add i32 %x, %y1
  %z1 = mul i32 %z, 277803737
  %w0 = insertelement <4 x i32> undef, i32 %x, i32 0
  %w1 = insertelement <4 x i32> %w0, i32 %y1, i32 1
  %w2 = insertelement <4 x i32> %w1, i32 %z, i32 2
  %w = insertelement <4 x i32> %w2, i32 %z1, i32 3
  %r = call i32 @cuts(<4 x i32> %w, i32 %y1)
  %v = bitcast <4 x i32> %w to <16 x i8>
  %b = call i32 @bools(<16 x i8> %v, i32 %z)
  %p = call i32 @packed(<4 x i32> %w, i32 %y1)
  %acc1 = call i32 @mix(i32 %acc, i32 %r)
  %acc0 = call i32 @mix(i32 %acc1, i32 %b)
  %acc2 = call i32 @mix(i32 %acc0, i32 %p)
  %i1 = add i32 %i, 1
  %done = icmp eq i32 %i1, 4000
  br i1 %done, label %out, label %loop
out:
  %fmt = getelementptr [8 x i8], [8 x i8]* @fmt, i32 0, i32 0
  call i32 (i8*, ...) @printf(i8* %fmt, i32 %acc2)
  ret i32 0
}

declare i32 @printf(i8*, ...)
declare i32 @llvm.vector.reduce.add.v4i32(<4 x i32>)
declare i8 @llvm.vector.reduce.add.v8i8(<8 x i8>)
declare i8 @llvm.vector.reduce.add.v4i8(<4 x i8>)
