; get_global_id gets its body: local size x group ID + local ID + global
; offset, each read through its work-item intrinsic; the global-ID intrinsic
; itself is never written.
; RUN: %zsk-opt %s --pass=zsk-builtins-writer | FileCheck %s

target triple = "spir-unknown-unknown"

define spir_kernel void @k(i32 addrspace(1)* %out) {
  %id = call spir_func i32 @_Z13get_global_idj(i32 0)
  %p = getelementptr i32, i32 addrspace(1)* %out, i32 %id
  store i32 %id, i32 addrspace(1)* %p
  ret void
}

declare spir_func i32 @_Z13get_global_idj(i32)

; CHECK: define private spir_func i32 @_Z13get_global_idj(i32 %0)
; CHECK: [[LID:%[0-9]+]] = call i32 @llvm.zsk.get_local_id(i32 %0)
; CHECK: [[SIZE:%[0-9]+]] = call i32 @llvm.zsk.get_local_size(i32 %0)
; CHECK: [[GROUP:%[0-9]+]] = call i32 @llvm.zsk.get_group_id(i32 %0)
; CHECK: [[MUL:%[0-9]+]] = mul i32 [[SIZE]], [[GROUP]]
; CHECK: [[ADD:%[0-9]+]] = add i32 [[MUL]], [[LID]]
; CHECK: [[OFF:%[0-9]+]] = call i32 @llvm.zsk.get_global_offset(i32 %0)
; CHECK: [[SUM:%[0-9]+]] = add i32 [[ADD]], [[OFF]]
; CHECK: ret i32 [[SUM]]
; CHECK-NOT: llvm.zsk.get_global_id
; CHECK: declare i32 @llvm.zsk.get_local_id(i32) #[[PURE:[0-9]+]]
; CHECK: attributes #[[PURE]] = { {{.*}}readnone
