; Hints, queries, overflow checks and fast-math minimum, maximum and sign
; copies that LLVM's level-3 pipeline leaves: plain IR afterwards (a 32-bit
; multiply's overflow takes the GPU's high half: mulh.ll), same results before and
; after, run on the host.
; RUN: %zsk-opt %s --pass=LegaliseLLVM14Constructs > %t.ll
; RUN: not grep -E "@llvm\.(expect|is\.constant|objectsize|[su](add|sub|mul)\.with|minnum|maxnum|copysign|var\.annotation)" %t.ll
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

define i32 @ops(i32 %a, i32 %b) {
  %e = call i32 @llvm.expect.i32(i32 %a, i32 1)
  %k = call i1 @llvm.is.constant.i32(i32 %b)
  %k7 = call i1 @llvm.is.constant.i32(i32 7)
  %ks = select i1 %k, i32 100, i32 0
  %k7s = select i1 %k7, i32 1000, i32 0
  %a8 = trunc i32 %a to i8
  %b8 = trunc i32 %b to i8
  %m8 = call { i8, i1 } @llvm.umul.with.overflow.i8(i8 %a8, i8 %b8)
  %m8v = extractvalue { i8, i1 } %m8, 0
  %m8o = extractvalue { i8, i1 } %m8, 1
  %a16 = trunc i32 %a to i16
  %b16 = trunc i32 %b to i16
  %s16 = call { i16, i1 } @llvm.smul.with.overflow.i16(i16 %a16, i16 %b16)
  %s16o = extractvalue { i16, i1 } %s16, 1
  %us = call { i32, i1 } @llvm.usub.with.overflow.i32(i32 %a, i32 %b)
  %usv = extractvalue { i32, i1 } %us, 0
  %uso = extractvalue { i32, i1 } %us, 1
  %sa = call { i32, i1 } @llvm.sadd.with.overflow.i32(i32 %a, i32 %b)
  %sao = extractvalue { i32, i1 } %sa, 1
  %ss = call { i32, i1 } @llvm.ssub.with.overflow.i32(i32 %a, i32 %b)
  %sso = extractvalue { i32, i1 } %ss, 1
  %fa = sitofp i32 %a to float
  %fb = sitofp i32 %b to float
  %mn = call float @llvm.minnum.f32(float %fa, float %fb)
  %mx = call float @llvm.maxnum.f32(float %fa, float 0x7FF8000000000000)
  %cs = call float @llvm.copysign.f32(float %fa, float %fb)
  %mni = fptosi float %mn to i32
  %mxi = fptosi float %mx to i32
  %csi = fptosi float %cs to i32
  %x0 = zext i8 %m8v to i32
  %x1 = zext i1 %m8o to i32
  %x2 = zext i1 %s16o to i32
  %x3 = zext i1 %uso to i32
  %x4 = zext i1 %sao to i32
  %x5 = zext i1 %sso to i32
  %c0 = call i32 @mix(i32 %e, i32 %ks)
  %c1 = call i32 @mix(i32 %c0, i32 %k7s)
  %c2 = call i32 @mix(i32 %c1, i32 %x0)
  %c3 = call i32 @mix(i32 %c2, i32 %x1)
  %c4 = call i32 @mix(i32 %c3, i32 %x2)
  %c5 = call i32 @mix(i32 %c4, i32 %x3)
  %c6 = call i32 @mix(i32 %c5, i32 %usv)
  %c7 = call i32 @mix(i32 %c6, i32 %x4)
  %c8 = call i32 @mix(i32 %c7, i32 %x5)
  %c9 = call i32 @mix(i32 %c8, i32 %mni)
  %c10 = call i32 @mix(i32 %c9, i32 %mxi)
  %c11 = call i32 @mix(i32 %c10, i32 %csi)
  ret i32 %c11
}

define i32 @main() {
entry:
  br label %outer
outer:
  %a = phi i32 [ -70000, %entry ], [ %a1, %inner.end ]
  %acc = phi i32 [ 0, %entry ], [ %acc2, %inner.end ]
  br label %inner
inner:
  %b = phi i32 [ -300, %outer ], [ %b1, %inner ]
  %acc1 = phi i32 [ %acc, %outer ], [ %acc2, %inner ]
  %bm = mul i32 %b, 7654321
  %r = call i32 @ops(i32 %a, i32 %bm)
  %acc2 = call i32 @mix(i32 %acc1, i32 %r)
  %b1 = add i32 %b, 1
  %bd = icmp eq i32 %b1, 300
  br i1 %bd, label %inner.end, label %inner
inner.end:
  %a1 = add i32 %a, 997
  %ad = icmp sgt i32 %a1, 70000
  br i1 %ad, label %done, label %outer
done:
  %fmt = getelementptr [8 x i8], [8 x i8]* @fmt, i32 0, i32 0
  call i32 (i8*, ...) @printf(i8* %fmt, i32 %acc2)
  ret i32 0
}

declare i32 @printf(i8*, ...)
declare i32 @llvm.expect.i32(i32, i32)
declare i1 @llvm.is.constant.i32(i32)
declare { i8, i1 } @llvm.umul.with.overflow.i8(i8, i8)
declare { i16, i1 } @llvm.smul.with.overflow.i16(i16, i16)
declare { i32, i1 } @llvm.usub.with.overflow.i32(i32, i32)
declare { i32, i1 } @llvm.sadd.with.overflow.i32(i32, i32)
declare { i32, i1 } @llvm.ssub.with.overflow.i32(i32, i32)
declare float @llvm.minnum.f32(float, float)
declare float @llvm.maxnum.f32(float, float)
declare float @llvm.copysign.f32(float, float)
