; RUN: %zsk-opt %s --pass=EliminateSpuriousIntOpts | FileCheck %s
target triple = "zsk"

; CHECK-LABEL: define i8 @narrow(
; CHECK-NEXT: %q1 = sdiv i8 %a, %b, !zsk.test ![[MD:[0-9]+]]
; CHECK-NEXT: ret i8 %q1
define i8 @narrow(i8 %a, i8 %b) {
  %x = sext i8 %a to i32
  %y = sext i8 %b to i32
  %q = sdiv i32 %x, %y, !zsk.test !0
  %t = trunc i32 %q to i8
  ret i8 %t
}

; One source of 8 and one of 16 bits: nothing changes.
; CHECK-LABEL: define i8 @mixed(
; CHECK-NEXT: %x = sext i8 %a to i32
; CHECK-NEXT: %y = sext i16 %b to i32
; CHECK-NEXT: %q = sdiv i32 %x, %y
; CHECK-NEXT: %t = trunc i32 %q to i8
define i8 @mixed(i8 %a, i16 %b) {
  %x = sext i8 %a to i32
  %y = sext i16 %b to i32
  %q = sdiv i32 %x, %y
  %t = trunc i32 %q to i8
  ret i8 %t
}

; A truncation to 16 bits of a division of 8-bit sources keeps the wide
; division; the narrow one is made anyway and, unused, swept away with the
; 8-bit truncation's old chain only.
; CHECK-LABEL: define i16 @other_width(
; CHECK-NEXT: %x = sext i8 %a to i32
; CHECK-NEXT: %y = sext i8 %b to i32
; CHECK-NEXT: %q1 = sdiv i8 %a, %b
; CHECK-NEXT: %q = sdiv i32 %x, %y
; CHECK-NEXT: %t = trunc i32 %q to i16
; CHECK-NEXT: ret i16 %t
define i16 @other_width(i8 %a, i8 %b) {
  %x = sext i8 %a to i32
  %y = sext i8 %b to i32
  %q = sdiv i32 %x, %y
  %t = trunc i32 %q to i16
  ret i16 %t
}

; A chain (a / b) / c: the second division finds the first one's narrow
; form; both wide divisions and the extensions go.
; CHECK-LABEL: define i16 @chain(
; CHECK-NEXT: %q1 = sdiv i16 %a, %b
; CHECK-NEXT: %r2 = sdiv i16 %q1, %c
; CHECK-NEXT: ret i16 %r2
define i16 @chain(i16 %a, i16 %b, i16 %c) {
  %x = sext i16 %a to i32
  %y = sext i16 %b to i32
  %z = sext i16 %c to i32
  %q = sdiv i32 %x, %y
  %r = sdiv i32 %q, %z
  %t = trunc i32 %r to i16
  ret i16 %t
}

; A truncation of another block is replaced too; only the division's own
; block is swept.
; CHECK-LABEL: define i8 @blocks(
; CHECK: next:
; CHECK-NEXT: %t = trunc i32 %q to i8
; CHECK-NEXT: ret i8 %q1
define i8 @blocks(i8 %a, i8 %b) {
  %x = sext i8 %a to i32
  %y = sext i8 %b to i32
  %q = sdiv i32 %x, %y
  br label %next
next:
  %t = trunc i32 %q to i8
  ret i8 %t
}

!0 = !{!"div"}
