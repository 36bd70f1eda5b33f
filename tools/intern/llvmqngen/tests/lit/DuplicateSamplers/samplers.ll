; RUN: %zsk-opt %s --pass=DuplicateSamplers | FileCheck %s
target triple = "spir-unknown-unknown"

%opencl.image2d_ro_t = type opaque
%opencl.image3d_ro_t = type opaque
%opencl.image2d_array_ro_t = type opaque
%opencl.image1d_buffer_ro_t = type opaque

declare spir_func <4 x float> @_Z11read_imagef14ocl_image2d_roDv2_i(%opencl.image2d_ro_t addrspace(1)*, <2 x i32>) #0
declare spir_func <4 x float> @_Z11read_imagef14ocl_image2d_roDv2_f(%opencl.image2d_ro_t addrspace(1)*, <2 x float>) #0
declare spir_func <4 x i32> @_Z12read_imageui14ocl_image3d_roDv4_i(%opencl.image3d_ro_t addrspace(1)*, <4 x i32>) #0
declare spir_func <4 x float> @_Z11read_imagef20ocl_image2d_array_roDv4_i(%opencl.image2d_array_ro_t addrspace(1)*, <4 x i32>) #0
declare spir_func <4 x i32> @_Z11read_imagei21ocl_image1d_buffer_roi(%opencl.image1d_buffer_ro_t addrspace(1)*, i32) #0
declare spir_func <4 x float> @_Z11read_imagef14ocl_image2d_ro11ocl_samplerDv2_i(%opencl.image2d_ro_t addrspace(1)*, i32, <2 x i32>) #0
declare spir_func <4 x i32> @_Z12read_imageui14ocl_image2d_ro11ocl_samplerDv2_i(%opencl.image2d_ro_t addrspace(1)*, i32, <2 x i32>) #0

