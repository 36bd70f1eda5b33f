; get_local_id declared but not reached from a kernel: no metadata.
; RUN: %zsk-opt %s --pass=MarkupUsedIds | FileCheck %s
target triple = "zsk"

; CHECK-NOT: uses_local_id
; CHECK-NOT: uses_work_id
; CHECK-NOT: uses_local_size
define spir_kernel void @k() {
  %i = call spir_func i32 @_Z13get_global_idj(i32 0)
  ret void
}

define spir_func void @f() {
  %x = call spir_func i32 @_Z12get_local_idj(i32 1)
  ret void
}

declare spir_func i32 @_Z12get_local_idj(i32)
declare spir_func i32 @_Z13get_global_idj(i32)

!opencl.kernels = !{!0}
!0 = !{void ()* @k}
