; Word loads and stores with the packing done by hand, or by the unpack
; and pack stand-ins, move the bytes the vector accesses moved: the same
; memory before and after, run on the host (but for the padding of a
; 3-element vector, which OpenCL counts as part of it).
; RUN: %zsk-opt %s --pass=VectorPckUnpckPass > %t.ll
; RUN: grep -c RawLoad %t.ll | FileCheck %s --check-prefix=WORDS
; RUN: grep -c "call.*@llvm.zsk.\(un\)\?pack" %t.ll | FileCheck %s --check-prefix=PACKS
; RUN: llvm-link %s %S/../Inputs/zsk-intrinsics.ll | lli > %t.before
; RUN: sed -e '/^target datalayout/d' -e 's/@llvm\.zsk\./@zsk.test./g' %t.ll > %t.run.ll
; RUN: llvm-link %t.run.ll %S/../Inputs/zsk-intrinsics.ll | lli > %t.after
; RUN: diff %t.before %t.after
; RUN: FileCheck %s < %t.after
; WORDS: {{[1-9][0-9]*}}
; PACKS: 5
; CHECK: sum {{-?[0-9]+}}

%pair = type { <4 x i8>, <2 x half> }

@fmt = private constant [8 x i8] c"sum %d\0A\00"
declare i32 @printf(i8*, ...)
declare <4 x float> @convert_float4_uchar4(<4 x i8>)
declare <4 x float> @convert_float4_char4(<4 x i8>)
declare <4 x i8> @convert_uchar4_rte(<4 x float>)

; Copies and reshuffles narrow vectors between two global buffers.
define void @work(i8 addrspace(1)* %src, i8 addrspace(1)* %dst) {
  %c4p = bitcast i8 addrspace(1)* %src to <4 x i8> addrspace(1)*
  %c4 = load <4 x i8>, <4 x i8> addrspace(1)* %c4p, align 4
  %s3a = getelementptr i8, i8 addrspace(1)* %src, i32 8
  %s3p = bitcast i8 addrspace(1)* %s3a to <3 x i16> addrspace(1)*
  %s3 = load <3 x i16>, <3 x i16> addrspace(1)* %s3p, align 8
  %h2a = getelementptr i8, i8 addrspace(1)* %src, i32 16
  %h2p = bitcast i8 addrspace(1)* %h2a to <2 x half> addrspace(1)*
  %h2 = load <2 x half>, <2 x half> addrspace(1)* %h2p, align 4
  %u8a = getelementptr i8, i8 addrspace(1)* %src, i32 20
  %u8p = bitcast i8 addrspace(1)* %u8a to <8 x i8> addrspace(1)*
  %u8 = load <8 x i8>, <8 x i8> addrspace(1)* %u8p, align 4
  %cva = getelementptr i8, i8 addrspace(1)* %src, i32 28
  %cvp = bitcast i8 addrspace(1)* %cva to <4 x i8> addrspace(1)*
  %cv = load <4 x i8>, <4 x i8> addrspace(1)* %cvp, align 4
  %fl = call <4 x float> @convert_float4_uchar4(<4 x i8> %cv)
  %csa = getelementptr i8, i8 addrspace(1)* %src, i32 32
  %csp = bitcast i8 addrspace(1)* %csa to <4 x i8> addrspace(1)*
  %cs = load <4 x i8>, <4 x i8> addrspace(1)* %csp, align 4
  %fs = call <4 x float> @convert_float4_char4(<4 x i8> %cs)
  %fsum = fadd <4 x float> %fl, %fs
  %fh = fmul <4 x float> %fsum, <float 0.5, float 0.5, float 0.5, float 0.5>
  %fa = fadd <4 x float> %fh, <float 64.0, float 64.0, float 64.0, float 64.0>
  %packed = call <4 x i8> @convert_uchar4_rte(<4 x float> %fa)

  %s3r = shufflevector <3 x i16> %s3, <3 x i16> undef, <3 x i32> <i32 2, i32 0, i32 1>
  %c4r = shufflevector <4 x i8> %c4, <4 x i8> %cv, <4 x i32> <i32 3, i32 5, i32 1, i32 7>
  %o0 = bitcast i8 addrspace(1)* %dst to <3 x i16> addrspace(1)*
  store <3 x i16> %s3r, <3 x i16> addrspace(1)* %o0, align 8
  %o1a = getelementptr i8, i8 addrspace(1)* %dst, i32 8
  %o1 = bitcast i8 addrspace(1)* %o1a to <8 x i8> addrspace(1)*
  store <8 x i8> %u8, <8 x i8> addrspace(1)* %o1, align 4
  %o2a = getelementptr i8, i8 addrspace(1)* %dst, i32 16
  %o2 = bitcast i8 addrspace(1)* %o2a to %pair addrspace(1)*
  %pr0 = insertvalue %pair undef, <4 x i8> %c4r, 0
  %pr = insertvalue %pair %pr0, <2 x half> %h2, 1
  store %pair %pr, %pair addrspace(1)* %o2, align 4
  %o3a = getelementptr i8, i8 addrspace(1)* %dst, i32 24
  %o3 = bitcast i8 addrspace(1)* %o3a to <4 x i8> addrspace(1)*
  store <4 x i8> %packed, <4 x i8> addrspace(1)* %o3, align 4
  ret void
}

