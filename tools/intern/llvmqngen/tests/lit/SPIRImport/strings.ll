; A private string seen from the constant space gets one constant copy; both
; casts' users take it. Other uses, and casts into other spaces, stay.
; RUN: %zsk-opt %s --pipeline --no-compile | FileCheck %s

target triple = "spir-unknown-unknown"

; CHECK: @str.1 = private addrspace(2) constant [3 x i8] c"hi\00"
; CHECK-NEXT: @str = private global [3 x i8] c"hi\00"
@str = private global [3 x i8] c"hi\00"

; CHECK-LABEL: define spir_kernel void @k(
; CHECK-NEXT: call spir_func void @use2([3 x i8] addrspace(2)* @str.1)
; CHECK-NEXT: call spir_func void @use2c(<3 x i8> addrspace(2)* bitcast ([3 x i8] addrspace(2)* @str.1 to <3 x i8> addrspace(2)*))
; CHECK-NEXT: call spir_func void @use0(i8* getelementptr inbounds ([3 x i8], [3 x i8]* @str, i32 0, i32 0))
; CHECK-NEXT: call spir_func void @use1([3 x i8] addrspace(1)* addrspacecast ([3 x i8]* @str to [3 x i8] addrspace(1)*))
define spir_kernel void @k() {
  call spir_func void @use2([3 x i8] addrspace(2)* addrspacecast ([3 x i8]* @str to [3 x i8] addrspace(2)*))
  call spir_func void @use2c(<3 x i8> addrspace(2)* addrspacecast ([3 x i8]* @str to <3 x i8> addrspace(2)*))
  call spir_func void @use0(i8* getelementptr ([3 x i8], [3 x i8]* @str, i32 0, i32 0))
  call spir_func void @use1([3 x i8] addrspace(1)* addrspacecast ([3 x i8]* @str to [3 x i8] addrspace(1)*))
  ret void
}

declare spir_func void @use2([3 x i8] addrspace(2)*)
declare spir_func void @use2c(<3 x i8> addrspace(2)*)
declare spir_func void @use0(i8*)
declare spir_func void @use1([3 x i8] addrspace(1)*)

!opencl.kernels = !{!0}
!opencl.spir.version = !{!1}
!opencl.ocl.version = !{!1}
!0 = !{void ()* @k}
!1 = !{i32 1, i32 2}
