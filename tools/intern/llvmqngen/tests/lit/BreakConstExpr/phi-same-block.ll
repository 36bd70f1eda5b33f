; RUN: %zsk-opt %s --pass=BreakConstExpr | FileCheck %s
target triple = "zsk"

@g = internal addrspace(1) global [4 x i32] zeroinitializer

; A block that reaches the PHI along two switch arms stands twice in it and
; must keep one value for both entries.
; CHECK-LABEL: define i32 @phi_same_block(
; CHECK: entry:
; CHECK-NEXT: [[E:%[0-9]+]] = ptrtoint [4 x i32] addrspace(1)* @g to i32
; CHECK-NEXT: switch i32 %s, label %join [
; CHECK: join:
; CHECK-NEXT: %r = phi i32 [ [[E]], %entry ], [ [[E]], %entry ], [ [[E]], %entry ]
define i32 @phi_same_block(i32 %s) {
entry:
  switch i32 %s, label %join [ i32 1, label %join
                               i32 2, label %join ]
join:
  %r = phi i32 [ ptrtoint ([4 x i32] addrspace(1)* @g to i32), %entry ], [ ptrtoint ([4 x i32] addrspace(1)* @g to i32), %entry ], [ ptrtoint ([4 x i32] addrspace(1)* @g to i32), %entry ]
  ret i32 %r
}

