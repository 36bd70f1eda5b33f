; EXPECT: internal error: bFromGlobal != bToGlobal at tools/intern/llvmqngen/QNWriterAsyncCopy.cpp
; A deliberately planted internal error: the GPU's own copy intrinsic called
; against its contract (both sides local) fails the writer's assertion.
target datalayout = "e-p:32:32-i64:64-v16:16-v24:32-v32:32-v48:64-v96:128-v192:256-v256:256-v512:512-v1024:1024"
target triple = "spir-unknown-unknown"
declare void @"llvm.zsk.async_copy.p3.p3"(float addrspace(3)*, float addrspace(3)*, i32)
define spir_kernel void @k(float addrspace(3)* %a, float addrspace(3)* %b) {
entry:
  call void @"llvm.zsk.async_copy.p3.p3"(float addrspace(3)* %a, float addrspace(3)* %b, i32 4)
  ret void
}
!opencl.kernels = !{!0}
!0 = !{void (float addrspace(3)*, float addrspace(3)*)* @k}
!opencl.spir.version = !{!9}
!opencl.ocl.version = !{!9}
!9 = !{i32 1, i32 2}
