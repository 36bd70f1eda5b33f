; RUN: %zsk-opt %s --pass=LoopExtractInvariantOperations | FileCheck %s
target triple = "zsk"

; insert(V, x, 0) then insert(that, c, 1) with V and c invariant: the
; insertion of c leaves the loop, the loop keeps one insertion of x.
; CHECK-LABEL: define <2 x float> @reorder(
; CHECK: entry:
; CHECK-NEXT: %c = fadd float %a, 1.000000e+00
; CHECK-NEXT: %v11 = insertelement <2 x float> %v, float %c, i32 1, !zsk.test ![[MD:[0-9]+]]
; CHECK-NEXT: br label %loop
; CHECK: loop:
; CHECK-NEXT: %i = phi i32
; CHECK-NEXT: %acc = phi <2 x float>
; CHECK-NEXT: %x = sitofp i32 %i to float
; CHECK-NEXT: %v0 = insertelement <2 x float> %v11, float %x, i32 0
; CHECK-NEXT: %s = fadd <2 x float> %acc, %v0
define <2 x float> @reorder(<2 x float> %v, float %a, i32 %n) {
entry:
  %c = fadd float %a, 1.0
  br label %loop
loop:
  %i = phi i32 [ 0, %entry ], [ %i1, %loop ]
  %acc = phi <2 x float> [ zeroinitializer, %entry ], [ %s, %loop ]
  %x = sitofp i32 %i to float
  %v0 = insertelement <2 x float> %v, float %x, i32 0
  %v1 = insertelement <2 x float> %v0, float %c, i32 1, !zsk.test !0
  %s = fadd <2 x float> %acc, %v1
  %i1 = add i32 %i, 1
  %k = icmp ult i32 %i1, %n
  br i1 %k, label %loop, label %done
done:
  ret <2 x float> %s
}

; A variable second index, an element made in the loop, or a first
; insertion read elsewhere too: left in order.
; CHECK-LABEL: define <4 x float> @kept(
; CHECK: loop:
; CHECK: %v0 = insertelement <4 x float> %v, float %x, i32 0
; CHECK-NEXT: %v1 = insertelement <4 x float> %v0, float %a, i32 %j
; CHECK: %w0 = insertelement <4 x float> %v, float %x, i32 0
; CHECK-NEXT: %w1 = insertelement <4 x float> %w0, float %y, i32 1
; CHECK: %u0 = insertelement <4 x float> %v, float %x, i32 2
; CHECK-NEXT: %u1 = insertelement <4 x float> %u0, float %a, i32 3
define <4 x float> @kept(<4 x float> %v, float %a, i32 %j, i32 %n) {
entry:
  br label %loop
loop:
  %i = phi i32 [ 0, %entry ], [ %i1, %loop ]
  %acc = phi <4 x float> [ zeroinitializer, %entry ], [ %s3, %loop ]
  %x = sitofp i32 %i to float
  %v0 = insertelement <4 x float> %v, float %x, i32 0
  %v1 = insertelement <4 x float> %v0, float %a, i32 %j
  %y = fmul float %x, 2.0
  %w0 = insertelement <4 x float> %v, float %x, i32 0
  %w1 = insertelement <4 x float> %w0, float %y, i32 1
  %u0 = insertelement <4 x float> %v, float %x, i32 2
  %u1 = insertelement <4 x float> %u0, float %a, i32 3
  %s0 = fadd <4 x float> %acc, %v1
  %s1 = fadd <4 x float> %s0, %w1
  %s2 = fadd <4 x float> %s1, %u1
  %s3 = fadd <4 x float> %s2, %u0
  %i1 = add i32 %i, 1
  %k = icmp ult i32 %i1, %n
  br i1 %k, label %loop, label %done
done:
  ret <4 x float> %s3
}

; Invariant arithmetic leaves the loop, a load does not, a dead
; instruction goes.
; CHECK-LABEL: define i32 @arith(
; CHECK: entry:
; CHECK-NEXT: %m = mul i32 %a, %b
; CHECK-NEXT: br label %loop
; CHECK: loop:
; CHECK-NEXT: %i = phi i32
; CHECK-NEXT: %acc = phi i32
; CHECK-NEXT: %l = load i32, i32* %p
; CHECK-NOT: %dead
; CHECK: ret i32
define i32 @arith(i32 %a, i32 %b, i32* %p, i32 %n) {
entry:
  br label %loop
loop:
  %i = phi i32 [ 0, %entry ], [ %i1, %loop ]
  %acc = phi i32 [ 0, %entry ], [ %s2, %loop ]
  %m = mul i32 %a, %b
  %l = load i32, i32* %p
  %dead = add i32 %i, 17
  %s1 = add i32 %acc, %m
  %s2 = add i32 %s1, %l
  %i1 = add i32 %i, 1
  %k = icmp ult i32 %i1, %n
  br i1 %k, label %loop, label %done
done:
  ret i32 %s2
}

!0 = !{!"insert"}
