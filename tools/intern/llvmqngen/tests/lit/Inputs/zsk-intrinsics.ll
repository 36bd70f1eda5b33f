; Host stand-ins for the GPU intrinsics, for the differential cases: a case
; renames its calls of @llvm.zsk.* to @zsk.test.* and links this file in
; before it runs the IR with lli. Only the overloads the cases use are here.

define i32 @zsk.test.max_s.i32(i32 %a, i32 %b) {
  %c = icmp sgt i32 %a, %b
  %r = select i1 %c, i32 %a, i32 %b
  ret i32 %r
}
define i32 @zsk.test.min_s.i32(i32 %a, i32 %b) {
  %c = icmp slt i32 %a, %b
  %r = select i1 %c, i32 %a, i32 %b
  ret i32 %r
}
define i32 @zsk.test.max_u.i32(i32 %a, i32 %b) {
  %c = icmp ugt i32 %a, %b
  %r = select i1 %c, i32 %a, i32 %b
  ret i32 %r
}
define i32 @zsk.test.min_u.i32(i32 %a, i32 %b) {
  %c = icmp ult i32 %a, %b
  %r = select i1 %c, i32 %a, i32 %b
  ret i32 %r
}
define <4 x i16> @zsk.test.max_s.v4i16(<4 x i16> %a, <4 x i16> %b) {
  %c = icmp sgt <4 x i16> %a, %b
  %r = select <4 x i1> %c, <4 x i16> %a, <4 x i16> %b
  ret <4 x i16> %r
}
define <4 x i16> @zsk.test.min_u.v4i16(<4 x i16> %a, <4 x i16> %b) {
  %c = icmp ult <4 x i16> %a, %b
  %r = select <4 x i1> %c, <4 x i16> %a, <4 x i16> %b
  ret <4 x i16> %r
}

; Work-group 0 of a 1 x 1 x 1 grid.
define i32 @zsk.test.get_group_id(i32 %d) {
  ret i32 0
}
define i32 @zsk.test.get_local_size(i32 %d) {
  ret i32 1
}

; A pointer moved into another address space, plus a byte offset.
define i32 addrspace(1)* @zsk.test.pointer_offset.p1i32.p3i32(i32 addrspace(3)* %p, i32 %o) {
  %b = bitcast i32 addrspace(3)* %p to i8 addrspace(3)*
  %q = getelementptr i8, i8 addrspace(3)* %b, i32 %o
  %c = addrspacecast i8 addrspace(3)* %q to i32 addrspace(1)*
  ret i32 addrspace(1)* %c
}

; Unpacking: the fields of a word, as floats.
define <4 x float> @zsk.test.unpack_u.v4f32.i32(i32 %w, i32 %width) {
  %v = bitcast i32 %w to <4 x i8>
  %f = uitofp <4 x i8> %v to <4 x float>
  ret <4 x float> %f
}
define <4 x float> @zsk.test.unpack_s.v4f32.i32(i32 %w, i32 %width) {
  %v = bitcast i32 %w to <4 x i8>
  %f = sitofp <4 x i8> %v to <4 x float>
  ret <4 x float> %f
}

; Packing: floats rounded to nearest even into fields of the width.
declare <4 x float> @llvm.rint.v4f32(<4 x float>)
define <4 x i32> @zsk.test.pack_u.v4i32.v4f32(<4 x float> %f, i32 %width) {
  %r = call <4 x float> @llvm.rint.v4f32(<4 x float> %f)
  %i = fptoui <4 x float> %r to <4 x i32>
  ret <4 x i32> %i
}
define <4 x i32> @zsk.test.pack_s.v4i32.v4f32(<4 x float> %f, i32 %width) {
  %r = call <4 x float> @llvm.rint.v4f32(<4 x float> %f)
  %i = fptosi <4 x float> %r to <4 x i32>
  ret <4 x i32> %i
}
define i32 @zsk.test.pack_u.i32.v4f32(<4 x float> %f, i32 %width) {
  %r = call <4 x float> @llvm.rint.v4f32(<4 x float> %f)
  %i = fptoui <4 x float> %r to <4 x i8>
  %w = bitcast <4 x i8> %i to i32
  ret i32 %w
}

