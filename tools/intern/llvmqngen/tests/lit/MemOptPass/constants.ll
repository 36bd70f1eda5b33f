; RUN: %zsk-opt %s --pass=MemOptPass | FileCheck %s
target triple = "spir-unknown-unknown"

; A private constant array read through an element pointer moves to the
; constant space under its name; one that a call takes stays.
; CHECK-DAG: @coeffs = private addrspace(2) constant [4 x float] [float 1.000000e+00, float 2.000000e+00, float 3.000000e+00, float 4.000000e+00], align 4
; CHECK-DAG: @passed = internal constant [2 x i32] [i32 5, i32 6]
@coeffs = internal constant [4 x float] [float 1.0, float 2.0, float 3.0, float 4.0], align 4
@passed = internal constant [2 x i32] [i32 5, i32 6]

declare spir_func void @use(i32*)

; CHECK-LABEL: define spir_kernel void @k(
; CHECK: %p = getelementptr inbounds [4 x float], [4 x float] addrspace(2)* @coeffs, i32 0, i32 %i
; CHECK-NEXT: %c = load float, float addrspace(2)* %p
; CHECK: %q = getelementptr inbounds [2 x i32], [2 x i32]* @passed, i32 0, i32 0
; CHECK-NEXT: call spir_func void @use(i32* %q)
define spir_kernel void @k(float addrspace(1)* %out, i32 %i) {
  %p = getelementptr inbounds [4 x float], [4 x float]* @coeffs, i32 0, i32 %i
  %c = load float, float* %p, align 4
  %o = getelementptr inbounds float, float addrspace(1)* %out, i32 %i
  store float %c, float addrspace(1)* %o, align 4
  %q = getelementptr inbounds [2 x i32], [2 x i32]* @passed, i32 0, i32 0
  call spir_func void @use(i32* %q)
  ret void
}

!opencl.kernels = !{!0}
!0 = !{void (float addrspace(1)*, i32)* @k}
