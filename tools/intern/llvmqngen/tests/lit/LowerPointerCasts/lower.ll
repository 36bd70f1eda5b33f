; RUN: %zsk-opt %s --pass=LowerPointerCasts | FileCheck %s
target triple = "spir-unknown-unknown"

; A one-element array alloca becomes its element.
; CHECK-LABEL: define spir_kernel void @demote(
; CHECK-NEXT: %v = alloca [1 x <4 x float>], align 16
; CHECK-NEXT: %v_rep = alloca <4 x float>, align 16
; CHECK-NEXT: %g = getelementptr inbounds <4 x float>, <4 x float>* %v_rep, i32 0, i32 2
; CHECK-NEXT: store float 1.000000e+00, float* %g
; CHECK-NEXT: %c = bitcast <4 x float>* %v_rep to i8*
; CHECK-NEXT: %h = getelementptr [1 x <4 x float>], [1 x <4 x float>]* %v, i32 1
define spir_kernel void @demote(float addrspace(1)* %out) {
  %v = alloca [1 x <4 x float>], align 16
  %g = getelementptr inbounds [1 x <4 x float>], [1 x <4 x float>]* %v, i32 0, i32 0, i32 2
  store float 1.0, float* %g
  %c = bitcast [1 x <4 x float>]* %v to i8*
  %h = getelementptr [1 x <4 x float>], [1 x <4 x float>]* %v, i32 1
  ret void
}

; A local int buffer read as chars: byte 6 is int 1 shifted by 16.
; CHECK-LABEL: define spir_kernel void @local_char(
; CHECK-NEXT: %LowerPtrCastCompatPtr = bitcast i32 addrspace(3)* %buf to i32 addrspace(3)*
; CHECK-NEXT: %c = bitcast i32 addrspace(3)* %buf to i8 addrspace(3)*
; CHECK-NEXT: [[P:%[0-9]+]] = getelementptr i32, i32 addrspace(3)* %LowerPtrCastCompatPtr, i32 1
; CHECK-NEXT: %g = getelementptr i8, i8 addrspace(3)* %c, i32 6
; CHECK-NEXT: [[W:%[0-9]+]] = load i32, i32 addrspace(3)* [[P]], align 4, !zsk.test ![[MD:[0-9]+]]
; CHECK-NEXT: [[S:%[0-9]+]] = lshr i32 [[W]], 16, !zsk.test ![[MD]]
; CHECK-NEXT: [[T:%[0-9]+]] = trunc i32 [[S]] to i8, !zsk.test ![[MD]]
; CHECK-NEXT: %x = load i8, i8 addrspace(3)* %g
; CHECK-NEXT: store i8 [[T]], i8 addrspace(1)* %out
define spir_kernel void @local_char(i32 addrspace(3)* %buf, i8 addrspace(1)* %out) {
  %c = bitcast i32 addrspace(3)* %buf to i8 addrspace(3)*
  %g = getelementptr i8, i8 addrspace(3)* %c, i32 6
  %x = load i8, i8 addrspace(3)* %g, !zsk.test !0
  store i8 %x, i8 addrspace(1)* %out
  ret void
}

; A private int array read as a char4: one word, four shifted parts.
; CHECK-LABEL: define spir_kernel void @private_char4(
; CHECK: %LowerPtrCastCompatPtr = bitcast [4 x i32]* %a to i32*
; CHECK-NEXT: %c = bitcast [4 x i32]* %a to <4 x i8>*
; CHECK-NEXT: [[V:%[0-9]+]] = bitcast i32* %LowerPtrCastCompatPtr to <1 x i32>*
; CHECK-NEXT: [[L:%[0-9]+]] = load <1 x i32>, <1 x i32>* [[V]]
; CHECK-NEXT: %VecLoadExtr = extractelement <1 x i32> [[L]], i32 0
; CHECK-NEXT: [[S0:%[0-9]+]] = lshr i32 %VecLoadExtr, 0
; CHECK-NEXT: [[T0:%[0-9]+]] = trunc i32 [[S0]] to i8
; CHECK-NEXT: [[I0:%[0-9]+]] = insertelement <4 x i8> undef, i8 [[T0]], i32 0
; CHECK-NEXT: [[S1:%[0-9]+]] = lshr i32 %VecLoadExtr, 8
; CHECK-NEXT: [[T1:%[0-9]+]] = trunc i32 [[S1]] to i8
; CHECK-NEXT: [[I1:%[0-9]+]] = insertelement <4 x i8> [[I0]], i8 [[T1]], i32 1
; CHECK-NEXT: [[S2:%[0-9]+]] = lshr i32 %VecLoadExtr, 16
; CHECK-NEXT: [[T2:%[0-9]+]] = trunc i32 [[S2]] to i8
; CHECK-NEXT: [[I2:%[0-9]+]] = insertelement <4 x i8> [[I1]], i8 [[T2]], i32 2
; CHECK-NEXT: [[S3:%[0-9]+]] = lshr i32 %VecLoadExtr, 24
; CHECK-NEXT: [[T3:%[0-9]+]] = trunc i32 [[S3]] to i8
; CHECK-NEXT: [[I3:%[0-9]+]] = insertelement <4 x i8> [[I2]], i8 [[T3]], i32 3
; CHECK-NEXT: %v = load <4 x i8>, <4 x i8>* %c
; CHECK-NEXT: store <4 x i8> [[I3]], <4 x i8> addrspace(1)* %out
define spir_kernel void @private_char4(<4 x i8> addrspace(1)* %out, i32 %x) {
  %a = alloca [4 x i32], align 4
  %p = getelementptr [4 x i32], [4 x i32]* %a, i32 0, i32 0
  store i32 %x, i32* %p
  %c = bitcast [4 x i32]* %a to <4 x i8>*
  %v = load <4 x i8>, <4 x i8>* %c
  store <4 x i8> %v, <4 x i8> addrspace(1)* %out
  ret void
}

; Halves of a float word, through an index of the form i * 4 + 3 and a
; cast at a constant index to an int pointer.
; CHECK-LABEL: define spir_kernel void @halves(
; CHECK: %LowerPtrCastCompatPtr = bitcast [8 x float]* %a to float*
; CHECK-NEXT: %c = bitcast [8 x float]* %a to half*
; CHECK-NEXT: %LowerPtrCastMult = mul i32 %i, 2
; CHECK-NEXT: %m = mul i32 %i, 4
; CHECK-NEXT: %o = add i32 %m, 3
; CHECK-NEXT: %LowerPtrCastAdjustedPtr = getelementptr float, float* %LowerPtrCastCompatPtr, i32 %LowerPtrCastMult
; CHECK-NEXT: [[P:%[0-9]+]] = getelementptr float, float* %LowerPtrCastAdjustedPtr, i32 1
; CHECK-NEXT: %g = getelementptr half, half* %c, i32 %o
; CHECK-NEXT: [[W:%[0-9]+]] = load float, float* [[P]]
; CHECK-NEXT: [[B:%[0-9]+]] = bitcast float [[W]] to i32
; CHECK-NEXT: [[S:%[0-9]+]] = lshr i32 [[B]], 16
; CHECK-NEXT: [[T:%[0-9]+]] = trunc i32 [[S]] to i16
; CHECK-NEXT: [[H:%[0-9]+]] = bitcast i16 [[T]] to half
; CHECK-NEXT: %x = load half, half* %g
; CHECK-NEXT: store half [[H]], half addrspace(1)* %out
; CHECK: %w = getelementptr half, half* %c, i32 4
; CHECK-NEXT: [[C2:%[0-9]+]] = bitcast float* %LowerPtrCastCompatPtr to i32*
; CHECK-NEXT: [[G2:%[0-9]+]] = getelementptr i32, i32* [[C2]], i32 2
; CHECK-NEXT: %wi = bitcast half* %w to i32*
; CHECK-NEXT: %y = load i32, i32* [[G2]]
define spir_kernel void @halves(half addrspace(1)* %out, i32 addrspace(1)* %iout, i32 %i) {
  %a = alloca [8 x float], align 4
  %c = bitcast [8 x float]* %a to half*
  %m = mul i32 %i, 4
  %o = add i32 %m, 3
  %g = getelementptr half, half* %c, i32 %o
  %x = load half, half* %g
  store half %x, half addrspace(1)* %out
  %w = getelementptr half, half* %c, i32 4
  %wi = bitcast half* %w to i32*
  %y = load i32, i32* %wi
  store i32 %y, i32 addrspace(1)* %iout
  ret void
}

; Indices that are no whole number of words in their variable part, a
; negative constant offset: i * 2 stays, i * 4 - 1 is the last byte of the
; word before i.
; CHECK-LABEL: define spir_kernel void @offsets(
; CHECK: %g1 = getelementptr i8, i8* %c, i32 %m1
; CHECK-NEXT: %x1 = load i8, i8* %g1
; CHECK: %LowerPtrCastAdjustedPtr = getelementptr i32, i32* %LowerPtrCastCompatPtr, i32 %LowerPtrCastMult
; CHECK-NEXT: [[P:%[0-9]+]] = getelementptr i32, i32* %LowerPtrCastAdjustedPtr, i32 -1
; CHECK-NEXT: %g2 = getelementptr i8, i8* %c, i32 %o2
; CHECK-NEXT: [[W:%[0-9]+]] = load i32, i32* [[P]]
; CHECK-NEXT: [[S:%[0-9]+]] = lshr i32 [[W]], 24
; CHECK-NEXT: [[T:%[0-9]+]] = trunc i32 [[S]] to i8
; CHECK-NEXT: %x2 = load i8, i8* %g2
; CHECK-NEXT: add i8 %x1, [[T]]
define spir_kernel void @offsets(i8 addrspace(1)* %out, i32 %i) {
  %a = alloca [8 x i32], align 4
  %c = bitcast [8 x i32]* %a to i8*
  %m1 = mul i32 %i, 2
  %g1 = getelementptr i8, i8* %c, i32 %m1
  %x1 = load i8, i8* %g1
  %m2 = mul i32 %i, 4
  %o2 = add i32 %m2, -1
  %g2 = getelementptr i8, i8* %c, i32 %o2
  %x2 = load i8, i8* %g2
  %s = add i8 %x1, %x2
  store i8 %s, i8 addrspace(1)* %out
  ret void
}

; Same-size element types, global memory and structures: left alone.
%struct.P = type { i32, i32 }
; CHECK-LABEL: define spir_kernel void @kept(
; CHECK-NOT: LowerPtrCast
; CHECK: ret void
define spir_kernel void @kept(i32 addrspace(3)* %l, i32 addrspace(1)* %g, %struct.P* %s) {
  %f = bitcast i32 addrspace(3)* %l to float addrspace(3)*
  %x = load float, float addrspace(3)* %f
  %c = bitcast i32 addrspace(1)* %g to i8 addrspace(1)*
  %y = load i8, i8 addrspace(1)* %c
  %sc = bitcast %struct.P* %s to i8*
  %z = load i8, i8* %sc
  ret void
}

!opencl.kernels = !{!1, !2, !3, !4, !5, !6}
!0 = !{!"narrow"}
!1 = !{void (float addrspace(1)*)* @demote}
!2 = !{void (i32 addrspace(3)*, i8 addrspace(1)*)* @local_char}
!3 = !{void (<4 x i8> addrspace(1)*, i32)* @private_char4}
!4 = !{void (half addrspace(1)*, i32 addrspace(1)*, i32)* @halves}
!5 = !{void (i32 addrspace(3)*, i32 addrspace(1)*, %struct.P*)* @kept}
!6 = !{void (i8 addrspace(1)*, i32)* @offsets}
