; A switch that InstCombine narrowed to an odd width goes back to the masked
; value of the width it came from; widths the writer has are left alone.
; RUN: %zsk-opt %s --pass=LegaliseLLVM14Constructs | FileCheck %s

target triple = "zsk"

; CHECK-LABEL: define i32 @narrowed(
; CHECK: %switch.mask = and i32 %v, 7
; CHECK-NEXT: switch i32 %switch.mask, label %other [
; CHECK-NEXT: i32 0, label %zero
; CHECK-NEXT: i32 5, label %five
; CHECK-NEXT: i32 7, label %seven
; CHECK-NOT: trunc
define i32 @narrowed(i32 %v) {
entry:
  %t = trunc i32 %v to i3
  switch i3 %t, label %other [
    i3 0, label %zero
    i3 -3, label %five
    i3 -1, label %seven
  ]
zero:
  ret i32 10
five:
  ret i32 50
seven:
  ret i32 70
other:
  ret i32 0
}

; CHECK-LABEL: define i32 @byte(
; CHECK: switch i8 %b, label %other [
define i32 @byte(i8 %b) {
entry:
  switch i8 %b, label %other [
    i8 3, label %three
  ]
three:
  ret i32 3
other:
  ret i32 0
}
