; RUN: %zsk-opt %s --pass=MemOptPass | FileCheck %s
; Volatile accesses and accesses below word alignment join no burst: each
; stays one access, in its place.
target triple = "spir-unknown-unknown"

; CHECK-LABEL: define spir_func void @volatile_stores(
; CHECK-NOT: burst_store
; CHECK: store volatile i32 1, i32 addrspace(1)* %a, align 4
; CHECK-NEXT: store volatile i32 2, i32 addrspace(1)* %p1, align 4
; CHECK-NEXT: ret void
define spir_func void @volatile_stores(i32 addrspace(1)* %a) {
  %p1 = getelementptr inbounds i32, i32 addrspace(1)* %a, i32 1
  store volatile i32 1, i32 addrspace(1)* %a, align 4
  store volatile i32 2, i32 addrspace(1)* %p1, align 4
  ret void
}

; CHECK-LABEL: define spir_func void @unaligned_stores(
; CHECK-NOT: burst_store
; CHECK: store float %x, float addrspace(1)* %a, align 1
; CHECK-NEXT: store float %y, float addrspace(1)* %p1, align 1
; CHECK-NEXT: store i32 3, i32 addrspace(1)* %p2, align 2
; CHECK-NEXT: ret void
define spir_func void @unaligned_stores(float addrspace(1)* %a, float %x, float %y) {
  %p1 = getelementptr inbounds float, float addrspace(1)* %a, i32 1
  %p2f = getelementptr inbounds float, float addrspace(1)* %a, i32 2
  %p2 = bitcast float addrspace(1)* %p2f to i32 addrspace(1)*
  store float %x, float addrspace(1)* %a, align 1
  store float %y, float addrspace(1)* %p1, align 1
  store i32 3, i32 addrspace(1)* %p2, align 2
  ret void
}

; Plain stores on either side of a volatile one are not merged across it.
; CHECK-LABEL: define spir_func void @around_volatile(
; CHECK: store i32 1, i32 addrspace(1)* %a, align 4
; CHECK-NEXT: store volatile i32 2, i32 addrspace(1)* %p1, align 4
; CHECK-NEXT: store i32 3, i32 addrspace(1)* %p2, align 4
; CHECK-NEXT: ret void
define spir_func void @around_volatile(i32 addrspace(1)* %a) {
  %p1 = getelementptr inbounds i32, i32 addrspace(1)* %a, i32 1
  %p2 = getelementptr inbounds i32, i32 addrspace(1)* %a, i32 2
  store i32 1, i32 addrspace(1)* %a, align 4
  store volatile i32 2, i32 addrspace(1)* %p1, align 4
  store i32 3, i32 addrspace(1)* %p2, align 4
  ret void
}

; CHECK-LABEL: define spir_func i32 @volatile_loads(
; CHECK-NOT: burst_load
; CHECK: %x = load volatile i32, i32 addrspace(1)* %a, align 4
; CHECK-NEXT: %y = load volatile i32, i32 addrspace(1)* %p1, align 4
define spir_func i32 @volatile_loads(i32 addrspace(1)* %a) {
  %p1 = getelementptr inbounds i32, i32 addrspace(1)* %a, i32 1
  %x = load volatile i32, i32 addrspace(1)* %a, align 4
  %y = load volatile i32, i32 addrspace(1)* %p1, align 4
  %s = add i32 %x, %y
  ret i32 %s
}

; CHECK-LABEL: define spir_func float @unaligned_loads(
; CHECK-NOT: burst_load
; CHECK: %x = load float, float addrspace(1)* %a, align 1
; CHECK-NEXT: %y = load float, float addrspace(1)* %p1, align 2
define spir_func float @unaligned_loads(float addrspace(1)* %a) {
  %p1 = getelementptr inbounds float, float addrspace(1)* %a, i32 1
  %x = load float, float addrspace(1)* %a, align 1
  %y = load float, float addrspace(1)* %p1, align 2
  %s = fadd float %x, %y
  ret float %s
}
