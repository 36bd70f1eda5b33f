; RUN: %zsk-opt %s --pass=RemovePointerCasts | FileCheck %s
target triple = "zsk"

; float3 v; *(float4 *)&v = x; then a float4 load back through the cast.
; CHECK-LABEL: define <4 x float> @store_load(
; CHECK: %v = alloca <3 x float>
; CHECK-NOT: bitcast
; CHECK: [[S:%[0-9]+]] = shufflevector <4 x float> %x, <4 x float> undef, <3 x i32> <i32 0, i32 1, i32 2>
; CHECK-NEXT: store <3 x float> [[S]], <3 x float>* %v, align 4
; CHECK-NEXT: [[L:%[0-9]+]] = load <3 x float>, <3 x float>* %v, align 16, !tbaa
; CHECK-NEXT: [[W:%[0-9]+]] = shufflevector <3 x float> [[L]], <3 x float> undef, <4 x i32> <i32 0, i32 1, i32 2, i32 3>
; CHECK-NEXT: ret <4 x float> [[W]]
define <4 x float> @store_load(<4 x float> %x) {
  %v = alloca <3 x float>, align 16
  %p = bitcast <3 x float>* %v to <4 x float>*
  store <4 x float> %x, <4 x float>* %p, align 16
  %r = load <4 x float>, <4 x float>* %p, align 16, !tbaa !0
  ret <4 x float> %r
}

; A value already widened from a float3 is stored as that float3.
; CHECK-LABEL: define void @widened(
; CHECK-NEXT: %v = alloca <3 x float>
; CHECK-NEXT: %w = shufflevector
; CHECK-NEXT: store <3 x float> %y, <3 x float>* %v, align 4
; CHECK-NEXT: ret void
define void @widened(<3 x float> %y) {
  %v = alloca <3 x float>, align 16
  %p = bitcast <3 x float>* %v to <4 x float>*
  %w = shufflevector <3 x float> %y, <3 x float> undef, <4 x i32> <i32 0, i32 1, i32 2, i32 undef>
  store <4 x float> %w, <4 x float>* %p, align 16
  ret void
}

; An 8-element view leaves the last five elements undefined.
; CHECK-LABEL: define <8 x i32> @wide8(
; CHECK: shufflevector <3 x i32> {{%[0-9]+}}, <3 x i32> undef, <8 x i32> <i32 0, i32 1, i32 2, i32 3, i32 3, i32 3, i32 3, i32 3>
define <8 x i32> @wide8() {
  %v = alloca <3 x i32>, align 16
  %p = bitcast <3 x i32>* %v to <8 x i32>*
  %r = load <8 x i32>, <8 x i32>* %p
  ret <8 x i32> %r
}

; A float3 seen as int4 is left for the pointer-cast lowering: rewriting it
; here would store integers into a float vector.
; CHECK-LABEL: define void @other_element(
; CHECK: %p = bitcast <3 x float>* %v to <4 x i32>*
; CHECK-NEXT: store <4 x i32> %x, <4 x i32>* %p
; CHECK-NEXT: %r = load <4 x i32>, <4 x i32>* %p
define void @other_element(<4 x i32> %x) {
  %v = alloca <3 x float>, align 16
  %p = bitcast <3 x float>* %v to <4 x i32>*
  store <4 x i32> %x, <4 x i32>* %p, align 16
  %r = load <4 x i32>, <4 x i32>* %p, align 16
  ret void
}

; Casts to at most three elements and allocas after the leading run keep
; their form; a cast with another user stays for it, while its store goes.
; CHECK-LABEL: define void @untouched(
; CHECK: %q = bitcast <3 x float>* %v to <2 x float>*
; CHECK: %late = alloca <3 x float>
; CHECK: %lp = bitcast <3 x float>* %late to <4 x float>*
; CHECK: store <4 x float> %x, <4 x float>* %lp
; CHECK: %kp = bitcast <3 x float>* %k to <4 x float>*
; CHECK: call void @use(<4 x float>* %kp)
; CHECK-NEXT: shufflevector <4 x float> %x
; CHECK-NEXT: store <3 x float> {{%[0-9]+}}, <3 x float>* %k, align 4
define void @untouched(<2 x float> %y, <4 x float> %x) {
  %v = alloca <3 x float>, align 16
  %k = alloca <3 x float>, align 16
  %q = bitcast <3 x float>* %v to <2 x float>*
  store <2 x float> %y, <2 x float>* %q
  %late = alloca <3 x float>, align 16
  %lp = bitcast <3 x float>* %late to <4 x float>*
  store <4 x float> %x, <4 x float>* %lp
  %kp = bitcast <3 x float>* %k to <4 x float>*
  call void @use(<4 x float>* %kp)
  store <4 x float> %x, <4 x float>* %kp
  ret void
}

declare void @use(<4 x float>*)

!0 = !{!1, !1, i64 0}
!1 = !{!"float", !2}
!2 = !{!"omnipotent char"}
