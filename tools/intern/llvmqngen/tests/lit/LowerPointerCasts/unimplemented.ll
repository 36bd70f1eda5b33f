; A local variable of the module would need spilling: refused with a reason.
; RUN: not --crash %zsk-opt %s --pass=LowerPointerCasts 2>&1 | FileCheck %s
; CHECK: a local array read or written as another type at a position that cannot be followed
target triple = "spir-unknown-unknown"

@lds = internal addrspace(3) global [16 x i32] undef

define spir_kernel void @k(i8 addrspace(1)* %out, i32 %i) {
  %c = bitcast [16 x i32] addrspace(3)* @lds to i8 addrspace(3)*
  %g = getelementptr i8, i8 addrspace(3)* %c, i32 %i
  %x = load i8, i8 addrspace(3)* %g
  store i8 %x, i8 addrspace(1)* %out
  ret void
}

!opencl.kernels = !{!0}
!0 = !{void (i8 addrspace(1)*, i32)* @k}
