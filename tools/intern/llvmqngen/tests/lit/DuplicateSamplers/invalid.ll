; A sampler-less read whose name says no known result type.
; RUN: not --crash %zsk-opt %s --pass=DuplicateSamplers 2>&1 | FileCheck %s
; CHECK: Invalid image read
target triple = "spir-unknown-unknown"

%opencl.image2d_ro_t = type opaque
declare spir_func <4 x half> @_Z11read_imageh14ocl_image2d_roDv2_i(%opencl.image2d_ro_t addrspace(1)*, <2 x i32>)

define spir_kernel void @k(%opencl.image2d_ro_t addrspace(1)* %a, <2 x i32> %c) {
  %r = call spir_func <4 x half> @_Z11read_imageh14ocl_image2d_roDv2_i(%opencl.image2d_ro_t addrspace(1)* %a, <2 x i32> %c)
  ret void
}

!opencl.kernels = !{!0}
!0 = !{void (%opencl.image2d_ro_t addrspace(1)*, <2 x i32>)* @k}
