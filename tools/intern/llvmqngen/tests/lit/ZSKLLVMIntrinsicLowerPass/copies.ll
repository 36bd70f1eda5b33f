; RUN: %zsk-opt %s --pass=ZSKLLVMIntrinsicLowerPass | FileCheck %s
target triple = "zsk"

declare void @llvm.memcpy.p0i8.p0i8.i32(i8* nocapture writeonly, i8* nocapture readonly, i32, i1 immarg)
declare void @llvm.memset.p0i8.i32(i8* nocapture writeonly, i8, i32, i1 immarg)
declare void @llvm.memmove.p0i8.p0i8.i32(i8* nocapture writeonly, i8* nocapture readonly, i32, i1 immarg)
declare void @llvm.lifetime.start.p0i8(i64 immarg, i8* nocapture)
declare void @llvm.lifetime.end.p0i8(i64 immarg, i8* nocapture)
declare i8* @llvm.stacksave()
declare void @llvm.stackrestore(i8*)

; Both sides casts of the same vector type: one load, one store of the whole
; vector, the byte casts gone with the call.
; CHECK-LABEL: define void @same_vector(
; CHECK-NEXT: %Offset = getelementptr <4 x float>, <4 x float>* %s, i32 0, !zsk.test ![[MD:[0-9]+]]
; CHECK-NEXT: %Offset1 = getelementptr <4 x float>, <4 x float>* %d, i32 0, !zsk.test ![[MD]]
; CHECK-NEXT: %CpyLoad = load <4 x float>, <4 x float>* %Offset, align 16, !zsk.test ![[MD]]
; CHECK-NEXT: store <4 x float> %CpyLoad, <4 x float>* %Offset1, align 16, !zsk.test ![[MD]]
; CHECK-NEXT: ret void
define void @same_vector(<4 x float>* %d, <4 x float>* %s) {
  %db = bitcast <4 x float>* %d to i8*
  %sb = bitcast <4 x float>* %s to i8*
  call void @llvm.memcpy.p0i8.p0i8.i32(i8* align 16 %db, i8* align 16 %sb, i32 16, i1 false), !zsk.test !0
  ret void
}

; Same primitive type: element by element in floats; alignment of each
; element is what its offset allows.
; CHECK-LABEL: define void @array_to_vector(
; CHECK-NEXT: [[S:%[0-9]+]] = bitcast [3 x float]* %s to float*
; CHECK-NEXT: [[D:%[0-9]+]] = bitcast <3 x float>* %d to float*
; CHECK-NEXT: %Offset = getelementptr float, float* [[S]], i32 0
; CHECK-NEXT: %Offset1 = getelementptr float, float* [[D]], i32 0
; CHECK-NEXT: %CpyLoad = load float, float* %Offset, align 16
; CHECK-NEXT: store float %CpyLoad, float* %Offset1, align 16
; CHECK-NEXT: %Offset2 = getelementptr float, float* [[S]], i32 1
; CHECK-NEXT: %Offset3 = getelementptr float, float* [[D]], i32 1
; CHECK-NEXT: %CpyLoad4 = load float, float* %Offset2, align 4
; CHECK-NEXT: store float %CpyLoad4, float* %Offset3, align 4
; CHECK-NEXT: %Offset5 = getelementptr float, float* [[S]], i32 2
; CHECK-NEXT: %Offset6 = getelementptr float, float* [[D]], i32 2
; CHECK-NEXT: %CpyLoad7 = load float, float* %Offset5, align 8
; CHECK-NEXT: store float %CpyLoad7, float* %Offset6, align 8
; CHECK-NEXT: ret void
define void @array_to_vector(<3 x float>* %d, [3 x float]* %s) {
  %db = bitcast <3 x float>* %d to i8*
  %sb = bitcast [3 x float]* %s to i8*
  call void @llvm.memcpy.p0i8.p0i8.i32(i8* align 16 %db, i8* align 16 %sb, i32 12, i1 false)
  ret void
}

; Vector into an array of the same primitive type: four floats.
; CHECK-LABEL: define void @vector_to_array(
; CHECK-COUNT-4: load float
; CHECK-NOT: load
; CHECK: ret void
define void @vector_to_array([4 x float]* %d, <4 x float>* %s) {
  %db = bitcast [4 x float]* %d to i8*
  %sb = bitcast <4 x float>* %s to i8*
  call void @llvm.memcpy.p0i8.p0i8.i32(i8* align 4 %db, i8* align 4 %sb, i32 16, i1 false)
  ret void
}

; Primitive types of different sizes: a byte copy, volatile as the call.
; CHECK-LABEL: define void @short_to_int(
; CHECK-COUNT-8: load volatile i8
; CHECK-NOT: load
; CHECK: ret void
define void @short_to_int(<2 x i32>* %d, [4 x i16]* %s) {
  %db = bitcast <2 x i32>* %d to i8*
  %sb = bitcast [4 x i16]* %s to i8*
  call void @llvm.memcpy.p0i8.p0i8.i32(i8* %db, i8* %sb, i32 8, i1 true)
  ret void
}

; Different primitive types of one size: one float-vector element, the
; destination seen through a pointer to the float vector.
; CHECK-LABEL: define void @float_to_int(
; CHECK-NEXT: [[P:%[0-9]+]] = bitcast <4 x i32>* %d to float*
; CHECK-NEXT: [[V:%[0-9]+]] = bitcast float* [[P]] to <4 x float>*
; CHECK-NEXT: %Offset = getelementptr <4 x float>, <4 x float>* %s, i32 0
; CHECK-NEXT: %Offset1 = getelementptr <4 x float>, <4 x float>* [[V]], i32 0
; CHECK-NEXT: %CpyLoad = load <4 x float>, <4 x float>* %Offset
; CHECK-NEXT: store <4 x float> %CpyLoad, <4 x float>* %Offset1
; CHECK-NEXT: ret void
define void @float_to_int(<4 x i32>* %d, <4 x float>* %s) {
  %db = bitcast <4 x i32>* %d to i8*
  %sb = bitcast <4 x float>* %s to i8*
  call void @llvm.memcpy.p0i8.p0i8.i32(i8* align 16 %db, i8* align 16 %sb, i32 16, i1 false)
  ret void
}

; Structures copy member by member (the writer moves no whole structure
; into global memory); a structure destination under another type falls
; back to bytes rather than asking for its primitive type.
%struct.S = type { i32, float, <2 x i16> }
; CHECK-LABEL: define void @structs(
; CHECK: %Offset = getelementptr %struct.S, %struct.S* %s, i32 0, i32 0
; CHECK-NEXT: %Offset1 = getelementptr %struct.S, %struct.S* %d, i32 0, i32 0
; CHECK-NEXT: %CpyLoad = load i32, i32* %Offset, align 4
; CHECK-NEXT: store i32 %CpyLoad, i32* %Offset1, align 4
; CHECK: load float, float* %Offset2
; CHECK: load <2 x i16>, <2 x i16>* %Offset5
; CHECK-COUNT-12: load i8
; CHECK-NOT: load
; CHECK: ret void
define void @structs(%struct.S* %d, %struct.S* %s, [3 x float]* %f) {
  %db = bitcast %struct.S* %d to i8*
  %sb = bitcast %struct.S* %s to i8*
  call void @llvm.memcpy.p0i8.p0i8.i32(i8* align 4 %db, i8* align 4 %sb, i32 12, i1 false)
  %fb = bitcast [3 x float]* %f to i8*
  call void @llvm.memcpy.p0i8.p0i8.i32(i8* align 4 %db, i8* align 4 %fb, i32 12, i1 false)
  ret void
}

; A source that is no cast: always bytes.
; CHECK-LABEL: define void @plain_source(
; CHECK-NEXT: %db = bitcast i32* %d to i8*
; CHECK-NEXT: %Offset = getelementptr i8, i8* %s, i32 0
; CHECK-NEXT: %Offset1 = getelementptr i8, i8* %db, i32 0
; CHECK-NEXT: %CpyLoad = load i8, i8* %Offset, align 1
; CHECK: %CpyLoad{{[0-9]+}} = load i8
; CHECK-NOT: load
; CHECK: ret void
define void @plain_source(i32* %d, i8* %s) {
  %db = bitcast i32* %d to i8*
  call void @llvm.memcpy.p0i8.p0i8.i32(i8* %db, i8* %s, i32 2, i1 false)
  ret void
}

; A cast constant expression counts as a cast; an element-pointer
; expression does not (its first operand is not the address copied).
@g = internal global [4 x float] zeroinitializer
@b = internal global [12 x i8] zeroinitializer
; CHECK-LABEL: define void @constant_exprs(
; CHECK-NEXT: %Offset = getelementptr [4 x float], [4 x float]* @g, i32 0, i32 0
; CHECK-NEXT: %Offset1 = getelementptr [4 x float], [4 x float]* %d, i32 0, i32 0
; CHECK-NEXT: %CpyLoad = load float, float* %Offset
; CHECK-COUNT-3: load float
; CHECK: %Offset{{[0-9]+}} = getelementptr i8, i8* getelementptr inbounds ([12 x i8], [12 x i8]* @b, i32 0, i32 4), i32 0
; CHECK-COUNT-8: load i8
; CHECK-NOT: load
; CHECK: ret void
define void @constant_exprs([4 x float]* %d, [12 x i8]* %e) {
  %db = bitcast [4 x float]* %d to i8*
  call void @llvm.memcpy.p0i8.p0i8.i32(i8* align 4 %db, i8* align 4 bitcast ([4 x float]* @g to i8*), i32 16, i1 false)
  %eb = bitcast [12 x i8]* %e to i8*
  call void @llvm.memcpy.p0i8.p0i8.i32(i8* %eb, i8* getelementptr inbounds ([12 x i8], [12 x i8]* @b, i32 0, i32 4), i32 8, i1 false)
  ret void
}

; memset: bytes of the value, alignment and volatility of the call.
; CHECK-LABEL: define void @fill(
; CHECK-NEXT: %db = bitcast <2 x i32>* %d to i8*
; CHECK-NEXT: %Offset = getelementptr i8, i8* %db, i32 0
; CHECK-NEXT: store volatile i8 %v, i8* %Offset, align 8
; CHECK-NEXT: %Offset1 = getelementptr i8, i8* %db, i32 1
; CHECK-NEXT: store volatile i8 %v, i8* %Offset1, align 1
; CHECK-COUNT-6: store volatile i8 %v
; CHECK-NEXT: ret void
define void @fill(<2 x i32>* %d, i8 %v) {
  %db = bitcast <2 x i32>* %d to i8*
  call void @llvm.memset.p0i8.i32(i8* align 8 %db, i8 %v, i32 8, i1 true)
  ret void
}

; Length 0: the call and its casts go, nothing is written.
; CHECK-LABEL: define void @empty(
; CHECK-NEXT: ret void
define void @empty(<4 x float>* %d, <4 x float>* %s) {
  %db = bitcast <4 x float>* %d to i8*
  %sb = bitcast <4 x float>* %s to i8*
  call void @llvm.memcpy.p0i8.p0i8.i32(i8* %db, i8* %sb, i32 0, i1 false)
  call void @llvm.memset.p0i8.i32(i8* %db, i8 0, i32 0, i1 false)
  ret void
}

; Markers go with the cast and the alloca that only they used; an alloca
; used elsewhere stays. memmove is a copy whose loads all come first.
; CHECK-LABEL: define void @markers(
; CHECK-NEXT: %kept = alloca i32
; CHECK-NEXT: store i32 1, i32* %kept
; CHECK-NEXT: %Offset = getelementptr i32, i32* %kept, i32 0
; CHECK-NEXT: %Offset1 = getelementptr i32, i32* %kept, i32 0
; CHECK-NEXT: %CpyLoad = load i32, i32* %Offset
; CHECK-NEXT: store i32 %CpyLoad, i32* %Offset1
; CHECK-NEXT: ret void
define void @markers() {
  %a = alloca [4 x i32]
  %kept = alloca i32
  %ab = bitcast [4 x i32]* %a to i8*
  call void @llvm.lifetime.start.p0i8(i64 16, i8* %ab)
  call void @llvm.lifetime.end.p0i8(i64 16, i8* %ab)
  store i32 1, i32* %kept
  %kb = bitcast i32* %kept to i8*
  call void @llvm.lifetime.start.p0i8(i64 4, i8* %kb)
  call void @llvm.memmove.p0i8.p0i8.i32(i8* %kb, i8* %kb, i32 4, i1 false)
  ret void
}

; A stack save used by the restore: the restore goes first, then the save.
; CHECK-LABEL: define void @stack(
; CHECK-NEXT: ret void
define void @stack() {
  %s = call i8* @llvm.stacksave()
  call void @llvm.stackrestore(i8* %s)
  ret void
}

; An operand with effects of its own is not removed with the marker.
declare i8* @make()
; CHECK-LABEL: define void @effects(
; CHECK-NEXT: %p = call i8* @make()
; CHECK-NEXT: ret void
define void @effects() {
  %p = call i8* @make()
  call void @llvm.lifetime.end.p0i8(i64 4, i8* %p)
  ret void
}

!0 = !{!"copy"}

; An overlapping move between elements of one array: every load before the
; first store.
; CHECK-LABEL: define void @overlap(
; CHECK-COUNT-3: %CpyLoad{{[0-9]*}} = load i32
; CHECK-NOT: load
; CHECK-COUNT-3: store i32 %CpyLoad
; CHECK: ret void
define void @overlap([4 x i32]* %a) {
  %s = getelementptr [4 x i32], [4 x i32]* %a, i32 0, i32 0
  %d = getelementptr [4 x i32], [4 x i32]* %a, i32 0, i32 1
  %sb = bitcast i32* %s to i8*
  %db = bitcast i32* %d to i8*
  call void @llvm.memmove.p0i8.p0i8.i32(i8* align 4 %db, i8* align 4 %sb, i32 12, i1 false)
  ret void
}
