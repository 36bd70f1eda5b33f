; EXPECT: global "g" has the type i32 addrspace(4)*, in the address space 4
target datalayout = "e-p:32:32-i64:64-v16:16-v24:32-v32:32-v48:64-v96:128-v192:256-v256:256-v512:512-v1024:1024"
target triple = "spir-unknown-unknown"
@g = addrspace(4) global i32 0
define spir_kernel void @k(i32 addrspace(1)* %p) {
entry:
  %v = load i32, i32 addrspace(4)* @g
  store i32 %v, i32 addrspace(1)* %p
  ret void
}
!opencl.kernels = !{!0}
!0 = !{void (i32 addrspace(1)*)* @k}
!opencl.spir.version = !{!9}
!opencl.ocl.version = !{!9}
!9 = !{i32 1, i32 2}
