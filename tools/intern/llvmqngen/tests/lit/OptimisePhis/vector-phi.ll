; RUN: %zsk-opt %s --pass=OptimisePhis | FileCheck %s
target triple = "zsk"

; CHECK-LABEL: define <4 x float> @diamond(
; CHECK: join:
; CHECK-NEXT: %p = phi
; CHECK-NEXT: %PhiOptSelect = select i1 %k, float %x, float %y, !zsk.test ![[MD:[0-9]+]]
; CHECK-NEXT: %PhiOptInsert = insertelement <4 x float> %v, float %PhiOptSelect, i32 2, !zsk.test ![[MD]]
; CHECK-NEXT: ret <4 x float> %PhiOptInsert
define <4 x float> @diamond(<4 x float> %v, float %x, float %y, i1 %k) {
entry:
  br i1 %k, label %then, label %else
then:
  %a = insertelement <4 x float> %v, float %x, i32 2
  br label %join
else:
  %b = insertelement <4 x float> %v, float %y, i32 2
  br label %join
join:
  %p = phi <4 x float> [ %a, %then ], [ %b, %else ], !zsk.test !0
  ret <4 x float> %p
}

; The incoming values in the other order: the pair follows the edges.
; CHECK-LABEL: define <4 x float> @swapped(
; CHECK: %PhiOptSelect = select i1 %k, float %x, float %y
define <4 x float> @swapped(<4 x float> %v, float %x, float %y, i1 %k) {
entry:
  br i1 %k, label %then, label %else
then:
  %a = insertelement <4 x float> %v, float %x, i32 2
  br label %join
else:
  %b = insertelement <4 x float> %v, float %y, i32 2
  br label %join
join:
  %p = phi <4 x float> [ %b, %else ], [ %a, %then ]
  ret <4 x float> %p
}

; One insertion in the branching block itself, reaching the PHI along the
; false edge: the condition picks the other one.
; CHECK-LABEL: define <2 x i32> @triangle(
; CHECK: %PhiOptSelect = select i1 %k, i32 %y, i32 %x
define <2 x i32> @triangle(<2 x i32> %v, i32 %x, i32 %y, i1 %k) {
entry:
  %a = insertelement <2 x i32> %v, i32 %x, i32 0
  br i1 %k, label %then, label %join
then:
  %b = insertelement <2 x i32> %v, i32 %y, i32 0
  br label %join
join:
  %p = phi <2 x i32> [ %a, %entry ], [ %b, %then ]
  ret <2 x i32> %p
}

; Different indices, different vectors, three incoming values, or an
; element computed on one side only: left alone.
; CHECK-LABEL: define <4 x float> @kept(
; CHECK-NOT: PhiOpt
; CHECK: ret
define <4 x float> @kept(<4 x float> %v, <4 x float> %w, float %x, float %y, i1 %k, i1 %l) {
entry:
  br i1 %k, label %then, label %else
then:
  %a = insertelement <4 x float> %v, float %x, i32 1
  %c = insertelement <4 x float> %v, float %x, i32 1
  %z = fadd float %x, 1.0
  %e = insertelement <4 x float> %v, float %z, i32 1
  br i1 %l, label %join, label %join3
else:
  %b = insertelement <4 x float> %v, float %y, i32 2
  %d = insertelement <4 x float> %w, float %y, i32 1
  %f = insertelement <4 x float> %v, float %y, i32 1
  br label %join
join3:
  br label %join
join:
  %p = phi <4 x float> [ %a, %then ], [ %b, %else ], [ %a, %join3 ]
  %q = phi <4 x float> [ %c, %then ], [ %d, %else ], [ %c, %join3 ]
  %r = phi <4 x float> [ %e, %then ], [ %f, %else ], [ %e, %join3 ]
  %s1 = fadd <4 x float> %p, %q
  %s2 = fadd <4 x float> %s1, %r
  ret <4 x float> %s2
}

; CHECK-LABEL: define <4 x float> @kept2(
; CHECK-NOT: PhiOpt
; CHECK: ret
define <4 x float> @kept2(<4 x float> %v, <4 x float> %w, float %x, float %y, i1 %k) {
entry:
  br i1 %k, label %then, label %else
then:
  %a = insertelement <4 x float> %v, float %x, i32 1
  %c = insertelement <4 x float> %v, float %x, i32 1
  %z = fadd float %x, 1.0
  %e = insertelement <4 x float> %v, float %z, i32 1
  br label %join
else:
  %b = insertelement <4 x float> %v, float %y, i32 2
  %d = insertelement <4 x float> %w, float %y, i32 1
  %f = insertelement <4 x float> %v, float %y, i32 1
  br label %join
join:
  %p = phi <4 x float> [ %a, %then ], [ %b, %else ]
  %q = phi <4 x float> [ %c, %then ], [ %d, %else ]
  %r = phi <4 x float> [ %e, %then ], [ %f, %else ]
  %s1 = fadd <4 x float> %p, %q
  %s2 = fadd <4 x float> %s1, %r
  ret <4 x float> %s2
}

!0 = !{!"phi"}
