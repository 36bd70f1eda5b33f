; RUN: %zsk-opt %s --pass=OptimisePhis > %t.ll
; RUN: FileCheck %s < %t.ll
; RUN: FileCheck %s --check-prefix=DECL < %t.ll
target triple = "zsk"

; CHECK-LABEL: define i32 @smax(
; CHECK-NEXT: %c = icmp slt i32 %a, %b
; CHECK-NEXT: %Max = call i32 @llvm.zsk.max_s.i32(i32 %b, i32 %a), !zsk.test ![[MD:[0-9]+]]
; CHECK-NEXT: %s = select i1 %c, i32 %b, i32 %a, !zsk.test ![[MD]]
; CHECK-NEXT: ret i32 %Max
define i32 @smax(i32 %a, i32 %b) {
  %c = icmp slt i32 %a, %b
  %s = select i1 %c, i32 %b, i32 %a, !zsk.test !0
  ret i32 %s
}

; CHECK-LABEL: define i16 @umax(
; CHECK: %Max = call i16 @llvm.zsk.max_u.i16(i16 %b, i16 %a)
define i16 @umax(i16 %a, i16 %b) {
  %c = icmp ult i16 %a, %b
  %s = select i1 %c, i16 %b, i16 %a
  ret i16 %s
}

; CHECK-LABEL: define i32 @umin(
; CHECK: %Min = call i32 @llvm.zsk.min_u.i32(i32 %b, i32 %a)
define i32 @umin(i32 %a, i32 %b) {
  %c = icmp ugt i32 %a, %b
  %s = select i1 %c, i32 %b, i32 %a
  ret i32 %s
}

; CHECK-LABEL: define <4 x i32> @smin(
; CHECK: %Min = call <4 x i32> @llvm.zsk.min_s.v4i32(<4 x i32> %b, <4 x i32> %a)
define <4 x i32> @smin(<4 x i32> %a, <4 x i32> %b) {
  %c = icmp sgt <4 x i32> %a, %b
  %s = select <4 x i1> %c, <4 x i32> %b, <4 x i32> %a
  ret <4 x i32> %s
}

; Operands the other way round, another predicate, a float compare,
; pointers: left alone.
; CHECK-LABEL: define i32 @kept(
; CHECK-NOT: call
; CHECK: ret i32
define i32 @kept(i32 %a, i32 %b, float %x, float %y, i32* %p, i32* %q) {
  %c1 = icmp slt i32 %a, %b
  %s1 = select i1 %c1, i32 %a, i32 %b
  %c2 = icmp sle i32 %a, %b
  %s2 = select i1 %c2, i32 %b, i32 %a
  %c3 = fcmp olt float %x, %y
  %s3 = select i1 %c3, float %y, float %x
  %c4 = icmp ult i32* %p, %q
  %s4 = select i1 %c4, i32* %q, i32* %p
  %i3 = fptosi float %s3 to i32
  %i4 = load i32, i32* %s4
  %r1 = add i32 %s1, %s2
  %r2 = add i32 %r1, %i3
  %r = add i32 %r2, %i4
  ret i32 %r
}

; A selected vector PHI element takes part: select(k, x, y) made here is no
; min/max, but one of the idiom right after is.
; CHECK-LABEL: define <2 x i32> @after_phis(
; CHECK: %Max = call i32 @llvm.zsk.max_u.i32(i32 %y, i32 %x)
; CHECK-NEXT: %PhiOptSelect = select i1 %k, i32 %y, i32 %x
; CHECK-NEXT: %PhiOptInsert = insertelement <2 x i32> %v, i32 %Max, i32 0
define <2 x i32> @after_phis(<2 x i32> %v, i32 %x, i32 %y) {
entry:
  %k = icmp ult i32 %x, %y
  br i1 %k, label %then, label %else
then:
  %a = insertelement <2 x i32> %v, i32 %y, i32 0
  br label %join
else:
  %b = insertelement <2 x i32> %v, i32 %x, i32 0
  br label %join
join:
  %p = phi <2 x i32> [ %a, %then ], [ %b, %else ]
  ret <2 x i32> %p
}

; DECL-DAG: declare i32 @llvm.zsk.max_s.i32(i32, i32) #[[ATTR:[0-9]+]]
; DECL-DAG: declare i16 @llvm.zsk.max_u.i16(i16, i16) #[[ATTR]]
; DECL-DAG: attributes #[[ATTR]] = { nounwind readnone willreturn }

!0 = !{!"select"}
