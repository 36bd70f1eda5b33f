; RUN: %zsk-opt %s --pass=MemOptPass | FileCheck %s
target triple = "spir-unknown-unknown"

; a[i] to a[i+3]: one burst of four words at offset 0 of a[i].
; CHECK-LABEL: define spir_func float @four(
; CHECK: %p0 = getelementptr inbounds float, float addrspace(1)* %a, i32 %i
; CHECK: %BurstLoad = call <16 x float> @llvm.zsk.burst_load.v16f32.p1f32(float addrspace(1)* %p0, i32 4, i32 0), !zsk.test ![[MD:[0-9]+]]
; CHECK-NEXT: %x0 = extractelement <16 x float> %BurstLoad, i32 0, !zsk.test ![[MD]]
; CHECK: %x1 = extractelement <16 x float> %BurstLoad, i32 1
; CHECK: %x2 = extractelement <16 x float> %BurstLoad, i32 2
; CHECK: %x3 = extractelement <16 x float> %BurstLoad, i32 3
; CHECK-NOT: load float
; CHECK: ret float
define spir_func float @four(float addrspace(1)* %a, i32 %i) {
  %p0 = getelementptr inbounds float, float addrspace(1)* %a, i32 %i
  %x0 = load float, float addrspace(1)* %p0, align 4, !zsk.test !0
  %i1 = add i32 %i, 1
  %p1 = getelementptr inbounds float, float addrspace(1)* %a, i32 %i1
  %x1 = load float, float addrspace(1)* %p1, align 4
  %i2 = add nsw i32 %i, 2
  %p2 = getelementptr inbounds float, float addrspace(1)* %a, i32 %i2
  %x2 = load float, float addrspace(1)* %p2, align 4
  %i3 = add i32 %i, 3
  %p3 = getelementptr inbounds float, float addrspace(1)* %a, i32 %i3
  %x3 = load float, float addrspace(1)* %p3, align 4
  %s1 = fadd float %x0, %x1
  %s2 = fadd float %s1, %x2
  %s3 = fadd float %s2, %x3
  ret float %s3
}

; An or adds when the bits are apart: (i << 2) | 1 is the word after i << 2.
; CHECK-LABEL: define spir_func float @or_apart(
; CHECK: %BurstLoad = call <16 x float> @llvm.zsk.burst_load.v16f32.p1f32(float addrspace(1)* %p0, i32 2, i32 0)
define spir_func float @or_apart(float addrspace(1)* %a, i32 %i) {
  %j = shl i32 %i, 2
  %p0 = getelementptr inbounds float, float addrspace(1)* %a, i32 %j
  %x0 = load float, float addrspace(1)* %p0, align 4
  %j1 = or i32 %j, 1
  %p1 = getelementptr inbounds float, float addrspace(1)* %a, i32 %j1
  %x1 = load float, float addrspace(1)* %p1, align 4
  %s = fadd float %x0, %x1
  ret float %s
}

; An or that may share bits with its constant is no offset.
; CHECK-LABEL: define spir_func float @or_shared(
; CHECK-NOT: BurstLoad
; CHECK: ret float
define spir_func float @or_shared(float addrspace(1)* %a, i32 %i) {
  %p0 = getelementptr inbounds float, float addrspace(1)* %a, i32 %i
  %x0 = load float, float addrspace(1)* %p0, align 4
  %i1 = or i32 %i, 1
  %p1 = getelementptr inbounds float, float addrspace(1)* %a, i32 %i1
  %x1 = load float, float addrspace(1)* %p1, align 4
  %s = fadd float %x0, %x1
  ret float %s
}

; a[0] and a[2]: a burst of three with an empty slot; a[0] and a[9]: the
; gap of 8 is too wide.
; CHECK-LABEL: define spir_func i32 @gaps(
; CHECK: %BurstLoad = call <16 x i32> @llvm.zsk.burst_load.v16i32.p1v16i32(<16 x i32> addrspace(1)* {{%[0-9]+}}, i32 3, i32 0)
; CHECK-NEXT: %x0 = extractelement <16 x i32> %BurstLoad, i32 0
; CHECK: %x2 = extractelement <16 x i32> %BurstLoad, i32 2
; CHECK: %y0 = load i32, i32 addrspace(1)* %b
; CHECK: %y9 = load i32, i32 addrspace(1)* %q9
define spir_func i32 @gaps(i32 addrspace(1)* %a, i32 addrspace(1)* %b) {
  %x0 = load i32, i32 addrspace(1)* %a, align 4
  %p2 = getelementptr inbounds i32, i32 addrspace(1)* %a, i32 2
  %x2 = load i32, i32 addrspace(1)* %p2, align 4
  %y0 = load i32, i32 addrspace(1)* %b, align 4
  %q9 = getelementptr inbounds i32, i32 addrspace(1)* %b, i32 9
  %y9 = load i32, i32 addrspace(1)* %q9, align 4
  %s1 = add i32 %x0, %x2
  %s2 = add i32 %s1, %y0
  %s3 = add i32 %s2, %y9
  ret i32 %s3
}

; Two loads of one address become one; byte, short and 2-aligned loads
; and a constant global are no candidates.
@table = internal addrspace(2) constant [4 x i32] [i32 1, i32 2, i32 3, i32 4]
; CHECK-LABEL: define spir_func i32 @kept(
; CHECK-NEXT: %x = load i32, i32 addrspace(1)* %a, align 4
; CHECK-NEXT: %c = load i8, i8 addrspace(1)* %c8, align 4
; CHECK-NEXT: %p1 = getelementptr inbounds i8, i8 addrspace(1)* %c8, i32 4
; CHECK-NEXT: %d = load i16, i16 addrspace(1)* %s16, align 4
; CHECK-NEXT: %q1 = getelementptr inbounds i32, i32 addrspace(1)* %a, i32 1
; CHECK-NEXT: %e = load i32, i32 addrspace(1)* %q1, align 2
; CHECK-NEXT: %t0 = getelementptr inbounds [4 x i32], [4 x i32] addrspace(2)* @table, i32 0, i32 0
; CHECK-NEXT: %f = load i32, i32 addrspace(2)* %t0, align 4
; CHECK-NEXT: %t1 = getelementptr inbounds [4 x i32], [4 x i32] addrspace(2)* @table, i32 0, i32 1
; CHECK-NEXT: %g = load i32, i32 addrspace(2)* %t1, align 4
; CHECK-NEXT: %s1 = add i32 %x, %x
define spir_func i32 @kept(i32 addrspace(1)* %a, i8 addrspace(1)* %c8, i16 addrspace(1)* %s16) {
  %x = load i32, i32 addrspace(1)* %a, align 4
  %y = load i32, i32 addrspace(1)* %a, align 4
  %c = load i8, i8 addrspace(1)* %c8, align 4
  %p1 = getelementptr inbounds i8, i8 addrspace(1)* %c8, i32 4
  %d = load i16, i16 addrspace(1)* %s16, align 4
  %q1 = getelementptr inbounds i32, i32 addrspace(1)* %a, i32 1
  %e = load i32, i32 addrspace(1)* %q1, align 2
  %t0 = getelementptr inbounds [4 x i32], [4 x i32] addrspace(2)* @table, i32 0, i32 0
  %f = load i32, i32 addrspace(2)* %t0, align 4
  %t1 = getelementptr inbounds [4 x i32], [4 x i32] addrspace(2)* @table, i32 0, i32 1
  %g = load i32, i32 addrspace(2)* %t1, align 4
  %s1 = add i32 %x, %y
  %c32 = zext i8 %c to i32
  %d32 = zext i16 %d to i32
  %s2 = add i32 %s1, %c32
  %s3 = add i32 %s2, %d32
  %s4 = add i32 %s3, %e
  %s5 = add i32 %s4, %f
  %s6 = add i32 %s5, %g
  ret i32 %s6
}

; Stores of b[0], b[1], b[2]: one burst at the last of them; b[4] and b[6]
; stay; a float and an int side by side are not one burst.
; CHECK-LABEL: define spir_func void @stores(
; CHECK: %q2 = getelementptr inbounds i32, i32 addrspace(1)* %b, i32 2
; CHECK-NEXT: %BurstPack = insertelement <16 x i32> undef, i32 %x, i32 0
; CHECK-NEXT: %BurstPack1 = insertelement <16 x i32> %BurstPack, i32 %y, i32 1
; CHECK-NEXT: %BurstPack2 = insertelement <16 x i32> %BurstPack1, i32 %z, i32 2
; CHECK-NEXT: call void @llvm.zsk.burst_store.p1i32.v16i32(i32 addrspace(1)* %b, i32 3, i32 0, <16 x i32> %BurstPack2)
; CHECK-NEXT: %q4 = getelementptr
; CHECK-NEXT: store i32 %x, i32 addrspace(1)* %q4
; CHECK-NEXT: %q6 = getelementptr
; CHECK-NEXT: store i32 %y, i32 addrspace(1)* %q6
; CHECK-NEXT: store float %f, float addrspace(1)* %s
; CHECK-NEXT: %s1 = getelementptr
; CHECK-NEXT: %s1i = bitcast
; CHECK-NEXT: store i32 %x, i32 addrspace(1)* %s1i
; CHECK-NEXT: ret void
define spir_func void @stores(i32 addrspace(1)* %b, float addrspace(1)* %s, i32 %x, i32 %y, i32 %z, float %f) {
  store i32 %x, i32 addrspace(1)* %b, align 4
  %q1 = getelementptr inbounds i32, i32 addrspace(1)* %b, i32 1
  store i32 %y, i32 addrspace(1)* %q1, align 4
  %q2 = getelementptr inbounds i32, i32 addrspace(1)* %b, i32 2
  store i32 %z, i32 addrspace(1)* %q2, align 4
  %q4 = getelementptr inbounds i32, i32 addrspace(1)* %b, i32 4
  store i32 %x, i32 addrspace(1)* %q4, align 4
  %q6 = getelementptr inbounds i32, i32 addrspace(1)* %b, i32 6
  store i32 %y, i32 addrspace(1)* %q6, align 4
  store float %f, float addrspace(1)* %s, align 4
  %s1 = getelementptr inbounds float, float addrspace(1)* %s, i32 1
  %s1i = bitcast float addrspace(1)* %s1 to i32 addrspace(1)*
  store i32 %x, i32 addrspace(1)* %s1i, align 4
  ret void
}

; Seventeen consecutive loads: a burst of 16 and one load alone.
; CHECK-LABEL: define spir_func float @seventeen(
; CHECK: call <16 x float> @llvm.zsk.burst_load.v16f32.p1f32(float addrspace(1)* %a, i32 16, i32 0)
; CHECK: %x16 = load float
; CHECK-NOT: burst_load
; CHECK: ret float
define spir_func float @seventeen(float addrspace(1)* %a) {
  %x0 = load float, float addrspace(1)* %a, align 4
  %p1 = getelementptr float, float addrspace(1)* %a, i32 1
  %x1 = load float, float addrspace(1)* %p1, align 4
  %p2 = getelementptr float, float addrspace(1)* %a, i32 2
  %x2 = load float, float addrspace(1)* %p2, align 4
  %p3 = getelementptr float, float addrspace(1)* %a, i32 3
  %x3 = load float, float addrspace(1)* %p3, align 4
  %p4 = getelementptr float, float addrspace(1)* %a, i32 4
  %x4 = load float, float addrspace(1)* %p4, align 4
  %p5 = getelementptr float, float addrspace(1)* %a, i32 5
  %x5 = load float, float addrspace(1)* %p5, align 4
  %p6 = getelementptr float, float addrspace(1)* %a, i32 6
  %x6 = load float, float addrspace(1)* %p6, align 4
  %p7 = getelementptr float, float addrspace(1)* %a, i32 7
  %x7 = load float, float addrspace(1)* %p7, align 4
  %p8 = getelementptr float, float addrspace(1)* %a, i32 8
  %x8 = load float, float addrspace(1)* %p8, align 4
  %p9 = getelementptr float, float addrspace(1)* %a, i32 9
  %x9 = load float, float addrspace(1)* %p9, align 4
  %p10 = getelementptr float, float addrspace(1)* %a, i32 10
  %x10 = load float, float addrspace(1)* %p10, align 4
  %p11 = getelementptr float, float addrspace(1)* %a, i32 11
  %x11 = load float, float addrspace(1)* %p11, align 4
  %p12 = getelementptr float, float addrspace(1)* %a, i32 12
  %x12 = load float, float addrspace(1)* %p12, align 4
  %p13 = getelementptr float, float addrspace(1)* %a, i32 13
  %x13 = load float, float addrspace(1)* %p13, align 4
  %p14 = getelementptr float, float addrspace(1)* %a, i32 14
  %x14 = load float, float addrspace(1)* %p14, align 4
  %p15 = getelementptr float, float addrspace(1)* %a, i32 15
  %x15 = load float, float addrspace(1)* %p15, align 4
  %p16 = getelementptr float, float addrspace(1)* %a, i32 16
  %x16 = load float, float addrspace(1)* %p16, align 4
  %s1 = fadd float %x0, %x1
  %s2 = fadd float %s1, %x2
  %s3 = fadd float %s2, %x3
  %s4 = fadd float %s3, %x4
  %s5 = fadd float %s4, %x5
  %s6 = fadd float %s5, %x6
  %s7 = fadd float %s6, %x7
  %s8 = fadd float %s7, %x8
  %s9 = fadd float %s8, %x9
  %s10 = fadd float %s9, %x10
  %s11 = fadd float %s10, %x11
  %s12 = fadd float %s11, %x12
  %s13 = fadd float %s12, %x13
  %s14 = fadd float %s13, %x14
  %s15 = fadd float %s14, %x15
  %s16 = fadd float %s15, %x16
  ret float %s16
}

; A load that may read a pending store merges the stores first, so the
; load comes after the burst store.
; CHECK-LABEL: define spir_func i32 @store_then_load(
; CHECK: call void @llvm.zsk.burst_store.p1i32.v16i32(i32 addrspace(1)* %b, i32 2, i32 0,
; CHECK-NEXT: %v = load i32, i32 addrspace(1)* %c
define spir_func i32 @store_then_load(i32 addrspace(1)* %b, i32 addrspace(1)* %c, i32 %x) {
  store i32 %x, i32 addrspace(1)* %b, align 4
  %q1 = getelementptr inbounds i32, i32 addrspace(1)* %b, i32 1
  store i32 %x, i32 addrspace(1)* %q1, align 4
  %v = load i32, i32 addrspace(1)* %c, align 4
  %q2 = getelementptr inbounds i32, i32 addrspace(1)* %b, i32 2
  store i32 %v, i32 addrspace(1)* %q2, align 4
  ret i32 %v
}

; A loop that may write a word read once before it and in every round:
; the rounds keep their own load.
; CHECK-LABEL: define spir_func i32 @loop_clobber(
; CHECK: loop:
; CHECK: %y = load i32, i32 addrspace(1)* %a
define spir_func i32 @loop_clobber(i32 addrspace(1)* %a, i32 addrspace(1)* %b, i32 %n) {
entry:
  %x = load i32, i32 addrspace(1)* %a, align 4
  br label %loop
loop:
  %i = phi i32 [ 0, %entry ], [ %i1, %loop ]
  %y = load i32, i32 addrspace(1)* %a, align 4
  %q = getelementptr i32, i32 addrspace(1)* %b, i32 %i
  store i32 %y, i32 addrspace(1)* %q, align 4
  %i1 = add i32 %i, 1
  %c = icmp ult i32 %i1, %n
  br i1 %c, label %loop, label %done
done:
  ret i32 %x
}

!0 = !{!"load"}
