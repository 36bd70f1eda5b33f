; Byte-wise and 64-bit accesses of private objects keep their meaning once
; they are accesses of the objects' own elements: the same sums before and
; after, run on the host; no 64-bit value and no cast address is left.
; RUN: %zsk-opt %s --pass=LegaliseMemoryAccesses > %t.ll
; RUN: not grep -E "i64 |load i64|store i64" %t.ll
; RUN: not grep bitcast %t.ll
; RUN: lli %s > %t.before
; RUN: sed '/^target datalayout/d' %t.ll | lli > %t.after
; RUN: diff %t.before %t.after
; RUN: FileCheck %s < %t.after
; CHECK: sum {{-?[0-9]+}}


%pad = type { i8, i32, i16 }
%pair = type { i32, i32 }

@fmt = private constant [8 x i8] c"sum %d\0A\00"

define i32 @mix(i32 %acc, i32 %v) {
  %m = mul i32 %acc, 31
  %r = add i32 %m, %v
  ret i32 %r
}

; Words read from and written into a byte array, at run-time positions.
define i32 @bytes(i32 %a, i32 %j) {
  %b = alloca [8 x i8], align 4
  %b0 = getelementptr [8 x i8], [8 x i8]* %b, i32 0, i32 0
  %bw = bitcast [8 x i8]* %b to i32*
  %w0 = getelementptr i32, i32* %bw, i32 0
  store i32 %a, i32* %w0, align 4
  %w1 = getelementptr i32, i32* %bw, i32 1
  %na = xor i32 %a, 1431655765
  store i32 %na, i32* %w1, align 4
  %jj = and i32 %j, 7
  %bj = getelementptr i8, i8* %b0, i32 %jj
  store i8 90, i8* %bj, align 1
  %j1 = and i32 %j, 1
  %wj = getelementptr i32, i32* %bw, i32 %j1
  %x = load i32, i32* %wj, align 4
  %hb = bitcast [8 x i8]* %b to i16*
  %j3 = and i32 %j, 3
  %hj = getelementptr i16, i16* %hb, i32 %j3
  %h = load i16, i16* %hj, align 2
  %hx = zext i16 %h to i32
  ; Bytes and halves merged into the words of a word array.
  %w = alloca [2 x i32], align 4
  %wa = getelementptr [2 x i32], [2 x i32]* %w, i32 0, i32 0
  store i32 %a, i32* %wa, align 4
  %wb = getelementptr [2 x i32], [2 x i32]* %w, i32 0, i32 1
  store i32 %na, i32* %wb, align 4
  %wc = bitcast [2 x i32]* %w to i8*
  %wcj = getelementptr i8, i8* %wc, i32 %jj
  store i8 165, i8* %wcj, align 1
  %wh = bitcast [2 x i32]* %w to i16*
  %wh1 = getelementptr i16, i16* %wh, i32 1
  store i16 4660, i16* %wh1, align 2
  %w0v = load i32, i32* %wa, align 4
  %w1v = load i32, i32* %wb, align 4
  %wx = xor i32 %w0v, %w1v
  %r0 = add i32 %x, %hx
  %r = call i32 @mix(i32 %r0, i32 %wx)
  ret i32 %r
}

; Bytes of a padded structure array, a 64-bit copy of a pair.
define i32 @structs(i32 %a, i32 %j) {
  %p = alloca [3 x %pad], align 4
  %q = alloca [2 x %pair], align 4
  %pb = bitcast [3 x %pad]* %p to i8*
  %e1 = getelementptr [3 x %pad], [3 x %pad]* %p, i32 0, i32 1, i32 1
  store i32 %a, i32* %e1, align 4
  %e0 = getelementptr [3 x %pad], [3 x %pad]* %p, i32 0, i32 0, i32 0
  store i8 7, i8* %e0, align 4
  %e2 = getelementptr [3 x %pad], [3 x %pad]* %p, i32 0, i32 2, i32 2
  store i16 300, i16* %e2, align 4
  ; Bytes 16 to 19 (the int of element 1) through a byte pointer.
  %b16 = getelementptr i8, i8* %pb, i32 17
  %b16v = load i8, i8* %b16, align 1
  %b16x = zext i8 %b16v to i32
  %bw = getelementptr i8, i8* %pb, i32 16
  %bwp = bitcast i8* %bw to i32*
  %wv = load i32, i32* %bwp, align 4
  ; A 64-bit copy between the pair elements, then a field read.
  %qa = getelementptr [2 x %pair], [2 x %pair]* %q, i32 0, i32 0, i32 0
  store i32 %a, i32* %qa, align 4
  %qb = getelementptr [2 x %pair], [2 x %pair]* %q, i32 0, i32 0, i32 1
  store i32 %j, i32* %qb, align 4
  %q0 = getelementptr [2 x %pair], [2 x %pair]* %q, i32 0, i32 0
  %q0w = bitcast %pair* %q0 to i64*
  %v = load i64, i64* %q0w, align 4
  %jj = and i32 %j, 1
  %qj = getelementptr [2 x %pair], [2 x %pair]* %q, i32 0, i32 %jj
  %qjw = bitcast %pair* %qj to i64*
  %v2 = lshr i64 %v, 8
  %v3 = shl i64 %v, 4
  %v4 = or i64 %v2, %v3
  store i64 %v4, i64* %qjw, align 4
  %r0 = getelementptr [2 x %pair], [2 x %pair]* %q, i32 0, i32 1, i32 1
  %r0v = load i32, i32* %r0, align 4
  %r1 = getelementptr [2 x %pair], [2 x %pair]* %q, i32 0, i32 0, i32 0
  %r1v = load i32, i32* %r1, align 4
  %t = trunc i64 %v to i32
  %s0 = add i32 %b16x, %wv
  %s1 = add i32 %s0, %r0v
  %s2 = add i32 %s1, %r1v
  %s3 = add i32 %s2, %t
  ret i32 %s3
}

define i32 @main() {
entry:
  %q = alloca [2 x %pair], align 4
  %qi = getelementptr [2 x %pair], [2 x %pair]* %q, i32 0, i32 1, i32 1
  store i32 0, i32* %qi
  br label %loop
loop:
  %a = phi i32 [ -300, %entry ], [ %a1, %loop ]
  %acc = phi i32 [ 0, %entry ], [ %acc2, %loop ]
  %m = mul i32 %a, 2654435761
  %b = call i32 @bytes(i32 %m, i32 %a)
  %s = call i32 @structs(i32 %m, i32 %a)
  %acc1 = call i32 @mix(i32 %acc, i32 %b)
  %acc2 = call i32 @mix(i32 %acc1, i32 %s)
  %a1 = add i32 %a, 1
  %done = icmp eq i32 %a1, 300
  br i1 %done, label %out, label %loop
out:
  %fmt = getelementptr [8 x i8], [8 x i8]* @fmt, i32 0, i32 0
  call i32 (i8*, ...) @printf(i8* %fmt, i32 %acc2)
  ret i32 0
}

declare i32 @printf(i8*, ...)
