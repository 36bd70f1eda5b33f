; RUN: %zsk-opt %s --pass=BreakConstExpr | FileCheck %s
target triple = "zsk"

@g = internal addrspace(1) global [4 x i32] zeroinitializer

; A vector constant with an expression element is built by insertelement.
; CHECK-LABEL: define <2 x i32> @vector(
; CHECK-NEXT: [[V0:%[0-9]+]] = insertelement <2 x i32> undef, i32 7, i32 0
; CHECK-NEXT: [[E:%[0-9]+]] = ptrtoint [4 x i32] addrspace(1)* @g to i32
; CHECK-NEXT: [[V1:%[0-9]+]] = insertelement <2 x i32> [[V0]], i32 [[E]], i32 1
; CHECK-NEXT: %r = add <2 x i32> %x, [[V1]]
define <2 x i32> @vector(<2 x i32> %x) {
  %r = add <2 x i32> %x, <i32 7, i32 ptrtoint ([4 x i32] addrspace(1)* @g to i32)>
  ret <2 x i32> %r
}

; An expression nested inside a vector element is broken in the same run.
; CHECK-LABEL: define <2 x i32> @vector_nested(
; CHECK-NEXT: [[P:%[0-9]+]] = getelementptr inbounds [4 x i32], [4 x i32] addrspace(1)* @g, i32 0, i32 3
; CHECK-NEXT: [[E:%[0-9]+]] = ptrtoint i32 addrspace(1)* [[P]] to i32
; CHECK-NEXT: [[V0:%[0-9]+]] = insertelement <2 x i32> undef, i32 [[E]], i32 0
; CHECK-NEXT: [[V1:%[0-9]+]] = insertelement <2 x i32> [[V0]], i32 1, i32 1
; CHECK-NEXT: ret <2 x i32> [[V1]]
define <2 x i32> @vector_nested() {
  ret <2 x i32> <i32 ptrtoint (i32 addrspace(1)* getelementptr ([4 x i32], [4 x i32] addrspace(1)* @g, i32 0, i32 3) to i32), i32 1>
}

