; A 32-bit multiply's overflow is the GPU's high half of the product: not 0
; unsigned, not the sign of the low half signed.
; RUN: %zsk-opt %s --pass=LegaliseLLVM14Constructs | FileCheck %s

target triple = "zsk"

; CHECK-LABEL: define i1 @umul32(
; CHECK: %mulhi = call i32 @llvm.zsk.mulh_u.i32(i32 %a, i32 %b)
; CHECK-NEXT: icmp ne i32 %mulhi, 0
; CHECK-NOT: with.overflow
define i1 @umul32(i32 %a, i32 %b) {
  %r = call { i32, i1 } @llvm.umul.with.overflow.i32(i32 %a, i32 %b)
  %o = extractvalue { i32, i1 } %r, 1
  ret i1 %o
}

; CHECK-LABEL: define i32 @smul32(
; CHECK: %[[LO:[0-9a-z.]+]] = mul i32 %a, %b
; CHECK: %mulhi = call i32 @llvm.zsk.mulh_s.i32(i32 %a, i32 %b)
; CHECK: %[[SIGN:[0-9a-z.]+]] = ashr i32 %[[LO]], 31
; CHECK: icmp ne i32 %mulhi, %[[SIGN]]
define i32 @smul32(i32 %a, i32 %b) {
  %r = call { i32, i1 } @llvm.smul.with.overflow.i32(i32 %a, i32 %b)
  %v = extractvalue { i32, i1 } %r, 0
  %o = extractvalue { i32, i1 } %r, 1
  %s = select i1 %o, i32 0, i32 %v
  ret i32 %s
}

declare { i32, i1 } @llvm.umul.with.overflow.i32(i32, i32)
declare { i32, i1 } @llvm.smul.with.overflow.i32(i32, i32)
