; clamp on uint lanes takes the row for unsigned operands: both bounds use the
; unsigned maximum and minimum; on int lanes the signed ones.
; RUN: %zsk-opt %s --pass=zsk-builtins-writer | FileCheck %s

target triple = "spir-unknown-unknown"

define spir_kernel void @k(<4 x i32> addrspace(1)* %out, <4 x i32> %x) {
  %u = call spir_func <4 x i32> @_Z5clampDv4_jS_S_(<4 x i32> %x, <4 x i32> zeroinitializer, <4 x i32> %x)
  %s = call spir_func <4 x i32> @_Z5clampDv4_iii(<4 x i32> %u, i32 0, i32 9)
  store <4 x i32> %s, <4 x i32> addrspace(1)* %out
  ret void
}

declare spir_func <4 x i32> @_Z5clampDv4_jS_S_(<4 x i32>, <4 x i32>, <4 x i32>)
declare spir_func <4 x i32> @_Z5clampDv4_iii(<4 x i32>, i32, i32)

; CHECK-LABEL: define private spir_func <4 x i32> @_Z5clampDv4_jS_S_(
; CHECK: call <4 x i32> @llvm.zsk.max_u.v4i32(
; CHECK: call <4 x i32> @llvm.zsk.min_u.v4i32(
; CHECK-LABEL: define private spir_func <4 x i32> @_Z5clampDv4_iii(
; The scalar bounds are splatted first.
; CHECK: shufflevector
; CHECK: call <4 x i32> @llvm.zsk.max_s.v4i32(
; CHECK: call <4 x i32> @llvm.zsk.min_s.v4i32(
