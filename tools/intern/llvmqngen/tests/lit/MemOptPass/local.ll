; RUN: %zsk-opt %s --pass=MemOptPass | FileCheck %s
target triple = "spir-unknown-unknown"

declare spir_func void @_Z7barrierj(i32)
declare spir_func i32 @opaque(i32)

; A local load used before a barrier and after it: the use before reads
; local memory in place, the use after keeps the load. Both the flags 0
; and OpenCL's local fence flag (1) flush.
; CHECK-LABEL: define spir_func i32 @barriers(
; CHECK: %LoadAlias = call i32 @llvm.zsk.load_alias.i32.p3i32(i32 addrspace(3)* %p)
; CHECK-NEXT: %x = load i32, i32 addrspace(3)* %p
; CHECK-NEXT: %a = add i32 %LoadAlias, 1
; CHECK-NEXT: call spir_func void @_Z7barrierj(i32 0)
; CHECK-NEXT: %b = add i32 %x, 2
; CHECK: %LoadAlias1 = call i32 @llvm.zsk.load_alias.i32.p3i32(i32 addrspace(3)* %p)
; CHECK-NEXT: %y = load i32, i32 addrspace(3)* %p
; CHECK-NEXT: %c = add i32 %LoadAlias1, 1
; CHECK-NEXT: call spir_func void @_Z7barrierj(i32 1)
; CHECK-NEXT: %d = add i32 %y, 2
define spir_func i32 @barriers(i32 addrspace(3)* %p) {
  %x = load i32, i32 addrspace(3)* %p, align 4
  %a = add i32 %x, 1
  call spir_func void @_Z7barrierj(i32 0)
  %b = add i32 %x, 2
  %y = load i32, i32 addrspace(3)* %p, align 4
  %c = add i32 %y, 1
  call spir_func void @_Z7barrierj(i32 1)
  %d = add i32 %y, 2
  %s1 = add i32 %a, %b
  %s2 = add i32 %s1, %c
  %s3 = add i32 %s2, %d
  ret i32 %s3
}

; A swap in local memory: the value read before the store over it keeps
; its load; the other one, never written over, is read in place.
; CHECK-LABEL: define spir_func void @swap(
; CHECK: %t = load i32, i32 addrspace(3)* %pa
; CHECK: %LoadAlias = call i32 @llvm.zsk.load_alias.i32.p3i32(i32 addrspace(3)* %pb)
; CHECK: store i32 %LoadAlias, i32 addrspace(3)* %pa
; CHECK-NEXT: store i32 %t, i32 addrspace(3)* %pb
define spir_func void @swap(i32 addrspace(3)* %l, i32 %i, i32 %j) {
  %pa = getelementptr i32, i32 addrspace(3)* %l, i32 %i
  %pb = getelementptr i32, i32 addrspace(3)* %l, i32 %j
  %t = load i32, i32 addrspace(3)* %pa, align 4
  %u = load i32, i32 addrspace(3)* %pb, align 4
  store i32 %u, i32 addrspace(3)* %pa, align 4
  store i32 %t, i32 addrspace(3)* %pb, align 4
  ret void
}

; A call without memory attributes between two global loads flushes the
; first: no burst across it.
; CHECK-LABEL: define spir_func i32 @call_between(
; CHECK-NOT: burst_load
; CHECK: ret i32
define spir_func i32 @call_between(i32 addrspace(1)* %a) {
  %x = load i32, i32 addrspace(1)* %a, align 4
  %r = call spir_func i32 @opaque(i32 %x)
  %p1 = getelementptr i32, i32 addrspace(1)* %a, i32 1
  %y = load i32, i32 addrspace(1)* %p1, align 4
  %s = add i32 %r, %y
  ret i32 %s
}

; A barrier with the global fence flag (2) keeps global loads apart.
; CHECK-LABEL: define spir_func i32 @global_fence(
; CHECK-NOT: burst_load
; CHECK: ret i32
define spir_func i32 @global_fence(i32 addrspace(1)* %a) {
  %x = load i32, i32 addrspace(1)* %a, align 4
  call spir_func void @_Z7barrierj(i32 2)
  %p1 = getelementptr i32, i32 addrspace(1)* %a, i32 1
  %y = load i32, i32 addrspace(1)* %p1, align 4
  %s = add i32 %x, %y
  ret i32 %s
}

; Vector stores that fill no whole word are split by element.
; CHECK-LABEL: define spir_func void @split(
; CHECK-NEXT: [[P:%[0-9]+]] = bitcast <2 x i8> addrspace(1)* %p to i8 addrspace(1)*
; CHECK-NEXT: [[A0:%[0-9]+]] = getelementptr i8, i8 addrspace(1)* [[P]], i32 0
; CHECK-NEXT: [[E0:%[0-9]+]] = extractelement <2 x i8> %v, i32 0
; CHECK-NEXT: store i8 [[E0]], i8 addrspace(1)* [[A0]], align 2
; CHECK-NEXT: [[A1:%[0-9]+]] = getelementptr i8, i8 addrspace(1)* [[P]], i32 1
; CHECK-NEXT: [[E1:%[0-9]+]] = extractelement <2 x i8> %v, i32 1
; CHECK-NEXT: store i8 [[E1]], i8 addrspace(1)* [[A1]], align 1
; CHECK-NEXT: store <4 x i8> %w, <4 x i8> addrspace(1)* %q
; CHECK-NEXT: ret void
define spir_func void @split(<2 x i8> addrspace(1)* %p, <2 x i8> %v, <4 x i8> addrspace(1)* %q, <4 x i8> %w) {
  store <2 x i8> %v, <2 x i8> addrspace(1)* %p, align 2
  store <4 x i8> %w, <4 x i8> addrspace(1)* %q, align 4
  ret void
}
