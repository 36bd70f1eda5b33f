; Module-scope constants in the kernel record: an uninitialised global is a
; constant range without data (no filled words), read whole through its own
; register (all four components in order) or element by element through an
; index; a constant whose address is taken is kept in memory, a buffered
; constant with its bytes, whose address the host puts at the constant word.
; RUN: kernc %s | FileCheck %s --match-full-lines
; CHECK-LABEL: kernel 0: k
; CHECK:      constants: 108 words:
; CHECK-NEXT: constant ranges: 3  buffered constants: 1
; CHECK-NEXT: images: 0 (arguments )  samplers: 0 ()  image formats: 0
; CHECK-NEXT: constant range 0: registers 18 to 19
; CHECK-NEXT: constant range 1: registers 19 to 20
; CHECK-NEXT: constant range 2: registers 20 to 22
; CHECK-NEXT: buffered constant 0: constant word 88, 12 bytes: 07 00 00 00 08 00 00 00 09 00 00 00
; CHECK-NEXT: strings: 0
; CHECK-NEXT: instructions:
; The listing reads the ranges, and the buffered constant from memory (kind 1).
; RUN: kernc %s | FileCheck %s --check-prefix=LIST
; LIST:       MOV r{{[0-9]+}}.xyzw:s32 <- c18.xyzw:s32
; LIST:       MOV r{{[0-9]+}}.x:f32 <- c19.xyzw:f32 range1
; LIST:       MOV r{{[0-9]+}}.x:s32 <- c20[r{{[0-9]+}}.x*1].xxxx:s32 range1
; LIST:       LOAD r{{[0-9]+}}.x:s32 <- r{{[0-9]+}}.xxxx:s32, r{{[0-9]+}}.yyyy:s32, #0x00000000:u32, #0x00000001:u32, #0x00000001:u32
target datalayout = "e-p:32:32-i64:64-v16:16-v24:32-v32:32-v48:64-v96:128-v192:256-v256:256-v512:512-v1024:1024"
target triple = "spir-unknown-unknown"
@vec = external addrspace(2) global <4 x i32>
@one = external addrspace(2) global float
@arr = external addrspace(2) global [6 x i32]
@tab = internal addrspace(2) constant [3 x i32] [i32 7, i32 8, i32 9]
define spir_kernel void @k(<4 x i32> addrspace(1)* %o, float addrspace(1)* %f, i32 addrspace(1)* %r, i32 %i) {
entry:
  %v = load <4 x i32>, <4 x i32> addrspace(2)* @vec
  store <4 x i32> %v, <4 x i32> addrspace(1)* %o
  %s = load float, float addrspace(2)* @one
  store float %s, float addrspace(1)* %f
  %p = getelementptr [6 x i32], [6 x i32] addrspace(2)* @arr, i32 0, i32 %i
  %e = load i32, i32 addrspace(2)* %p
  store i32 %e, i32 addrspace(1)* %r
  %q = getelementptr [3 x i32], [3 x i32] addrspace(2)* @tab, i32 0, i32 %i
  %a = ptrtoint i32 addrspace(2)* %q to i32
  %w = load i32, i32 addrspace(2)* %q
  %t = add i32 %a, %w
  %r1 = getelementptr i32, i32 addrspace(1)* %r, i32 1
  store i32 %t, i32 addrspace(1)* %r1
  ret void
}
!opencl.kernels = !{!0}
!0 = !{void (<4 x i32> addrspace(1)*, float addrspace(1)*, i32 addrspace(1)*, i32)* @k}
!opencl.spir.version = !{!9}
!opencl.ocl.version = !{!9}
!9 = !{i32 1, i32 2}
