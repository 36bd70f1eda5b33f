; RUN: %zsk-opt %s --pass=DuplicateKernels | FileCheck %s
target triple = "zsk"

; kB is called by kA and by kC, kA by kC; every call goes to a copy and the
; copies are not kernels.
; CHECK-LABEL: define spir_kernel void @kA(
; CHECK-NEXT: call spir_kernel void @kB__duplicate(i32 1)
; CHECK-LABEL: define spir_kernel void @kB(
; CHECK-LABEL: define spir_kernel void @kC(
; CHECK-NEXT: call spir_kernel void @kA__duplicate()
; CHECK-NEXT: call spir_kernel void @kB__duplicate(i32 2)
; CHECK-NEXT: %p = ptrtoint void (i32)* @kB to i32
define spir_kernel void @kA() {
  call spir_kernel void @kB(i32 1)
  ret void
}

define spir_kernel void @kB(i32 %x) !kernel_arg_name !9 {
  %y = add i32 %x, 1
  ret void
}

define spir_kernel void @kC() {
  call spir_kernel void @kA()
  call spir_kernel void @kB(i32 2)
  %p = ptrtoint void (i32)* @kB to i32
  ret void
}

; The copy of kB (made first) and the copy of kA, whose call of kB goes to
; kB's copy as well.
; CHECK: define spir_kernel void @kB__duplicate(i32 %x) !kernel_arg_name
; CHECK-NEXT: %y = add i32 %x, 1
; CHECK: define spir_kernel void @kA__duplicate()
; CHECK-NEXT: call spir_kernel void @kB__duplicate(i32 1)
; CHECK: !opencl.kernels = !{!0, !1, !2}
; CHECK-NOT: __duplicate
!opencl.kernels = !{!0, !1, !2}
!0 = !{void ()* @kA}
!1 = !{void (i32)* @kB}
!2 = !{void ()* @kC}
!9 = !{!"x"}
