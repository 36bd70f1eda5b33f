; RUN: %zsk-opt %s --pass=EliminateSpuriousIntOpts | FileCheck %s
target triple = "zsk"

; CHECK-LABEL: define i32 @by24(
; CHECK-NEXT: [[T:%[0-9]+]] = trunc i32 %x to i8, !zsk.test ![[S:[0-9]+]]
; CHECK-NEXT: [[E:%[0-9]+]] = sext i8 [[T]] to i32, !zsk.test ![[A:[0-9]+]]
; CHECK-NEXT: ret i32 [[E]]
define i32 @by24(i32 %x) {
  %s = shl i32 %x, 24, !zsk.test !0
  %a = ashr i32 %s, 24, !zsk.test !1
  ret i32 %a
}

; CHECK-LABEL: define i32 @by16(
; CHECK-NEXT: [[T:%[0-9]+]] = trunc i32 %x to i16
; CHECK-NEXT: [[E:%[0-9]+]] = sext i16 [[T]] to i32
; CHECK-NEXT: ret i32 [[E]]
define i32 @by16(i32 %x) {
  %s = shl i32 %x, 16
  %a = ashr i32 %s, 16
  ret i32 %a
}

; 24 bits remain: left alone.
; CHECK-LABEL: define i32 @by8(
; CHECK-NEXT: %s = shl i32 %x, 8
; CHECK-NEXT: %a = ashr i32 %s, 8
define i32 @by8(i32 %x) {
  %s = shl i32 %x, 8
  %a = ashr i32 %s, 8
  ret i32 %a
}

; CHECK-LABEL: define i16 @short_by8(
; CHECK-NEXT: [[T:%[0-9]+]] = trunc i16 %x to i8
; CHECK-NEXT: [[E:%[0-9]+]] = sext i8 [[T]] to i16
define i16 @short_by8(i16 %x) {
  %s = shl i16 %x, 8
  %a = ashr i16 %s, 8
  ret i16 %a
}

; Two uses of the left shift, a logical right shift, different amounts,
; a shift by 0: all left alone.
; CHECK-LABEL: define i32 @kept(
; CHECK-NEXT: %s = shl i32 %x, 24
; CHECK-NEXT: %a = ashr i32 %s, 24
; CHECK-NEXT: %b = add i32 %a, %s
; CHECK-NEXT: %s2 = shl i32 %x, 24
; CHECK-NEXT: %l = lshr i32 %s2, 24
; CHECK-NEXT: %s3 = shl i32 %x, 24
; CHECK-NEXT: %a3 = ashr i32 %s3, 16
; CHECK-NEXT: %s4 = shl i16 %h, 0
; CHECK-NEXT: %a4 = ashr i16 %s4, 0
define i32 @kept(i32 %x, i16 %h) {
  %s = shl i32 %x, 24
  %a = ashr i32 %s, 24
  %b = add i32 %a, %s
  %s2 = shl i32 %x, 24
  %l = lshr i32 %s2, 24
  %s3 = shl i32 %x, 24
  %a3 = ashr i32 %s3, 16
  %s4 = shl i16 %h, 0
  %a4 = ashr i16 %s4, 0
  %r1 = add i32 %b, %l
  %r2 = add i32 %r1, %a3
  %r3 = sext i16 %a4 to i32
  %r = add i32 %r2, %r3
  ret i32 %r
}

; Both pairs of a block are found: the scan starts again after each.
; CHECK-LABEL: define i32 @two(
; CHECK-NEXT: trunc i32 %x to i8
; CHECK-NEXT: sext i8
; CHECK-NEXT: trunc i32 %y to i16
; CHECK-NEXT: sext i16
; CHECK-NEXT: %r = add
define i32 @two(i32 %x, i32 %y) {
  %s = shl i32 %x, 24
  %a = ashr i32 %s, 24
  %t = shl i32 %y, 16
  %b = ashr i32 %t, 16
  %r = add i32 %a, %b
  ret i32 %r
}

!0 = !{!"shl"}
!1 = !{!"ashr"}
