; EXPECT: reader-warning.ll:9:
; The reader warns about "ptr" before its error: the warning stays off the
; one error line.
target datalayout = "e-p:32:32-i64:64-v16:16-v24:32-v32:32-v48:64-v96:128-v192:256-v256:256-v512:512-v1024:1024"
target triple = "spir-unknown-unknown"
@g = addrspace(1) global [4 x i32] zeroinitializer
define spir_kernel void @k(i32 addrspace(1)* %p) {
entry:
  %r = phi i32 [ ptrtoint ([4 x i32] addrspace(1)* @g to i32), %entry ], [ ptr%oint ([4 x i32] addrspace(1)* @g to i32), %entry ]
  ret void
}
