; Only values that are used count: an unused 64-bit value is adopted, the
; same value with a use rejects the module. Return types are not checked.
; RUN: %zsk-opt %s --pipeline --no-compile | FileCheck %s --check-prefix=ADOPT
; RUN: sed 's/; USE //' %s > %t.ll && %zsk-opt %t.ll --pipeline --no-compile | FileCheck %s --check-prefix=REJECT
; RUN: sed 's/; USE //' %s > %t.ll && %zsk-opt %t.ll --pipeline --no-compile 2>&1 >/dev/null | FileCheck %s --check-prefix=WHY

target triple = "spir-unknown-unknown"

; ADOPT: target triple = "zsk"
; ADOPT: !opencl.kernels
; REJECT: target triple = "spir-unknown-unknown"
; REJECT-NOT: !opencl.kernels
; WHY: function "k" computes a value of the type i64

define spir_kernel void @k(i32 %x, i32 addrspace(1)* %p) {
  %w = zext i32 %x to i64
  ; USE %t = trunc i64 %w to i32
  ; USE store i32 %t, i32 addrspace(1)* %p
  ret void
}

define spir_func i64 @wide_return() {
  ret i64 0
}

!opencl.kernels = !{!0}
!opencl.spir.version = !{!1}
!opencl.ocl.version = !{!1}
!0 = !{void (i32, i32 addrspace(1)*)* @k}
!1 = !{i32 1, i32 2}
