; RUN: %zsk-opt %s --pass=EliminateSpuriousIntOpts | FileCheck %s
target triple = "zsk"

; CHECK-LABEL: define void @indices(
; CHECK: %p1 = getelementptr float, float addrspace(1)* %p, i32 %i
; CHECK: %p2 = getelementptr float, float addrspace(1)* %p, i32 %i
; CHECK: %p3 = getelementptr float, float addrspace(1)* %p, i32 %i
; CHECK: %p4 = getelementptr float, float addrspace(1)* %p, i32 %i
; CHECK: %p5 = getelementptr float, float addrspace(1)* %p, i32 %d5
; CHECK: %p6 = getelementptr float, float addrspace(1)* %p, i32 %i
; CHECK: %p7 = getelementptr float, float addrspace(1)* %p, i32 %d7
; CHECK: %p8 = getelementptr [4 x float], [4 x float] addrspace(1)* %q, i32 0, i32 %i
define void @indices(float addrspace(1)* %p, [4 x float] addrspace(1)* %q, i32 %i, i32 %n) {
  ; (i * 4) / 4
  %m1 = mul i32 %i, 4
  %d1 = sdiv i32 %m1, 4
  %p1 = getelementptr float, float addrspace(1)* %p, i32 %d1
  store float 1.0, float addrspace(1)* %p1
  ; (i << 2) / 4
  %m2 = shl i32 %i, 2
  %d2 = udiv i32 %m2, 4
  %p2 = getelementptr float, float addrspace(1)* %p, i32 %d2
  store float 2.0, float addrspace(1)* %p2
  ; (i * 4) >> 2
  %m3 = mul i32 %i, 4
  %d3 = lshr i32 %m3, 2
  %p3 = getelementptr float, float addrspace(1)* %p, i32 %d3
  store float 3.0, float addrspace(1)* %p3
  ; (i * n) / n: any value as the factor
  %m4 = mul i32 %i, %n
  %d4 = udiv i32 %m4, %n
  %p4 = getelementptr float, float addrspace(1)* %p, i32 %d4
  store float 4.0, float addrspace(1)* %p4
  ; (i * 4) / 2: left unchanged
  %m5 = mul i32 %i, 4
  %d5 = sdiv i32 %m5, 2
  %p5 = getelementptr float, float addrspace(1)* %p, i32 %d5
  store float 5.0, float addrspace(1)* %p5
  ; (i << n) >> n
  %m6 = shl i32 %i, %n
  %d6 = ashr i32 %m6, %n
  %p6 = getelementptr float, float addrspace(1)* %p, i32 %d6
  store float 6.0, float addrspace(1)* %p6
  ; (i << 3) / 4: left unchanged
  %m7 = shl i32 %i, 3
  %d7 = udiv i32 %m7, 4
  %p7 = getelementptr float, float addrspace(1)* %p, i32 %d7
  store float 7.0, float addrspace(1)* %p7
  ; a later index of a longer element pointer
  %m8 = shl i32 %i, 4
  %d8 = lshr i32 %m8, 4
  %p8 = getelementptr [4 x float], [4 x float] addrspace(1)* %q, i32 0, i32 %d8
  store float 8.0, float addrspace(1)* %p8
  ret void
}
