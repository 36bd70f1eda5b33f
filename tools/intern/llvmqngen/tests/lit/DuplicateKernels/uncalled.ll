; Kernels that nobody calls are left alone.
; RUN: %zsk-opt %s --pass=DuplicateKernels | FileCheck %s
target triple = "zsk"

; CHECK: define spir_kernel void @k()
; CHECK-NEXT: call spir_func void @f()
; CHECK-NOT: __duplicate
define spir_kernel void @k() {
  call spir_func void @f()
  ret void
}

define spir_func void @f() {
  ret void
}

!opencl.kernels = !{!0}
!0 = !{void ()* @k}
