; EXPECT: reader-error.ll:6:
; A reader error: one line, the place in the file.
target datalayout = "e-p:32:32-i64:64-v16:16-v24:32-v32:32-v48:64-v96:128-v192:256-v256:256-v512:512-v1024:1024"
target triple = "spir-unknown-unknown"
define spir_kernel void @k(i32 addrspace(1)* %p) {
  %r = phi i32 [ ptrtoint (ptr null to i32), %entry ]
  ret void
}
