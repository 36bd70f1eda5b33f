; RUN: %zsk-opt %s --pass=MemOptPass | FileCheck %s
; Loads join a burst only within one block: words read in a branch are not
; read before it, where they may lie outside the buffer (a stencil's a[i-1]
; and a[i+1] behind a border test, a[i] read before it).
target triple = "spir-unknown-unknown"

; CHECK-LABEL: define spir_func float @branch(
; CHECK: entry:
; CHECK-NEXT: %p = getelementptr
; CHECK-NEXT: %x = load float, float addrspace(1)* %p, align 4
; CHECK-NEXT: br i1
; CHECK: inner:
; CHECK-NOT: burst_load
; CHECK: %l = load float, float addrspace(1)* %pl, align 4
; CHECK-NOT: burst_load
; CHECK: %r = load float, float addrspace(1)* %pr, align 4
; CHECK: ret float
define spir_func float @branch(float addrspace(1)* %a, i32 %i, i1 %border) {
entry:
  %p = getelementptr inbounds float, float addrspace(1)* %a, i32 %i
  %x = load float, float addrspace(1)* %p, align 4
  br i1 %border, label %out, label %inner
inner:
  %il = add i32 %i, -1
  %pl = getelementptr inbounds float, float addrspace(1)* %a, i32 %il
  %l = load float, float addrspace(1)* %pl, align 4
  %ir = add i32 %i, 1
  %pr = getelementptr inbounds float, float addrspace(1)* %a, i32 %ir
  %r = load float, float addrspace(1)* %pr, align 4
  %s1 = fadd float %l, %r
  %s2 = fadd float %s1, %x
  br label %out
out:
  %v = phi float [ %x, %entry ], [ %s2, %inner ]
  ret float %v
}
