; RUN: %zsk-opt %s --pass=VectorPckUnpckPass | FileCheck %s
target triple = "zsk"

; CHECK-LABEL: define <4 x i8> @char4(
; CHECK-NEXT: %UnPckPtr = bitcast <4 x i8> addrspace(1)* %p to i32 addrspace(1)*
; CHECK-NEXT: %RawLoad = load i32, i32 addrspace(1)* %UnPckPtr, align 4, !zsk.test ![[MD:[0-9]+]]
; CHECK-NEXT: %RawUnpack = lshr i32 %RawLoad, 0, !zsk.test ![[MD]]
; CHECK-NEXT: [[T0:%[0-9]+]] = trunc i32 %RawUnpack to i8, !zsk.test ![[MD]]
; CHECK-NEXT: %UnpackedData = insertelement <4 x i8> undef, i8 [[T0]], i32 0, !zsk.test ![[MD]]
; CHECK-NEXT: %RawUnpack1 = lshr i32 %RawLoad, 8
; CHECK-NEXT: [[T1:%[0-9]+]] = trunc i32 %RawUnpack1 to i8
; CHECK-NEXT: %UnpackedData2 = insertelement <4 x i8> %UnpackedData, i8 [[T1]], i32 1
; CHECK-NEXT: %RawUnpack3 = lshr i32 %RawLoad, 16
; CHECK-NEXT: [[T2:%[0-9]+]] = trunc i32 %RawUnpack3 to i8
; CHECK-NEXT: %UnpackedData4 = insertelement <4 x i8> %UnpackedData2, i8 [[T2]], i32 2
; CHECK-NEXT: %RawUnpack5 = lshr i32 %RawLoad, 24
; CHECK-NEXT: [[T3:%[0-9]+]] = trunc i32 %RawUnpack5 to i8
; CHECK-NEXT: %UnpackedData6 = insertelement <4 x i8> %UnpackedData4, i8 [[T3]], i32 3
; CHECK-NEXT: ret <4 x i8> %UnpackedData6
define <4 x i8> @char4(<4 x i8> addrspace(1)* %p) {
  %v = load <4 x i8>, <4 x i8> addrspace(1)* %p, align 4, !zsk.test !0
  ret <4 x i8> %v
}

; Three 16-bit elements: two words, no fourth element.
; CHECK-LABEL: define <3 x i16> @short3(
; CHECK: %RawLoad = load volatile i32, i32 addrspace(1)* %UnPckPtr, align 4
; CHECK-NEXT: %Offset = getelementptr i32, i32 addrspace(1)* %UnPckPtr, i32 1
; CHECK-NEXT: %RawLoad1 = load volatile i32, i32 addrspace(1)* %Offset, align 4
; CHECK: insertelement <3 x i16> {{.*}}, i32 2
; CHECK-NOT: insertelement
; CHECK: ret <3 x i16>
define <3 x i16> @short3(<3 x i16> addrspace(1)* %p) {
  %v = load volatile <3 x i16>, <3 x i16> addrspace(1)* %p, align 8
  ret <3 x i16> %v
}

; Halves come out of the word through a 16-bit integer.
; CHECK-LABEL: define <2 x half> @half2(
; CHECK: %RawUnpack1 = lshr i32 %RawLoad, 16
; CHECK-NEXT: [[T:%[0-9]+]] = trunc i32 %RawUnpack1 to i16
; CHECK-NEXT: [[H:%[0-9]+]] = bitcast i16 [[T]] to half
; CHECK-NEXT: %UnpackedData2 = insertelement <2 x half> %UnpackedData, half [[H]], i32 1
define <2 x half> @half2(<2 x half> addrspace(1)* %p) {
  %v = load <2 x half>, <2 x half> addrspace(1)* %p
  ret <2 x half> %v
}

; A load only converted to float, unsigned: one unpack, the conversion gone.
declare <4 x float> @convert_float4_uchar4(<4 x i8>)
declare <4 x float> @convert_float4_char4(<4 x i8>)
; CHECK-LABEL: define <4 x float> @to_float(
; CHECK: %VectorUnpck = call <4 x float> @llvm.zsk.unpack_u.v4f32.i32(i32 %RawLoad, i32 8)
; CHECK: %VectorPck = call <4 x i32> @llvm.zsk.pack_u.v4i32.v4f32(<4 x float> %VectorUnpck, i32 32)
; CHECK-NOT: call <4 x float> @convert_float4
; CHECK: ret <4 x float>
define <4 x float> @to_float(<4 x i8> addrspace(1)* %p) {
  %v = load <4 x i8>, <4 x i8> addrspace(1)* %p
  %f = call <4 x float> @convert_float4_uchar4(<4 x i8> %v)
  ret <4 x float> %f
}

; Conversions of both signednesses: the plain form.
; CHECK-LABEL: define <4 x float> @disagree(
; CHECK-NOT: VectorUnpck
; CHECK: %f = call <4 x float> @convert_float4_uchar4(<4 x i8> %UnpackedData6)
; CHECK-NEXT: %g = call <4 x float> @convert_float4_char4(<4 x i8> %UnpackedData6)
define <4 x float> @disagree(<4 x i8> addrspace(1)* %p) {
  %v = load <4 x i8>, <4 x i8> addrspace(1)* %p
  %f = call <4 x float> @convert_float4_uchar4(<4 x i8> %v)
  %g = call <4 x float> @convert_float4_char4(<4 x i8> %v)
  %s = fadd <4 x float> %f, %g
  ret <4 x float> %s
}

; Private and local memory, 32-bit elements, two bytes, arrays, long
; elements: left alone.
; CHECK-LABEL: define void @kept(
; CHECK-NOT: RawLoad
; CHECK: ret void
define void @kept(<4 x i8>* %a, <4 x i8> addrspace(3)* %b, <4 x i32> addrspace(1)* %c, <2 x i8> addrspace(1)* %d, [4 x i8] addrspace(1)* %e, <2 x i64> addrspace(1)* %f) {
  %va = load <4 x i8>, <4 x i8>* %a
  %vb = load <4 x i8>, <4 x i8> addrspace(3)* %b
  %vc = load <4 x i32>, <4 x i32> addrspace(1)* %c
  %vd = load <2 x i8>, <2 x i8> addrspace(1)* %d, align 4
  %ve = load [4 x i8], [4 x i8] addrspace(1)* %e
  %vf = load <2 x i64>, <2 x i64> addrspace(1)* %f
  store <2 x i8> %vd, <2 x i8> addrspace(1)* %d, align 4
  ret void
}

!0 = !{!"load"}
