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
