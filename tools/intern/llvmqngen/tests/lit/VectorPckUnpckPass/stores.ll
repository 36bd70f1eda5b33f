; RUN: %zsk-opt %s --pass=VectorPckUnpckPass | FileCheck %s
target triple = "zsk"

; Four 16-bit elements: two words of two, the second through "Offset".
; CHECK-LABEL: define void @short4(
; CHECK-NEXT: %UnPckPtr = bitcast <4 x i16> addrspace(1)* %p to i32 addrspace(1)*
; CHECK-NEXT: %PackExtract = extractelement <4 x i16> %v, i32 0, !zsk.test ![[MD:[0-9]+]]
; CHECK-NEXT: %PackZExt = zext i16 %PackExtract to i32, !zsk.test ![[MD]]
; CHECK-NEXT: %PackShr = shl i32 %PackZExt, 0, !zsk.test ![[MD]]
; CHECK-NEXT: %Pack = or i32 0, %PackShr, !zsk.test ![[MD]]
; CHECK-NEXT: %PackExtract1 = extractelement <4 x i16> %v, i32 1
; CHECK-NEXT: %PackZExt2 = zext i16 %PackExtract1 to i32
; CHECK-NEXT: %PackShr3 = shl i32 %PackZExt2, 16
; CHECK-NEXT: %Pack4 = or i32 %Pack, %PackShr3
; CHECK-NEXT: store i32 %Pack4, i32 addrspace(1)* %UnPckPtr, align 4, !zsk.test ![[MD]]
; CHECK-NEXT: %PackExtract5 = extractelement <4 x i16> %v, i32 2
; CHECK: %Offset = getelementptr i32, i32 addrspace(1)* %UnPckPtr, i32 1, !zsk.test ![[MD]]
; CHECK-NEXT: store i32 %Pack{{[0-9]+}}, i32 addrspace(1)* %Offset, align 4
; CHECK-NEXT: ret void
define void @short4(<4 x i16> addrspace(1)* %p, <4 x i16> %v) {
  store <4 x i16> %v, <4 x i16> addrspace(1)* %p, align 8, !zsk.test !0
  ret void
}

; Halves go in as their bits.
; CHECK-LABEL: define void @half2(
; CHECK: %ftoi = bitcast half %PackExtract to i16
; CHECK-NEXT: %PackZExt = zext i16 %ftoi to i32
; CHECK: store volatile i32
define void @half2(<2 x half> addrspace(1)* %p, <2 x half> %v) {
  store volatile <2 x half> %v, <2 x half> addrspace(1)* %p
  ret void
}

; A rounded unsigned conversion from float, stored and nothing else: one
; pack of the float vector, stored with the store's own alignment; with
; more words, each word stored by itself.
declare <4 x i8> @convert_uchar4_rte(<4 x float>)
declare <8 x i16> @convert_short8_rte(<8 x float>)
; CHECK-LABEL: define void @packed(
; CHECK-NEXT: %[[P1:VectorPck[0-9]*]] = call i32 @llvm.zsk.pack_u.i32.v4f32(<4 x float> %f, i32 8)
; CHECK-NEXT: %c = call <4 x i8> @convert_uchar4_rte(<4 x float> %f)
; CHECK-NEXT: %[[U1:UnPckPtr[0-9]*]] = bitcast <4 x i8> addrspace(1)* %p to i32 addrspace(1)*
; CHECK-NEXT: store i32 %[[P1]], i32 addrspace(1)* %[[U1]], align 16
; CHECK-NEXT: %[[P2:VectorPck[0-9]*]] = call <4 x i32> @llvm.zsk.pack_s.v4i32.v8f32(<8 x float> %g, i32 16)
; CHECK-NEXT: %d = call <8 x i16> @convert_short8_rte(<8 x float> %g)
; CHECK-NEXT: %[[U2:UnPckPtr[0-9]*]] = bitcast <8 x i16> addrspace(1)* %q to i32 addrspace(1)*
; CHECK-NEXT: %[[E0:PackExtract[0-9]*]] = extractelement <4 x i32> %[[P2]], i32 0
; CHECK-NEXT: store i32 %[[E0]], i32 addrspace(1)* %[[U2]], align 4
; CHECK-NEXT: %[[E1:PackExtract[0-9]*]] = extractelement <4 x i32> %[[P2]], i32 1
; CHECK-NEXT: %[[O1:Offset[0-9]*]] = getelementptr i32, i32 addrspace(1)* %[[U2]], i32 1
; CHECK-NEXT: store i32 %[[E1]], i32 addrspace(1)* %[[O1]], align 4
; CHECK: extractelement <4 x i32> %[[P2]], i32 3
; CHECK: ret void
define void @packed(<4 x i8> addrspace(1)* %p, <4 x float> %f, <8 x i16> addrspace(1)* %q, <8 x float> %g) {
  %c = call <4 x i8> @convert_uchar4_rte(<4 x float> %f)
  store <4 x i8> %c, <4 x i8> addrspace(1)* %p, align 16
  %d = call <8 x i16> @convert_short8_rte(<8 x float> %g)
  store <8 x i16> %d, <8 x i16> addrspace(1)* %q, align 16
  ret void
}

; The conversion has a second use: the plain form.
; CHECK-LABEL: define <4 x i8> @used_twice(
; CHECK-NOT: VectorPck
; CHECK: %Pack
define <4 x i8> @used_twice(<4 x i8> addrspace(1)* %p, <4 x float> %f) {
  %c = call <4 x i8> @convert_uchar4_rte(<4 x float> %f)
  store <4 x i8> %c, <4 x i8> addrspace(1)* %p
  ret <4 x i8> %c
}

; A structure of an integer and a structure of two floats: three member
; stores after two rounds.
%inner = type { float, float }
%outer = type { i32, %inner }
; CHECK-LABEL: define void @structs(
; CHECK: %ExpandStPtr = getelementptr %outer, %outer* %p, i32 0, i32 0
; CHECK-NEXT: %ExpandStData = extractvalue %outer %s, 0
; CHECK-NEXT: store i32 %ExpandStData, i32* %ExpandStPtr, align 8
; CHECK: store float %{{.*}}, float* %{{.*}}, align 4
; CHECK: store float %{{.*}}, float* %{{.*}}, align 4
; CHECK-NOT: store %
; CHECK: ret void
define void @structs(%outer* %p, %outer %s) {
  store %outer %s, %outer* %p, align 8
  ret void
}

; A struct member that is a narrow vector in global memory is packed.
%pair = type { <4 x i8>, i32 }
; CHECK-LABEL: define void @member(
; CHECK: %ExpandStData = extractvalue %pair %s, 0
; CHECK: %PackShr{{[0-9]*}} = shl i32 %PackZExt{{[0-9]*}}, 24
; CHECK-NEXT: %[[W:Pack[0-9]*]] = or
; CHECK-NEXT: store i32 %[[W]], i32 addrspace(1)* %UnPckPtr, align 4
; CHECK: %ExpandStData2 = extractvalue %pair %s, 1
; CHECK-NEXT: store i32 %ExpandStData2, i32 addrspace(1)*
define void @member(%pair addrspace(1)* %p, %pair %s) {
  store %pair %s, %pair addrspace(1)* %p
  ret void
}

!0 = !{!"store"}