; The OpenCL conversions the cases call, as declarations the pass can see.
define <4 x float> @convert_float4_uchar4(<4 x i8> %v) {
  %f = uitofp <4 x i8> %v to <4 x float>
  ret <4 x float> %f
}
define <4 x float> @convert_float4_char4(<4 x i8> %v) {
  %f = sitofp <4 x i8> %v to <4 x float>
  ret <4 x float> %f
}
define <4 x i8> @convert_uchar4_rte(<4 x float> %f) {
  %r = call <4 x float> @llvm.rint.v4f32(<4 x float> %f)
  %i = fptoui <4 x float> %r to <4 x i8>
  ret <4 x i8> %i
}

; Bursts: n words from word offset o of the base, into or out of a vector.
define <16 x float> @zsk.test.burst_load.v16f32.p2f32(float addrspace(2)* %p, i32 %n, i32 %o) {
entry:
  br label %loop
loop:
  %i = phi i32 [ 0, %entry ], [ %i1, %loop ]
  %v = phi <16 x float> [ zeroinitializer, %entry ], [ %v1, %loop ]
  %k = add i32 %o, %i
  %a = getelementptr float, float addrspace(2)* %p, i32 %k
  %x = load float, float addrspace(2)* %a
  %v1 = insertelement <16 x float> %v, float %x, i32 %i
  %i1 = add i32 %i, 1
  %c = icmp ult i32 %i1, %n
  br i1 %c, label %loop, label %done
done:
  ret <16 x float> %v1
}
define <16 x float> @zsk.test.burst_load.v16f32.p1f32(float addrspace(1)* %p, i32 %n, i32 %o) {
  %q = addrspacecast float addrspace(1)* %p to float addrspace(2)*
  %v = call <16 x float> @zsk.test.burst_load.v16f32.p2f32(float addrspace(2)* %q, i32 %n, i32 %o)
  ret <16 x float> %v
}
define <16 x i32> @zsk.test.burst_load.v16i32.p1v16i32(<16 x i32> addrspace(1)* %p, i32 %n, i32 %o) {
  %q = bitcast <16 x i32> addrspace(1)* %p to float addrspace(1)*
  %v = call <16 x float> @zsk.test.burst_load.v16f32.p1f32(float addrspace(1)* %q, i32 %n, i32 %o)
  %w = bitcast <16 x float> %v to <16 x i32>
  ret <16 x i32> %w
}
define void @zsk.test.burst_store.p1i32.v16i32(i32 addrspace(1)* %p, i32 %n, i32 %o, <16 x i32> %v) {
entry:
  br label %loop
loop:
  %i = phi i32 [ 0, %entry ], [ %i1, %loop ]
  %k = add i32 %o, %i
  %a = getelementptr i32, i32 addrspace(1)* %p, i32 %k
  %x = extractelement <16 x i32> %v, i32 %i
  store i32 %x, i32 addrspace(1)* %a
  %i1 = add i32 %i, 1
  %c = icmp ult i32 %i1, %n
  br i1 %c, label %loop, label %done
done:
  ret void
}

; A view of local memory, read where it is used; here, where it is made.
define i32 @zsk.test.load_alias.i32.p3i32(i32 addrspace(3)* %p) {
  %x = load i32, i32 addrspace(3)* %p
  ret i32 %x
}

define float addrspace(2)* @zsk.test.pointer_offset.p2f32.p1f32(float addrspace(1)* %p, i32 %o) {
  %b = bitcast float addrspace(1)* %p to i8 addrspace(1)*
  %q = getelementptr i8, i8 addrspace(1)* %b, i32 %o
  %c = addrspacecast i8 addrspace(1)* %q to float addrspace(2)*
  ret float addrspace(2)* %c
}
