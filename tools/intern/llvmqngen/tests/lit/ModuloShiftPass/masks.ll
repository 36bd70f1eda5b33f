; RUN: %zsk-opt %s --pass=ModuloShiftPass | FileCheck %s
target triple = "zsk"

; Flags go, metadata stays on both new instructions.
; CHECK-LABEL: define i32 @shl32(
; CHECK: %modand = and i32 %n, 31, !zsk.test ![[MD:[0-9]+]]
; CHECK-NEXT: %modshift = shl i32 %x, %modand, !zsk.test ![[MD]]
; CHECK-NEXT: ret i32 %modshift
define i32 @shl32(i32 %x, i32 %n) {
  %r = shl nuw i32 %x, %n, !zsk.test !0
  ret i32 %r
}

; 32-bit right shifts, scalar or vector, keep their form.
; CHECK-LABEL: define i32 @lshr32(
; CHECK-NEXT: %r = lshr i32 %x, %n
; CHECK-NEXT: %v = ashr <2 x i32> %y, %m
define i32 @lshr32(i32 %x, i32 %n, <2 x i32> %y, <2 x i32> %m) {
  %r = lshr i32 %x, %n
  %v = ashr <2 x i32> %y, %m
  ret i32 %r
}

; CHECK-LABEL: define i16 @lshr16(
; CHECK: %modand = and i16 %n, 15
; CHECK-NEXT: %modshift = lshr i16 %x, %modand
define i16 @lshr16(i16 %x, i16 %n) {
  %r = lshr i16 %x, %n
  ret i16 %r
}

; CHECK-LABEL: define i8 @ashr8(
; CHECK: %modand = and i8 %n, 7
; CHECK-NEXT: %modshift = ashr i8 %x, %modand
define i8 @ashr8(i8 %x, i8 %n) {
  %r = ashr exact i8 %x, %n
  ret i8 %r
}

; CHECK-LABEL: define <4 x i16> @shlv4i16(
; CHECK: %modand = and <4 x i16> %n, <i16 15, i16 15, i16 15, i16 15>
; CHECK-NEXT: %modshift = shl <4 x i16> %x, %modand
define <4 x i16> @shlv4i16(<4 x i16> %x, <4 x i16> %n) {
  %r = shl <4 x i16> %x, %n
  ret <4 x i16> %r
}

; Constant amounts are masked too; folding is for later passes.
; CHECK-LABEL: define i64 @wide(
; CHECK: %modand = and i64 40, 63
; CHECK-NEXT: %modshift = shl i64 %x, %modand
; CHECK: %modand1 = and i64 70, 63
; CHECK-NEXT: %modshift2 = lshr i64 %modshift, %modand1
define i64 @wide(i64 %x) {
  %a = shl i64 %x, 40
  %b = lshr i64 %a, 70
  ret i64 %b
}

; A 1-bit value is masked with 3, which is all ones at that width.
; CHECK-LABEL: define i1 @shl1(
; CHECK: %modand = and i1 %n, true
; CHECK-NEXT: %modshift = shl i1 %x, %modand
define i1 @shl1(i1 %x, i1 %n) {
  %r = shl i1 %x, %n
  ret i1 %r
}

; CHECK-LABEL: define i24 @shl24(
; CHECK: %modand = and i24 %n, 15
define i24 @shl24(i24 %x, i24 %n) {
  %r = shl i24 %x, %n
  ret i24 %r
}

!0 = !{!"shift"}
