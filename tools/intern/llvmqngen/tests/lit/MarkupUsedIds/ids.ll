; RUN: %zsk-opt %s --pass=MarkupUsedIds | FileCheck %s
target triple = "zsk"

; kLocal reads its local ID directly, kGroup its work-group ID through
; another function, kSize1 and kSize2 their local size, kGlobal only the
; global ID, and nobody calls the declared get_local_id from kNone.

; CHECK-DAG: !uses_local_id = !{![[LID:[0-9]+]]}
; CHECK-DAG: !uses_work_id = !{![[WID:[0-9]+]]}
; CHECK-DAG: !uses_local_size = !{![[LSZ:[0-9]+]]}
; CHECK-DAG: ![[LID]] = !{void ()* @kLocal}
; CHECK-DAG: ![[WID]] = !{void ()* @kGroup}
; CHECK-DAG: ![[LSZ]] = !{void ()* @kSize1, void ()* @kSize2}

define spir_kernel void @kLocal() {
  %x = call spir_func i32 @_Z12get_local_idj(i32 0)
  ret void
}

define spir_kernel void @kGroup() {
  call spir_func void @helper()
  ret void
}

define spir_func void @helper() {
  %g = call spir_func i32 @_Z12get_group_idj(i32 1)
  ret void
}

define spir_kernel void @kSize1() {
  %s = call spir_func i32 @_Z14get_local_sizej(i32 0)
  ret void
}

define spir_kernel void @kSize2() {
  %s = call spir_func i32 @_Z14get_local_sizej(i32 2)
  ret void
}

define spir_kernel void @kGlobal() {
  %i = call spir_func i32 @_Z13get_global_idj(i32 0)
  ret void
}

define spir_func void @unused() {
  %x = call spir_func i32 @_Z12get_local_idj(i32 1)
  ret void
}

declare spir_func i32 @_Z12get_local_idj(i32)
declare spir_func i32 @_Z12get_group_idj(i32)
declare spir_func i32 @_Z14get_local_sizej(i32)
declare spir_func i32 @_Z13get_global_idj(i32)

!opencl.kernels = !{!0, !1, !2, !3, !4}
!0 = !{void ()* @kLocal}
!1 = !{void ()* @kGroup}
!2 = !{void ()* @kSize1}
!3 = !{void ()* @kSize2}
!4 = !{void ()* @kGlobal}
