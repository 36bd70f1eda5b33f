; EXPECT: function "k" takes the type i32 addrspace(5)*, in the address space 5, which the GPU does not have
target datalayout = "e-p:32:32-i64:64-v16:16-v24:32-v32:32-v48:64-v96:128-v192:256-v256:256-v512:512-v1024:1024"
target triple = "spir-unknown-unknown"
define spir_kernel void @k(i32 addrspace(5)* %p) {
entry:
  store i32 1, i32 addrspace(5)* %p
  ret void
}
!opencl.kernels = !{!0}
!0 = !{void (i32 addrspace(5)*)* @k}
!opencl.spir.version = !{!9}
!opencl.ocl.version = !{!9}
!9 = !{i32 1, i32 2}
