; EXPECT: function "k" calls printf with a format that is not a string known at compile time
target datalayout = "e-p:32:32-i64:64-v16:16-v24:32-v32:32-v48:64-v96:128-v192:256-v256:256-v512:512-v1024:1024"
target triple = "spir-unknown-unknown"
declare spir_func i32 @printf(i8 addrspace(2)*, ...)
define spir_kernel void @k(i8 addrspace(2)* %f) {
entry:
  %r = call spir_func i32 (i8 addrspace(2)*, ...) @printf(i8 addrspace(2)* %f, i32 1)
  ret void
}
!opencl.kernels = !{!0}
!0 = !{void (i8 addrspace(2)*)* @k}
!opencl.spir.version = !{!9}
!opencl.ocl.version = !{!9}
!9 = !{i32 1, i32 2}
