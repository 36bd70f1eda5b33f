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
; CHECK: %p9 = getelementptr float, float addrspace(1)* %p, i32 %d9
; CHECK: %p10 = getelementptr float, float addrspace(1)* %p, i32 %d10
; CHECK: %p11 = getelementptr float, float addrspace(1)* %p, i32 %d11
; CHECK: %p12 = getelementptr float, float addrspace(1)* %p, i32 %d12
; CHECK: %p13 = getelementptr float, float addrspace(1)* %p, i32 %d13
define void @indices(float addrspace(1)* %p, [4 x float] addrspace(1)* %q, i32 %i, i32 %n) {
  ; (i * 4) / 4
  %m1 = mul nsw i32 %i, 4
  %d1 = sdiv i32 %m1, 4
  %p1 = getelementptr float, float addrspace(1)* %p, i32 %d1
  store float 1.0, float addrspace(1)* %p1
  ; (i << 2) / 4
  %m2 = shl nuw i32 %i, 2
  %d2 = udiv i32 %m2, 4
  %p2 = getelementptr float, float addrspace(1)* %p, i32 %d2
  store float 2.0, float addrspace(1)* %p2
  ; (i * 4) >> 2
  %m3 = mul nuw i32 %i, 4
  %d3 = lshr i32 %m3, 2
  %p3 = getelementptr float, float addrspace(1)* %p, i32 %d3
  store float 3.0, float addrspace(1)* %p3
  ; (i * n) / n: any value as the factor
  %m4 = mul nuw i32 %i, %n
  %d4 = udiv i32 %m4, %n
  %p4 = getelementptr float, float addrspace(1)* %p, i32 %d4
  store float 4.0, float addrspace(1)* %p4
  ; (i * 4) / 2: left unchanged
  %m5 = mul nsw i32 %i, 4
  %d5 = sdiv i32 %m5, 2
  %p5 = getelementptr float, float addrspace(1)* %p, i32 %d5
  store float 5.0, float addrspace(1)* %p5
  ; (i << n) >> n
  %m6 = shl nsw i32 %i, %n
  %d6 = ashr i32 %m6, %n
  %p6 = getelementptr float, float addrspace(1)* %p, i32 %d6
  store float 6.0, float addrspace(1)* %p6
  ; (i << 3) / 4: left unchanged
  %m7 = shl nuw i32 %i, 3
  %d7 = udiv i32 %m7, 4
  %p7 = getelementptr float, float addrspace(1)* %p, i32 %d7
  store float 7.0, float addrspace(1)* %p7
  ; a later index of a longer element pointer
  %m8 = shl nuw i32 %i, 4
  %d8 = lshr i32 %m8, 4
  %p8 = getelementptr [4 x float], [4 x float] addrspace(1)* %q, i32 0, i32 %d8
  store float 8.0, float addrspace(1)* %p8
  ; A product that may wrap is left: (x * 0x7fffffff) / 0x7fffffff is 0 for x = 3.
  %m9 = mul i32 %i, 2147483647
  %d9 = udiv i32 %m9, 2147483647
  %p9 = getelementptr float, float addrspace(1)* %p, i32 %d9
  store float 9.0, float addrspace(1)* %p9
  ; No signed wrap says nothing of an unsigned division (i = -1), nor the
  ; reverse.
  %m10 = mul nsw i32 %i, 4
  %d10 = udiv i32 %m10, 4
  %p10 = getelementptr float, float addrspace(1)* %p, i32 %d10
  store float 10.0, float addrspace(1)* %p10
  %m11 = shl nuw i32 %i, 2
  %d11 = ashr i32 %m11, 2
  %p11 = getelementptr float, float addrspace(1)* %p, i32 %d11
  store float 11.0, float addrspace(1)* %p11
  ; A signed division by 1 << 31 (negative): -1 << 31 divided by it is 1.
  %m12 = shl nsw i32 %i, 31
  %d12 = sdiv i32 %m12, -2147483648
  %p12 = getelementptr float, float addrspace(1)* %p, i32 %d12
  store float 12.0, float addrspace(1)* %p12
  %m13 = mul nsw i32 %i, -2147483648
  %d13 = ashr i32 %m13, 31
  %p13 = getelementptr float, float addrspace(1)* %p, i32 %d13
  store float 13.0, float addrspace(1)* %p13
  ret void
}
