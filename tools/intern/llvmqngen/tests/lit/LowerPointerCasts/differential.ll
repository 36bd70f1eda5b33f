; Narrow reads of wide words, the demoted array and the spilled local
; buffer give the bytes the casts gave: the same output before and after,
; run on the host with stand-ins for the intrinsics (work-group 0).
; RUN: %zsk-opt %s --pass=LowerPointerCasts > %t.ll
; RUN: grep -c "LocalMemSpill =" %t.ll | FileCheck %s --check-prefix=SPILL
; RUN: grep -c "_rep = alloca" %t.ll | FileCheck %s --check-prefix=REP
; RUN: lli %s > %t.before
; RUN: sed -e '/^target datalayout/d' -e 's/@llvm\.zsk\./@zsk.test./g' %t.ll > %t.run.ll
; RUN: llvm-link %t.run.ll %S/../Inputs/zsk-intrinsics.ll | lli > %t.after
; RUN: diff %t.before %t.after
; RUN: FileCheck %s < %t.after
; SPILL: 1
; REP: 1
; CHECK: out {{-?[0-9]+}} {{-?[0-9]+}} {{-?[0-9]+}} {{-?[0-9]+}}

@fmt = private constant [17 x i8] c"out %d %d %d %d\0A\00"
declare i32 @printf(i8*, ...)

define i32 @mix(i32 %acc, i32 %v) {
  %m = mul i32 %acc, 31
  %r = add i32 %m, %v
  ret i32 %r
}

; Private words read as bytes, as char4 and short2 vectors, as halves.
define void @private_reads(i32 addrspace(1)* %out, i32 %i) {
entry:
  %a = alloca [4 x i32], align 4
  %f = alloca [2 x float], align 4
  %v = alloca [1 x <4 x i32>], align 16
  br label %fill
fill:
  %n = phi i32 [ 0, %entry ], [ %n1, %fill ]
  %p = getelementptr [4 x i32], [4 x i32]* %a, i32 0, i32 %n
  %x0 = mul i32 %n, 16843009
  %x = add i32 %x0, %i
  %x1 = mul i32 %x, 2654435761
  store i32 %x1, i32* %p
  %n1 = add i32 %n, 1
  %c = icmp ult i32 %n1, 4
  br i1 %c, label %fill, label %read
read:
  %fp = getelementptr [2 x float], [2 x float]* %f, i32 0, i32 1
  %fi = sitofp i32 %i to float
  %fv = fadd float %fi, 0.375
  store float %fv, float* %fp
  %vp = getelementptr inbounds [1 x <4 x i32>], [1 x <4 x i32>]* %v, i32 0, i32 0, i32 2
  store i32 %i, i32* %vp
  %b = bitcast [4 x i32]* %a to i8*
  %b0 = load i8, i8* %b
  %b5p = getelementptr i8, i8* %b, i32 5
  %b5 = load i8, i8* %b5p
  %b10p = getelementptr i8, i8* %b, i32 10
  %b10 = load i8, i8* %b10p
  %b15p = getelementptr i8, i8* %b, i32 15
  %b15 = load i8, i8* %b15p
  %c4p = bitcast [4 x i32]* %a to <4 x i8>*
  %c4 = load <4 x i8>, <4 x i8>* %c4p
  %s2p = bitcast [4 x i32]* %a to <4 x i16>*
  %s2 = load <4 x i16>, <4 x i16>* %s2p
  %h = bitcast [2 x float]* %f to half*
  %h3p = getelementptr half, half* %h, i32 3
  %h3 = load half, half* %h3p
  %r0 = zext i8 %b0 to i32
  %r5 = zext i8 %b5 to i32
  %r10 = zext i8 %b10 to i32
  %r15 = zext i8 %b15 to i32
  %rc = bitcast <4 x i8> %c4 to i32
  %rs = bitcast <4 x i16> %s2 to i64
  %rs1 = trunc i64 %rs to i32
  %rs2 = lshr i64 %rs, 32
  %rs3 = trunc i64 %rs2 to i32
  %rh = bitcast half %h3 to i16
  %rh1 = zext i16 %rh to i32
  %vg = getelementptr inbounds [1 x <4 x i32>], [1 x <4 x i32>]* %v, i32 0, i32 0, i32 2
  %vv = load i32, i32* %vg
  %m0 = call i32 @mix(i32 %r0, i32 %r5)
  %m1 = call i32 @mix(i32 %m0, i32 %r10)
  %m2 = call i32 @mix(i32 %m1, i32 %r15)
  %m3 = call i32 @mix(i32 %m2, i32 %rc)
  %m4 = call i32 @mix(i32 %m3, i32 %rs1)
  %m5 = call i32 @mix(i32 %m4, i32 %rs3)
  %m6 = call i32 @mix(i32 %m5, i32 %rh1)
  %m7 = call i32 @mix(i32 %m6, i32 %vv)
  store i32 %m7, i32 addrspace(1)* %out
  ret void
}

