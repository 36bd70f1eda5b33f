; A module without shifts is left as it is.
; RUN: %zsk-opt %s --pass=ModuloShiftPass | FileCheck %s
target triple = "zsk"

; CHECK-LABEL: define i32 @f(
; CHECK-NEXT: %r = add i32 %x, 1
; CHECK-NEXT: ret i32 %r
; CHECK-NOT: mod
define i32 @f(i32 %x) {
  %r = add i32 %x, 1
  ret i32 %r
}
