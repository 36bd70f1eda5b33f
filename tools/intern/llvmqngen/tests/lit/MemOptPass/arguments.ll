; RUN: %zsk-opt %s --pass=MemOptPass | FileCheck %s
target triple = "spir-unknown-unknown"

%struct.S = type { i32, float }

declare spir_func void @take(i32 addrspace(1)*)

; in is only read: it is read through a "ReadOnlyArg" in the constant
; space. w is stored through, c passed to a call, n compared with another
; pointer: they stay global. (No other argument has in's type: one that is
; written and may alias it would keep it global.)
; CHECK-LABEL: define spir_kernel void @args(
; CHECK-NEXT: %ReadOnlyArg = call i64 addrspace(2)* @llvm.zsk.pointer_offset.p2i64.p1i64(i64 addrspace(1)* %in64, i32 0)
; CHECK-NOT: ReadOnlyArg
; CHECK: load i64, i64 addrspace(2)* %ReadOnlyArg
; CHECK: store i32 {{.*}}, i32 addrspace(1)* %w
; CHECK: call spir_func void @take(i32 addrspace(1)* %c)
; CHECK: icmp eq i32 addrspace(1)* %n, %c
define spir_kernel void @args(i64 addrspace(1)* %in64, float addrspace(1)* %wf, i32 addrspace(1)* %c, i32 addrspace(1)* %n, float addrspace(1)* %w0) {
  %x64 = load i64, i64 addrspace(1)* %in64, align 8
  %x = trunc i64 %x64 to i32
  %w = bitcast float addrspace(1)* %wf to i32 addrspace(1)*
  store i32 %x, i32 addrspace(1)* %w, align 4
  call spir_func void @take(i32 addrspace(1)* %c)
  %e = icmp eq i32 addrspace(1)* %n, %c
  %y = load i32, i32 addrspace(1)* %n, align 4
  %z = select i1 %e, i32 %x, i32 %y
  %wz = bitcast float addrspace(1)* %w0 to i32 addrspace(1)*
  store i32 %z, i32 addrspace(1)* %wz, align 4
  ret void
}

; a and b are float pointers; b is written through an element pointer that
; may alias one of a's: a is not promoted.
; CHECK-LABEL: define spir_kernel void @aliasing(
; CHECK-NOT: ReadOnlyArg
; CHECK: ret void
define spir_kernel void @aliasing(float addrspace(1)* %a, float addrspace(1)* %b, i32 %i) {
  %pa = getelementptr inbounds float, float addrspace(1)* %a, i32 %i
  %x = load float, float addrspace(1)* %pa, align 4
  %pb = getelementptr inbounds float, float addrspace(1)* %b, i32 %i
  store float %x, float addrspace(1)* %pb, align 4
  ret void
}

; A structure pointer goes through a byte pointer; a by-value structure
; gets its private copy.
; CHECK-LABEL: define spir_kernel void @structs(
; CHECK-NEXT: %ByValArgAlloca = alloca %struct.S, align 4
; CHECK-NEXT: %ArgLoad = load %struct.S, %struct.S* %v
; CHECK-NEXT: store volatile %struct.S %ArgLoad, %struct.S* %ByValArgAlloca
; CHECK-NEXT: %PtrValidate = bitcast %struct.S addrspace(1)* %s to i8 addrspace(1)*
; CHECK-NEXT: %ReadOnlyArg = call i8 addrspace(2)* @llvm.zsk.pointer_offset.p2i8.p1i8(i8 addrspace(1)* %PtrValidate, i32 0)
; CHECK-NEXT: %PtrValidate1 = bitcast i8 addrspace(2)* %ReadOnlyArg to %struct.S addrspace(2)*
; CHECK: getelementptr %struct.S, %struct.S* %ByValArgAlloca, i32 0, i32 1
define spir_kernel void @structs(%struct.S addrspace(1)* %s, %struct.S* byval(%struct.S) %v, float addrspace(1)* %out) {
  %p = getelementptr %struct.S, %struct.S addrspace(1)* %s, i32 0, i32 1
  %x = load float, float addrspace(1)* %p, align 4
  %q = getelementptr %struct.S, %struct.S* %v, i32 0, i32 1
  %y = load float, float* %q, align 4
  %z = fadd float %x, %y
  store float %z, float addrspace(1)* %out, align 4
  ret void
}

; The same argument a with an argument b of its type that is only read:
; both promoted. With the written c of another type, too.
; CHECK-LABEL: define spir_kernel void @two_read(
; CHECK-DAG: %ReadOnlyArg = call float addrspace(2)* @llvm.zsk.pointer_offset.p2f32.p1f32(float addrspace(1)* %a, i32 0)
; CHECK-DAG: %ReadOnlyArg1 = call float addrspace(2)* @llvm.zsk.pointer_offset.p2f32.p1f32(float addrspace(1)* %b, i32 0)
; CHECK: ret void
define spir_kernel void @two_read(float addrspace(1)* %a, float addrspace(1)* %b, i32 addrspace(1)* %c) {
  %x = load float, float addrspace(1)* %a, align 4
  %y = load float, float addrspace(1)* %b, align 4
  %s = fadd float %x, %y
  %i = fptosi float %s to i32
  store i32 %i, i32 addrspace(1)* %c, align 4
  ret void
}

; Loads through the read-only argument are constant-space burst candidates.
; CHECK-LABEL: define spir_kernel void @constant_burst(
; CHECK: call <16 x float> @llvm.zsk.burst_load.v16f32.p2f32(float addrspace(2)* %ReadOnlyArg, i32 2, i32 0)
define spir_kernel void @constant_burst(float addrspace(1)* %a, i32 addrspace(1)* %out) {
  %x0 = load float, float addrspace(1)* %a, align 4
  %p1 = getelementptr inbounds float, float addrspace(1)* %a, i32 1
  %x1 = load float, float addrspace(1)* %p1, align 4
  %s = fadd float %x0, %x1
  %i = fptosi float %s to i32
  store i32 %i, i32 addrspace(1)* %out, align 4
  ret void
}

!opencl.kernels = !{!0, !1, !2, !3, !4}
!0 = !{void (i64 addrspace(1)*, float addrspace(1)*, i32 addrspace(1)*, i32 addrspace(1)*, float addrspace(1)*)* @args}
!1 = !{void (float addrspace(1)*, float addrspace(1)*, i32)* @aliasing}
!2 = !{void (%struct.S addrspace(1)*, %struct.S*, float addrspace(1)*)* @structs}
!3 = !{void (float addrspace(1)*, i32 addrspace(1)*)* @constant_burst}
!4 = !{void (float addrspace(1)*, float addrspace(1)*, i32 addrspace(1)*)* @two_read}