; A local buffer read as bytes at i * 4 + c, and at i (which spills it).
define void @local_reads(i32 addrspace(3)* %buf, i32 addrspace(1)* %out, i32 %i) {
  %b = bitcast i32 addrspace(3)* %buf to i8 addrspace(3)*
  %m = mul i32 %i, 4
  %o1 = add i32 %m, 1
  %p1 = getelementptr i8, i8 addrspace(3)* %b, i32 %o1
  %x1 = load i8, i8 addrspace(3)* %p1
  %o3 = add i32 %m, 7
  %p3 = getelementptr i8, i8 addrspace(3)* %b, i32 %o3
  %x3 = load i8, i8 addrspace(3)* %p3
  %pi = getelementptr i8, i8 addrspace(3)* %b, i32 %i
  %xi = load i8, i8 addrspace(3)* %pi
  %w = getelementptr i32, i32 addrspace(3)* %buf, i32 %i
  %wv = load i32, i32 addrspace(3)* %w
  %y1 = zext i8 %x1 to i32
  %y3 = zext i8 %x3 to i32
  %yi = zext i8 %xi to i32
  %r0 = call i32 @mix(i32 %y1, i32 %y3)
  %r1 = call i32 @mix(i32 %r0, i32 %yi)
  %r2 = call i32 @mix(i32 %r1, i32 %wv)
  store i32 %r2, i32 addrspace(1)* %out
  ret void
}

define i32 @main() {
entry:
  %lds = alloca [8 x i32], align 4
  %res = alloca [4 x i32], align 4
  br label %fill
fill:
  %n = phi i32 [ 0, %entry ], [ %n1, %fill ]
  %p = getelementptr [8 x i32], [8 x i32]* %lds, i32 0, i32 %n
  %x = mul i32 %n, 2246822519
  store i32 %x, i32* %p
  %n1 = add i32 %n, 1
  %c = icmp ult i32 %n1, 8
  br i1 %c, label %fill, label %run
run:
  %l0 = getelementptr [8 x i32], [8 x i32]* %lds, i32 0, i32 0
  %l = addrspacecast i32* %l0 to i32 addrspace(3)*
  %o0 = getelementptr [4 x i32], [4 x i32]* %res, i32 0, i32 0
  %o1 = getelementptr [4 x i32], [4 x i32]* %res, i32 0, i32 1
  %o2 = getelementptr [4 x i32], [4 x i32]* %res, i32 0, i32 2
  %o3 = getelementptr [4 x i32], [4 x i32]* %res, i32 0, i32 3
  %g0 = addrspacecast i32* %o0 to i32 addrspace(1)*
  %g1 = addrspacecast i32* %o1 to i32 addrspace(1)*
  %g2 = addrspacecast i32* %o2 to i32 addrspace(1)*
  %g3 = addrspacecast i32* %o3 to i32 addrspace(1)*
  call void @private_reads(i32 addrspace(1)* %g0, i32 3)
  call void @private_reads(i32 addrspace(1)* %g1, i32 -77)
  call void @local_reads(i32 addrspace(3)* %l, i32 addrspace(1)* %g2, i32 1)
  call void @local_reads(i32 addrspace(3)* %l, i32 addrspace(1)* %g3, i32 5)
  %v0 = load i32, i32* %o0
  %v1 = load i32, i32* %o1
  %v2 = load i32, i32* %o2
  %v3 = load i32, i32* %o3
  %f = getelementptr [17 x i8], [17 x i8]* @fmt, i32 0, i32 0
  call i32 (i8*, ...) @printf(i8* %f, i32 %v0, i32 %v1, i32 %v2, i32 %v3)
  ret i32 0
}

!opencl.kernels = !{!0, !1}
!0 = !{void (i32 addrspace(1)*, i32)* @private_reads}
!1 = !{void (i32 addrspace(3)*, i32 addrspace(1)*, i32)* @local_reads}
