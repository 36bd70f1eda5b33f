; EXPECT: with an undefined pointer (argument 0)
target datalayout = "e-p:32:32-i64:64-v16:16-v24:32-v32:32-v48:64-v96:128-v192:256-v256:256-v512:512-v1024:1024"
target triple = "spir-unknown-unknown"
declare spir_func i32 @_Z21async_work_group_copyPU3AS3cPKU3AS1cji(i8 addrspace(3)*, i8 addrspace(1)*, i32, i32)
define spir_kernel void @k(i8 addrspace(1)* %p) {
entry:
  %e = call spir_func i32 @_Z21async_work_group_copyPU3AS3cPKU3AS1cji(i8 addrspace(3)* undef, i8 addrspace(1)* %p, i32 16, i32 0)
  ret void
}
!opencl.kernels = !{!0}
!0 = !{void (i8 addrspace(1)*)* @k}
!opencl.spir.version = !{!9}
!opencl.ocl.version = !{!9}
!9 = !{i32 1, i32 2}
