; The plain-IR rewrites keep the meaning: the same sums over a grid of
; inputs before and after, run on the host.
; RUN: %zsk-opt %s --pass=LegaliseLLVM14Constructs > %t.ll
; RUN: not grep -E "@llvm\.(fsh|bswap|[su]shl\.sat)" %t.ll
; RUN: lli %s > %t.before
; RUN: sed '/^target datalayout/d' %t.ll | lli > %t.after
; RUN: diff %t.before %t.after
; RUN: FileCheck %s < %t.after
; CHECK: sums {{-?[0-9]+}} {{-?[0-9]+}} {{-?[0-9]+}}

@fmt = private constant [15 x i8] c"sums %d %d %d\0A\00"

define i32 @mix(i32 %acc, i32 %v) {
  %m = mul i32 %acc, 31
  %r = add i32 %m, %v
  ret i32 %r
}

; Funnel shifts and byte swaps of 32-bit values over amounts 0 to 40.
define i32 @funnels(i32 %a, i32 %b) {
entry:
  br label %loop
loop:
  %n = phi i32 [ 0, %entry ], [ %n1, %loop ]
  %acc = phi i32 [ 0, %entry ], [ %acc4, %loop ]
  %l = call i32 @llvm.fshl.i32(i32 %a, i32 %b, i32 %n)
  %r = call i32 @llvm.fshr.i32(i32 %a, i32 %b, i32 %n)
  %s = call i32 @llvm.bswap.i32(i32 %l)
  %acc1 = call i32 @mix(i32 %acc, i32 %l)
  %acc2 = call i32 @mix(i32 %acc1, i32 %r)
  %acc3 = call i32 @mix(i32 %acc2, i32 %s)
  %k8 = call i32 @llvm.fshl.i32(i32 %a, i32 %b, i32 8)
  %k0 = call i32 @llvm.fshr.i32(i32 %a, i32 %b, i32 32)
  %k = xor i32 %k8, %k0
  %acc4 = call i32 @mix(i32 %acc3, i32 %k)
  %n1 = add i32 %n, 1
  %c = icmp ult i32 %n1, 41
  br i1 %c, label %loop, label %done
done:
  ret i32 %acc4
}

; Saturating shifts of 8-bit values over every value and amounts 0 to 7,
; 16-bit byte swaps of a vector.
define i32 @small() {
entry:
  br label %loop
loop:
  %i = phi i32 [ 0, %entry ], [ %i1, %loop ]
  %acc = phi i32 [ 0, %entry ], [ %acc3, %loop ]
  %x32 = lshr i32 %i, 3
  %x = trunc i32 %x32 to i8
  %n32 = and i32 %i, 7
  %n = trunc i32 %n32 to i8
  %u = call i8 @llvm.ushl.sat.i8(i8 %x, i8 %n)
  %s = call i8 @llvm.sshl.sat.i8(i8 %x, i8 %n)
  %u32 = zext i8 %u to i32
  %s32 = sext i8 %s to i32
  %acc1 = call i32 @mix(i32 %acc, i32 %u32)
  %acc2 = call i32 @mix(i32 %acc1, i32 %s32)
  %h = trunc i32 %i to i16
  %v0 = insertelement <2 x i16> undef, i16 %h, i32 0
  %v1 = insertelement <2 x i16> %v0, i16 4660, i32 1
  %w = call <2 x i16> @llvm.bswap.v2i16(<2 x i16> %v1)
  %wb = bitcast <2 x i16> %w to i32
  %acc3 = call i32 @mix(i32 %acc2, i32 %wb)
  %i1 = add i32 %i, 1
  %c = icmp ult i32 %i1, 2048
  br i1 %c, label %loop, label %done
done:
  ret i32 %acc3
}

define i32 @main() {
  %f1 = call i32 @funnels(i32 -559038737, i32 305419896)
  %f2 = call i32 @funnels(i32 1, i32 -2147483648)
  %s = call i32 @small()
  %p = getelementptr [15 x i8], [15 x i8]* @fmt, i32 0, i32 0
  call i32 (i8*, ...) @printf(i8* %p, i32 %f1, i32 %f2, i32 %s)
  ret i32 0
}

declare i32 @printf(i8*, ...)
declare i32 @llvm.fshl.i32(i32, i32, i32)
declare i32 @llvm.fshr.i32(i32, i32, i32)
declare i32 @llvm.bswap.i32(i32)
declare <2 x i16> @llvm.bswap.v2i16(<2 x i16>)
declare i8 @llvm.ushl.sat.i8(i8, i8)
declare i8 @llvm.sshl.sat.i8(i8, i8)
