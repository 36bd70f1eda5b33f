; The full pipeline knows no library functions: printf stays printf and a
; zeroing loop stays a loop, as the writer has no puts and no memset.
; RUN: %zsk-opt %s --prepare | FileCheck %s

target triple = "spir-unknown-unknown"

@.str = private unnamed_addr addrspace(2) constant [4 x i8] c"hi\0A\00", align 1

declare spir_func i32 @printf(i8 addrspace(2)*, ...)

define spir_kernel void @k(i32 addrspace(1)* %p) {
entry:
  %f = getelementptr [4 x i8], [4 x i8] addrspace(2)* @.str, i32 0, i32 0
  %r = call spir_func i32 (i8 addrspace(2)*, ...) @printf(i8 addrspace(2)* %f)
  br label %loop

loop:
  %i = phi i32 [ 0, %entry ], [ %n, %loop ]
  %a = getelementptr i32, i32 addrspace(1)* %p, i32 %i
  store i32 0, i32 addrspace(1)* %a, align 4
  %n = add i32 %i, 1
  %c = icmp ult i32 %n, 64
  br i1 %c, label %loop, label %done

done:
  ret void
}

; CHECK: call spir_func i32 (i8 addrspace(2)*, ...) @printf(
; CHECK-NOT: puts
; CHECK-NOT: llvm.memset
; CHECK: ; compile kernels: 1

!opencl.kernels = !{!0}
!opencl.spir.version = !{!1}
!opencl.ocl.version = !{!1}
!0 = !{void (i32 addrspace(1)*)* @k}
!1 = !{i32 1, i32 2}
