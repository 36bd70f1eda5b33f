; EXPECT: function "k" calls "llvm.memcpy.p1i8.p1i8.i32" with a poison pointer (argument 1)
target datalayout = "e-p:32:32-i64:64-v16:16-v24:32-v32:32-v48:64-v96:128-v192:256-v256:256-v512:512-v1024:1024"
target triple = "spir-unknown-unknown"
declare void @llvm.memcpy.p1i8.p1i8.i32(i8 addrspace(1)*, i8 addrspace(1)*, i32, i1)
define spir_kernel void @k(i8 addrspace(1)* %p) {
entry:
  call void @llvm.memcpy.p1i8.p1i8.i32(i8 addrspace(1)* %p, i8 addrspace(1)* poison, i32 16, i1 false)
  ret void
}
!opencl.kernels = !{!0}
!0 = !{void (i8 addrspace(1)*)* @k}
!opencl.spir.version = !{!9}
!opencl.ocl.version = !{!9}
!9 = !{i32 1, i32 2}