define i32 @main() {
entry:
  %src = alloca [40 x i8], align 16
  %dst = alloca [32 x i8], align 16
  br label %fill
fill:
  %n = phi i32 [ 0, %entry ], [ %n1, %next ]
  %p = getelementptr [40 x i8], [40 x i8]* %src, i32 0, i32 %n
  %x0 = mul i32 %n, 37
  %x1 = add i32 %x0, 11
  %x = trunc i32 %x1 to i8
  store i8 %x, i8* %p
  %q = getelementptr [32 x i8], [32 x i8]* %dst, i32 0, i32 %n
  %cq = icmp ult i32 %n, 32
  br i1 %cq, label %clear, label %next
clear:
  store i8 -1, i8* %q
  br label %next
next:
  %n1 = add i32 %n, 1
  %c = icmp ult i32 %n1, 40
  br i1 %c, label %fill, label %run
run:
  %s0 = getelementptr [40 x i8], [40 x i8]* %src, i32 0, i32 0
  %d0 = getelementptr [32 x i8], [32 x i8]* %dst, i32 0, i32 0
  %s1 = addrspacecast i8* %s0 to i8 addrspace(1)*
  %d1 = addrspacecast i8* %d0 to i8 addrspace(1)*
  call void @work(i8 addrspace(1)* %s1, i8 addrspace(1)* %d1)
  br label %sum
sum:
  %i = phi i32 [ 0, %run ], [ %i1, %sum ]
  %acc = phi i32 [ 0, %run ], [ %acc1, %sum ]
  %dp = getelementptr [32 x i8], [32 x i8]* %dst, i32 0, i32 %i
  %b = load i8, i8* %dp
  ; bytes 6 and 7 are the padding of the short3, which a word store fills
  %lo = icmp uge i32 %i, 6
  %hi = icmp ule i32 %i, 7
  %pad = and i1 %lo, %hi
  %b1 = select i1 %pad, i8 0, i8 %b
  %w = zext i8 %b1 to i32
  %m = mul i32 %acc, 131
  %acc1 = add i32 %m, %w
  %i1 = add i32 %i, 1
  %cs = icmp ult i32 %i1, 32
  br i1 %cs, label %sum, label %done
done:
  %f = getelementptr [8 x i8], [8 x i8]* @fmt, i32 0, i32 0
  call i32 (i8*, ...) @printf(i8* %f, i32 %acc1)
  ret i32 0
}
