; Declarations without a row or without uses stay declarations; a defined
; function is never rewritten, even when its name matches a row.
; RUN: %zsk-opt %s --pass=zsk-builtins-writer | FileCheck %s

target triple = "spir-unknown-unknown"

define spir_kernel void @k(<4 x float> addrspace(1)* %out, <4 x i32> %v) {
  %f = call spir_func <4 x float> @_Z14convert_float4Dv4_i(<4 x i32> %v)
  %s = call spir_func float @_Z4signf(float 2.0)
  store <4 x float> %f, <4 x float> addrspace(1)* %out
  ret void
}

declare spir_func <4 x float> @_Z14convert_float4Dv4_i(<4 x i32>)
declare spir_func i32 @_Z12get_local_idj(i32)

define spir_func float @_Z4signf(float %x) {
  ret float 7.0
}

; CHECK: declare spir_func <4 x float> @_Z14convert_float4Dv4_i(<4 x i32>)
; CHECK: declare spir_func i32 @_Z12get_local_idj(i32)
; CHECK: define spir_func float @_Z4signf(float %x) {
; CHECK-NEXT: ret float 7.000000e+00
