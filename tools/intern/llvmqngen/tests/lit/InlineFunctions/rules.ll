; The inlining rules over one call graph, after dead-function removal as in
; the pipeline, and then through LLVM's always-inliner.
; RUN: %zsk-opt %s --pass=RemoveDeadFunctions --pass=InlineFunctions | FileCheck %s
; RUN: %zsk-opt %s --pass=RemoveDeadFunctions --pass=InlineFunctions --pass=always-inline | FileCheck %s --check-prefix=INLINED
target triple = "zsk"

%opencl.image2d_ro_t = type opaque

; kA calls f twice and kB once: kB gets the copy.
; CHECK-LABEL: define spir_kernel void @kA(
; CHECK-NEXT: call spir_func void @f()
; CHECK-NEXT: call spir_func void @f()
; CHECK-LABEL: define spir_kernel void @kB(
; CHECK-NEXT: call spir_func void @f__inliner_duplicate()
; CHECK-NEXT: call spir_func void @once_each()
; CHECK-NEXT: call spir_func void @under_inlined()

; INLINED-LABEL: define spir_kernel void @kA(
; INLINED-NEXT: call spir_func void @f()
; INLINED-NEXT: call spir_func void @f()
; INLINED-NEXT: call spir_func void @ni()
; INLINED-NEXT: call spir_func void @ni()
; INLINED-NEXT: call spir_func void @inner()
; INLINED-NEXT: call spir_func void @inner()
; INLINED-NEXT: call spir_func void @under_inlined()
; INLINED-NEXT: ret void
; INLINED-LABEL: define spir_kernel void @kB(
; INLINED-NEXT: call spir_func void @under_inlined()
; INLINED-NEXT: ret void
define spir_kernel void @kA(%opencl.image2d_ro_t addrspace(1)* %img) {
  call spir_func void @f()
  call spir_func void @f()
  call spir_func void @img(%opencl.image2d_ro_t addrspace(1)* %img)
  call spir_func void @img(%opencl.image2d_ro_t addrspace(1)* %img)
  call spir_func void @once_each()
  call spir_func void @ni()
  call spir_func void @ni()
  call spir_func void @outer()
  ret void
}

define spir_kernel void @kB() {
  call spir_func void @f()
  call spir_func void @once_each()
  call spir_func void @under_inlined()
  ret void
}

; CHECK: define spir_func void @f() {
define spir_func void @f() {
  %x = add i32 1, 2
  ret void
}

; An image argument is inlined whatever the callers.
; CHECK: define spir_func void @img({{.*}}) #[[AI:[0-9]+]]
define spir_func void @img(%opencl.image2d_ro_t addrspace(1)* %i) {
  ret void
}

; Once from each of two kernels: marked, no copy.
; CHECK: define spir_func void @once_each() #[[AI]]
define spir_func void @once_each() {
  ret void
}

; CHECK: define spir_func void @ni() #[[NI:[0-9]+]]
define spir_func void @ni() noinline {
  ret void
}

; outer has one use and is marked; inner, called twice from it, waits for
; outer to be folded into kA.
; CHECK: define spir_func void @outer() #[[AI]]
; CHECK: define spir_func void @inner() {
define spir_func void @outer() {
  call spir_func void @inner()
  call spir_func void @inner()
  call spir_func void @under_inlined()
  ret void
}

define spir_func void @inner() {
  ret void
}

; Called once from kB and once from outer, which is always-inline.
; CHECK: define spir_func void @under_inlined() {
define spir_func void @under_inlined() {
  ret void
}

; CHECK-NOT: __inliner_duplicate
; CHECK: define spir_func void @f__inliner_duplicate() #[[AI]]
; CHECK-NEXT: %x = add i32 1, 2

; CHECK-DAG: attributes #[[AI]] = { alwaysinline }
; CHECK-DAG: attributes #[[NI]] = { noinline }

!opencl.kernels = !{!0, !1}
!0 = !{void (%opencl.image2d_ro_t addrspace(1)*)* @kA}
!1 = !{void ()* @kB}
