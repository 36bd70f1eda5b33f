; Unrolled copies and fills keep the bytes: the same checksums before and
; after, run on the host.
; RUN: %zsk-opt %s --pass=ZSKLLVMIntrinsicLowerPass > %t.ll
; RUN: not grep -E "call.*@llvm\.mem(cpy|set)" %t.ll
; RUN: lli %s > %t.before
; RUN: sed '/^target datalayout/d' %t.ll | lli > %t.after
; RUN: diff %t.before %t.after
; RUN: FileCheck %s < %t.after
; CHECK: sums {{-?[0-9]+}} {{-?[0-9]+}}

%struct.S = type { i32, float, <2 x i16> }

@fmt = private constant [13 x i8] c"sums %d %d\0A\00\00"

declare void @llvm.memcpy.p0i8.p0i8.i32(i8* nocapture writeonly, i8* nocapture readonly, i32, i1 immarg)
declare void @llvm.memset.p0i8.i32(i8* nocapture writeonly, i8, i32, i1 immarg)
declare i32 @printf(i8*, ...)

; Sum of the 64 bytes behind a pointer, position-weighted.
define i32 @bytes(i8* %p) {
entry:
  br label %loop
loop:
  %i = phi i32 [ 0, %entry ], [ %i1, %loop ]
  %acc = phi i32 [ 0, %entry ], [ %acc1, %loop ]
  %a = getelementptr i8, i8* %p, i32 %i
  %b = load i8, i8* %a
  %w = zext i8 %b to i32
  %m = mul i32 %acc, 31
  %acc1 = add i32 %m, %w
  %i1 = add i32 %i, 1
  %c = icmp ult i32 %i1, 64
  br i1 %c, label %loop, label %done
done:
  ret i32 %acc1
}

; Fills 64 bytes with a pattern that depends on the seed.
define void @pattern(i8* %p, i32 %seed) {
entry:
  br label %loop
loop:
  %i = phi i32 [ 0, %entry ], [ %i1, %loop ]
  %a = getelementptr i8, i8* %p, i32 %i
  %x = mul i32 %i, %seed
  %y = add i32 %x, 7
  %b = trunc i32 %y to i8
  store i8 %b, i8* %a
  %i1 = add i32 %i, 1
  %c = icmp ult i32 %i1, 64
  br i1 %c, label %loop, label %done
done:
  ret void
}

define i32 @copies(i32 %seed) {
  %src = alloca [16 x i32], align 16
  %dst = alloca [16 x i32], align 16
  %sb = bitcast [16 x i32]* %src to i8*
  %db = bitcast [16 x i32]* %dst to i8*
  call void @pattern(i8* %sb, i32 %seed)
  call void @pattern(i8* %db, i32 3)
  ; vector to vector, float vector into int vector, array into vector,
  ; struct to struct, short array into int vector, bytes at an odd offset
  %sv = bitcast [16 x i32]* %src to <4 x float>*
  %dv = bitcast [16 x i32]* %dst to <4 x i32>*
  %svb = bitcast <4 x float>* %sv to i8*
  %dvb = bitcast <4 x i32>* %dv to i8*
  call void @llvm.memcpy.p0i8.p0i8.i32(i8* align 16 %dvb, i8* align 16 %svb, i32 16, i1 false)
  %s1 = getelementptr [16 x i32], [16 x i32]* %src, i32 0, i32 4
  %d1 = getelementptr [16 x i32], [16 x i32]* %dst, i32 0, i32 4
  %s1a = bitcast i32* %s1 to [3 x float]*
  %d1v = bitcast i32* %d1 to <3 x float>*
  %s1b = bitcast [3 x float]* %s1a to i8*
  %d1b = bitcast <3 x float>* %d1v to i8*
  call void @llvm.memcpy.p0i8.p0i8.i32(i8* align 16 %d1b, i8* align 16 %s1b, i32 12, i1 false)
  %s2 = getelementptr [16 x i32], [16 x i32]* %src, i32 0, i32 8
  %d2 = getelementptr [16 x i32], [16 x i32]* %dst, i32 0, i32 8
  %s2s = bitcast i32* %s2 to %struct.S*
  %d2s = bitcast i32* %d2 to %struct.S*
  %s2b = bitcast %struct.S* %s2s to i8*
  %d2b = bitcast %struct.S* %d2s to i8*
  call void @llvm.memcpy.p0i8.p0i8.i32(i8* align 4 %d2b, i8* align 4 %s2b, i32 12, i1 false)
  %s3 = getelementptr [16 x i32], [16 x i32]* %src, i32 0, i32 11
  %d3 = getelementptr [16 x i32], [16 x i32]* %dst, i32 0, i32 12
  %s3a = bitcast i32* %s3 to [4 x i16]*
  %d3v = bitcast i32* %d3 to <2 x i32>*
  %s3b = bitcast [4 x i16]* %s3a to i8*
  %d3b = bitcast <2 x i32>* %d3v to i8*
  call void @llvm.memcpy.p0i8.p0i8.i32(i8* align 4 %d3b, i8* align 4 %s3b, i32 8, i1 false)
  %s4 = getelementptr i8, i8* %sb, i32 1
  %d4 = getelementptr i8, i8* %db, i32 57
  call void @llvm.memcpy.p0i8.p0i8.i32(i8* %d4, i8* %s4, i32 7, i1 false)
  %r = call i32 @bytes(i8* %db)
  ret i32 %r
}

define i32 @fills(i32 %seed) {
  %buf = alloca [16 x i32], align 16
  %b = bitcast [16 x i32]* %buf to i8*
  call void @pattern(i8* %b, i32 %seed)
  %p1 = getelementptr i8, i8* %b, i32 3
  call void @llvm.memset.p0i8.i32(i8* %p1, i8 -91, i32 13, i1 false)
  %p2 = getelementptr i8, i8* %b, i32 40
  %v = trunc i32 %seed to i8
  call void @llvm.memset.p0i8.i32(i8* align 8 %p2, i8 %v, i32 8, i1 true)
  %r = call i32 @bytes(i8* %b)
  ret i32 %r
}

define i32 @main() {
  %c1 = call i32 @copies(i32 5)
  %c2 = call i32 @copies(i32 11)
  %c = xor i32 %c1, %c2
  %f = call i32 @fills(i32 9)
  %p = getelementptr [13 x i8], [13 x i8]* @fmt, i32 0, i32 0
  call i32 (i8*, ...) @printf(i8* %p, i32 %c, i32 %f)
  ret i32 0
}
