; With extra instances, local ID Z is an ID register of its own, stored with
; no instruction to read it.
; RUN: kernc --writer-only --flags extra-instances %s | FileCheck %s

target triple = "spir-unknown-unknown"

declare i32 @llvm.zsk.get_global_id(i32)
declare i32 @llvm.zsk.get_local_id(i32)
declare i32 @llvm.zsk.get_group_id(i32)

define spir_kernel void @k(i32 %d, i32 addrspace(1)* %o) {
  %g = call i32 @llvm.zsk.get_global_id(i32 0)
  store i32 %g, i32 addrspace(1)* %o
  %l = call i32 @llvm.zsk.get_local_id(i32 2)
  store i32 %l, i32 addrspace(1)* %o
  %w = call i32 @llvm.zsk.get_group_id(i32 %d)
  store i32 %w, i32 addrspace(1)* %o
  ret void
}

!opencl.kernels = !{!0}
!0 = !{void (i32, i32 addrspace(1)*)* @k}

; CHECK: instructions:
; CHECK: STORE c19.xxxx:s32, c19.yyyy:s32, #0x00000001:u32, #0x00000003:u32, id0.zzzz:u32
