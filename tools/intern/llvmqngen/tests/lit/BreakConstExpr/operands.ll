; RUN: %zsk-opt %s --pass=BreakConstExpr | FileCheck %s
target triple = "zsk"

@g = internal addrspace(1) global [4 x i32] zeroinitializer
@h = internal addrspace(1) global [4 x float] zeroinitializer

; CHECK-LABEL: define void @store_gep(
; CHECK-NEXT: [[P:%[0-9]+]] = getelementptr inbounds [4 x i32], [4 x i32] addrspace(1)* @g, i32 0, i32 2
; CHECK-NEXT: store i32 %x, i32 addrspace(1)* [[P]]
define void @store_gep(i32 %x) {
  store i32 %x, i32 addrspace(1)* getelementptr ([4 x i32], [4 x i32] addrspace(1)* @g, i32 0, i32 2)
  ret void
}

; A bitcast of an element pointer: the inner expression comes first.
; CHECK-LABEL: define float @nested(
; CHECK-NEXT: [[P:%[0-9]+]] = getelementptr inbounds [4 x i32], [4 x i32] addrspace(1)* @g, i32 0, i32 1
; CHECK-NEXT: [[C:%[0-9]+]] = bitcast i32 addrspace(1)* [[P]] to float addrspace(1)*
; CHECK-NEXT: %v = load float, float addrspace(1)* [[C]]
define float @nested() {
  %v = load float, float addrspace(1)* bitcast (i32 addrspace(1)* getelementptr ([4 x i32], [4 x i32] addrspace(1)* @g, i32 0, i32 1) to float addrspace(1)*)
  ret float %v
}

; One expression as two incoming values: one instruction in each block,
; none in the PHI's own block.
; CHECK-LABEL: define i32 @phi(
; CHECK: a:
; CHECK-NEXT: [[A:%[0-9]+]] = ptrtoint [4 x float] addrspace(1)* @h to i32
; CHECK-NEXT: br label %join
; CHECK: b:
; CHECK-NEXT: [[B:%[0-9]+]] = ptrtoint [4 x float] addrspace(1)* @h to i32
; CHECK-NEXT: br label %join
; CHECK: join:
; CHECK-NEXT: %r = phi i32 [ [[A]], %a ], [ [[B]], %b ]
; CHECK-NEXT: ret i32 %r
define i32 @phi(i1 %c) {
entry:
  br i1 %c, label %a, label %b
a:
  br label %join
b:
  br label %join
join:
  %r = phi i32 [ ptrtoint ([4 x float] addrspace(1)* @h to i32), %a ], [ ptrtoint ([4 x float] addrspace(1)* @h to i32), %b ]
  ret i32 %r
}

; CHECK-LABEL: define i32 @plain(
; CHECK-NEXT: %r = add i32 %x, 1
; CHECK-NEXT: ret i32 %r
define i32 @plain(i32 %x) {
  %r = add i32 %x, 1
  ret i32 %r
}