; One 2-D read without a sampler: the constant 16, no copy.
; CHECK-LABEL: define spir_kernel void @one(
; CHECK-NEXT: %r = call spir_func <4 x float> @_Z11read_imagef11ocl_image2d11ocl_sampleri(%opencl.image2d_ro_t addrspace(1)* %a, i32 16, <2 x i32> %c), !zsk.test ![[MD:[0-9]+]]
; CHECK-NEXT: ret void
define spir_kernel void @one(%opencl.image2d_ro_t addrspace(1)* %a, <2 x i32> %c) {
  %r = call spir_func <4 x float> @_Z11read_imagef14ocl_image2d_roDv2_i(%opencl.image2d_ro_t addrspace(1)* %a, <2 x i32> %c), !zsk.test !0
  ret void
}

; Two images without samplers: the second gets a copy of 16 at the top.
; The name ends with the old name's last character.
; CHECK-LABEL: define spir_kernel void @two(
; CHECK-NEXT: %DuplicateSampler = call i32 @__DuplicateSampler(i32 16)
; CHECK-NEXT: %r = call spir_func <4 x float> @_Z11read_imagef11ocl_image2d11ocl_sampleri(%opencl.image2d_ro_t addrspace(1)* %a, i32 16, <2 x i32> %c)
; CHECK-NEXT: %s = call spir_func <4 x float> @_Z11read_imagef11ocl_image2d11ocl_samplerf(%opencl.image2d_ro_t addrspace(1)* %b, i32 %DuplicateSampler, <2 x float> %f)
; CHECK-NEXT: %t = call spir_func <4 x float> @_Z11read_imagef11ocl_image2d11ocl_samplerf(%opencl.image2d_ro_t addrspace(1)* %b, i32 %DuplicateSampler, <2 x float> %f)
define spir_kernel void @two(%opencl.image2d_ro_t addrspace(1)* %a, %opencl.image2d_ro_t addrspace(1)* %b, <2 x i32> %c, <2 x float> %f) {
  %r = call spir_func <4 x float> @_Z11read_imagef14ocl_image2d_roDv2_i(%opencl.image2d_ro_t addrspace(1)* %a, <2 x i32> %c)
  %s = call spir_func <4 x float> @_Z11read_imagef14ocl_image2d_roDv2_f(%opencl.image2d_ro_t addrspace(1)* %b, <2 x float> %f)
  %t = call spir_func <4 x float> @_Z11read_imagef14ocl_image2d_roDv2_f(%opencl.image2d_ro_t addrspace(1)* %b, <2 x float> %f)
  ret void
}

; 3-D, array and buffer images; the unsigned read.
; CHECK-LABEL: define spir_kernel void @kinds(
; CHECK: call spir_func <4 x i32> @_Z12read_imageui11ocl_image3d11ocl_sampleri(%opencl.image3d_ro_t addrspace(1)* %a, i32 16, <4 x i32> %c)
; CHECK: call spir_func <4 x float> @_Z11read_imagef19ocl_image2d_array_t11ocl_sampleri(%opencl.image2d_array_ro_t addrspace(1)* %b, i32 %DuplicateSampler, <4 x i32> %c)
; CHECK: call spir_func <4 x i32> @_Z11read_imagei17ocl_image1dbuffer11ocl_sampleri(%opencl.image1d_buffer_ro_t addrspace(1)* %d, i32 %DuplicateSampler1, i32 %i)
define spir_kernel void @kinds(%opencl.image3d_ro_t addrspace(1)* %a, %opencl.image2d_array_ro_t addrspace(1)* %b, %opencl.image1d_buffer_ro_t addrspace(1)* %d, <4 x i32> %c, i32 %i) {
  %r = call spir_func <4 x i32> @_Z12read_imageui14ocl_image3d_roDv4_i(%opencl.image3d_ro_t addrspace(1)* %a, <4 x i32> %c)
  %s = call spir_func <4 x float> @_Z11read_imagef20ocl_image2d_array_roDv4_i(%opencl.image2d_array_ro_t addrspace(1)* %b, <4 x i32> %c)
  %t = call spir_func <4 x i32> @_Z11read_imagei21ocl_image1d_buffer_roi(%opencl.image1d_buffer_ro_t addrspace(1)* %d, i32 %i)
  ret void
}

; A sampler argument read with images a and b: a keeps it, b's reads use
; one copy however many there are; a second read of a is not copied.
; read_imageui keeps its sampler whatever it serves.
; CHECK-LABEL: define spir_kernel void @shared(
; CHECK-NEXT: %DuplicateSampler = call i32 @__DuplicateSampler(i32 %s)
; CHECK-NEXT: %r1 = call spir_func <4 x float> @_Z11read_imagef14ocl_image2d_ro11ocl_samplerDv2_i(%opencl.image2d_ro_t addrspace(1)* %a, i32 %s, <2 x i32> %c)
; CHECK-NEXT: %r2 = call spir_func <4 x float> @_Z11read_imagef14ocl_image2d_ro11ocl_samplerDv2_i(%opencl.image2d_ro_t addrspace(1)* %a, i32 %s, <2 x i32> %c)
; CHECK-NEXT: %r3 = call spir_func <4 x float> @_Z11read_imagef14ocl_image2d_ro11ocl_samplerDv2_i(%opencl.image2d_ro_t addrspace(1)* %b, i32 %DuplicateSampler, <2 x i32> %c)
; CHECK-NEXT: %r4 = call spir_func <4 x float> @_Z11read_imagef14ocl_image2d_ro11ocl_samplerDv2_i(%opencl.image2d_ro_t addrspace(1)* %b, i32 %DuplicateSampler, <2 x i32> %c)
; CHECK-NEXT: %r5 = call spir_func <4 x i32> @_Z12read_imageui14ocl_image2d_ro11ocl_samplerDv2_i(%opencl.image2d_ro_t addrspace(1)* %b, i32 %s, <2 x i32> %c)
; CHECK-NOT: __DuplicateSampler
; CHECK: ret void
define spir_kernel void @shared(%opencl.image2d_ro_t addrspace(1)* %a, %opencl.image2d_ro_t addrspace(1)* %b, i32 %s, <2 x i32> %c) {
  %r1 = call spir_func <4 x float> @_Z11read_imagef14ocl_image2d_ro11ocl_samplerDv2_i(%opencl.image2d_ro_t addrspace(1)* %a, i32 %s, <2 x i32> %c)
  %r2 = call spir_func <4 x float> @_Z11read_imagef14ocl_image2d_ro11ocl_samplerDv2_i(%opencl.image2d_ro_t addrspace(1)* %a, i32 %s, <2 x i32> %c)
  %r3 = call spir_func <4 x float> @_Z11read_imagef14ocl_image2d_ro11ocl_samplerDv2_i(%opencl.image2d_ro_t addrspace(1)* %b, i32 %s, <2 x i32> %c)
  %r4 = call spir_func <4 x float> @_Z11read_imagef14ocl_image2d_ro11ocl_samplerDv2_i(%opencl.image2d_ro_t addrspace(1)* %b, i32 %s, <2 x i32> %c)
  %r5 = call spir_func <4 x i32> @_Z12read_imageui14ocl_image2d_ro11ocl_samplerDv2_i(%opencl.image2d_ro_t addrspace(1)* %b, i32 %s, <2 x i32> %c)
  ret void
}

; The constant 16 given to the first image's sampler-less read is copied
; for a second image that reads with 16 itself.
; CHECK-LABEL: define spir_kernel void @constant_shared(
; CHECK-NEXT: %DuplicateSampler = call i32 @__DuplicateSampler(i32 16)
; CHECK-NEXT: %r1 = call spir_func <4 x float> @_Z11read_imagef11ocl_image2d11ocl_sampleri(%opencl.image2d_ro_t addrspace(1)* %a, i32 16, <2 x i32> %c)
; CHECK-NEXT: %r2 = call spir_func <4 x float> @_Z11read_imagef14ocl_image2d_ro11ocl_samplerDv2_i(%opencl.image2d_ro_t addrspace(1)* %b, i32 %DuplicateSampler, <2 x i32> %c)
define spir_kernel void @constant_shared(%opencl.image2d_ro_t addrspace(1)* %a, %opencl.image2d_ro_t addrspace(1)* %b, <2 x i32> %c) {
  %r1 = call spir_func <4 x float> @_Z11read_imagef14ocl_image2d_roDv2_i(%opencl.image2d_ro_t addrspace(1)* %a, <2 x i32> %c)
  %r2 = call spir_func <4 x float> @_Z11read_imagef14ocl_image2d_ro11ocl_samplerDv2_i(%opencl.image2d_ro_t addrspace(1)* %b, i32 16, <2 x i32> %c)
  ret void
}

; Not a kernel: left alone.
; CHECK-LABEL: define spir_func <4 x float> @helper(
; CHECK-NEXT: call spir_func <4 x float> @_Z11read_imagef14ocl_image2d_roDv2_i(
define spir_func <4 x float> @helper(%opencl.image2d_ro_t addrspace(1)* %a, <2 x i32> %c) {
  %r = call spir_func <4 x float> @_Z11read_imagef14ocl_image2d_roDv2_i(%opencl.image2d_ro_t addrspace(1)* %a, <2 x i32> %c)
  ret <4 x float> %r
}

; The new declarations keep the old ones' attributes.
; CHECK: declare spir_func <4 x float> @_Z11read_imagef11ocl_image2d11ocl_sampleri(%opencl.image2d_ro_t addrspace(1)*, i32, <2 x i32>) #0
; CHECK: attributes #0 = { nounwind readnone }

attributes #0 = { nounwind readnone }

!opencl.kernels = !{!1, !2, !3, !4, !5}
!0 = !{!"read"}
!1 = !{void (%opencl.image2d_ro_t addrspace(1)*, <2 x i32>)* @one}
!2 = !{void (%opencl.image2d_ro_t addrspace(1)*, %opencl.image2d_ro_t addrspace(1)*, <2 x i32>, <2 x float>)* @two}
!3 = !{void (%opencl.image3d_ro_t addrspace(1)*, %opencl.image2d_array_ro_t addrspace(1)*, %opencl.image1d_buffer_ro_t addrspace(1)*, <4 x i32>, i32)* @kinds}
!4 = !{void (%opencl.image2d_ro_t addrspace(1)*, %opencl.image2d_ro_t addrspace(1)*, i32, <2 x i32>)* @shared}
!5 = !{void (%opencl.image2d_ro_t addrspace(1)*, %opencl.image2d_ro_t addrspace(1)*, <2 x i32>)* @constant_shared}
