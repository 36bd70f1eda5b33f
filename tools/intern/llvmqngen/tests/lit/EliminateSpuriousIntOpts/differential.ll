; The short forms compute what the long ones did: the same sums over a
; grid of inputs before and after, run on the host.
; RUN: %zsk-opt %s --pass=EliminateSpuriousIntOpts > %t.ll
; RUN: grep -c "sdiv i8" %t.ll | FileCheck %s --check-prefix=NARROW
; RUN: lli %s > %t.before
; RUN: sed '/^target datalayout/d' %t.ll | lli > %t.after
; RUN: diff %t.before %t.after
; RUN: FileCheck %s < %t.after
; NARROW: {{[1-9]}}
; CHECK: sums {{-?[0-9]+}} {{-?[0-9]+}} {{-?[0-9]+}}

@fmt = private constant [15 x i8] c"sums %d %d %d\0A\00"
@table = internal global [64 x i32] zeroinitializer

declare i32 @printf(i8*, ...)

define i32 @mix(i32 %acc, i32 %v) {
  %m = mul i32 %acc, 31
  %r = add i32 %m, %v
  ret i32 %r
}

; Shift pairs and divisions of sign-extended bytes over all byte pairs but
; the ones that divide by 0 or overflow.
define i32 @narrowing() {
entry:
  br label %loop
loop:
  %i = phi i32 [ 0, %entry ], [ %i1, %next ]
  %acc = phi i32 [ 0, %entry ], [ %acc3, %next ]
  %a32 = lshr i32 %i, 8
  %b32 = and i32 %i, 255
  %a = trunc i32 %a32 to i8
  %b = trunc i32 %b32 to i8
  %bz = icmp eq i8 %b, 0
  %am = icmp eq i8 %a, -128
  %bm = icmp eq i8 %b, -1
  %ov = and i1 %am, %bm
  %skip = or i1 %bz, %ov
  br i1 %skip, label %next, label %body
body:
  %s = shl i32 %i, 24
  %sa = ashr i32 %s, 24
  %t = shl i32 %i, 16
  %ta = ashr i32 %t, 16
  %x = sext i8 %a to i32
  %y = sext i8 %b to i32
  %q = sdiv i32 %x, %y
  %qt = trunc i32 %q to i8
  %q32 = sext i8 %qt to i32
  %acc1 = call i32 @mix(i32 %acc, i32 %sa)
  %acc2 = call i32 @mix(i32 %acc1, i32 %ta)
  %accb = call i32 @mix(i32 %acc2, i32 %q32)
  br label %next
next:
  %acc3 = phi i32 [ %acc, %loop ], [ %accb, %body ]
  %i1 = add i32 %i, 1
  %c = icmp ult i32 %i1, 65536
  br i1 %c, label %loop, label %done
done:
  ret i32 %acc3
}

; Indices multiplied and divided again, through a table.
define i32 @indices() {
entry:
  br label %fill
fill:
  %f = phi i32 [ 0, %entry ], [ %f1, %fill ]
  %fp = getelementptr [64 x i32], [64 x i32]* @table, i32 0, i32 %f
  %fv = mul i32 %f, 7919
  store i32 %fv, i32* %fp
  %f1 = add i32 %f, 1
  %fc = icmp ult i32 %f1, 64
  br i1 %fc, label %fill, label %start
start:
  br label %loop
loop:
  %i = phi i32 [ 0, %start ], [ %i1, %loop ]
  %acc = phi i32 [ 0, %start ], [ %acc4, %loop ]
  %m1 = mul nsw i32 %i, 4
  %d1 = sdiv i32 %m1, 4
  %p1 = getelementptr [64 x i32], [64 x i32]* @table, i32 0, i32 %d1
  %v1 = load i32, i32* %p1
  %m2 = shl nuw i32 %i, 2
  %d2 = udiv i32 %m2, 4
  %p2 = getelementptr [64 x i32], [64 x i32]* @table, i32 0, i32 %d2
  %v2 = load i32, i32* %p2
  %m3 = mul nuw i32 %i, 4
  %d3 = lshr i32 %m3, 2
  %p3 = getelementptr [64 x i32], [64 x i32]* @table, i32 0, i32 %d3
  %v3 = load i32, i32* %p3
  %m4 = mul i32 %i, 2
  %d4 = sdiv i32 %m4, 4
  %p4 = getelementptr [64 x i32], [64 x i32]* @table, i32 0, i32 %d4
  %v4 = load i32, i32* %p4
  %acc1 = call i32 @mix(i32 %acc, i32 %v1)
  %acc2 = call i32 @mix(i32 %acc1, i32 %v2)
  %acc3 = call i32 @mix(i32 %acc2, i32 %v3)
  %acc4 = call i32 @mix(i32 %acc3, i32 %v4)
  %i1 = add i32 %i, 1
  %c = icmp ult i32 %i1, 64
  br i1 %c, label %loop, label %done
done:
  ret i32 %acc4
}

; Insertions read back and overwritten.
define i32 @vectors() {
entry:
  br label %loop
loop:
  %i = phi i32 [ 0, %entry ], [ %i1, %loop ]
  %acc = phi i32 [ 0, %entry ], [ %acc2, %loop ]
  %v0 = insertelement <4 x i32> <i32 1, i32 2, i32 3, i32 4>, i32 %i, i32 1
  %e = extractelement <4 x i32> %v0, i32 1
  %n = and i32 %i, 3
  %v1 = insertelement <4 x i32> %v0, i32 %e, i32 %n
  %v2 = insertelement <4 x i32> %v1, i32 77, i32 %n
  %w = extractelement <4 x i32> %v2, i32 2
  %u = extractelement <4 x i32> %v2, i32 1
  %acc1 = call i32 @mix(i32 %acc, i32 %w)
  %acc2 = call i32 @mix(i32 %acc1, i32 %u)
  %i1 = add i32 %i, 1
  %c = icmp ult i32 %i1, 100
  br i1 %c, label %loop, label %done
done:
  ret i32 %acc2
}

define i32 @main() {
  %a = call i32 @narrowing()
  %b = call i32 @indices()
  %v = call i32 @vectors()
  %p = getelementptr [15 x i8], [15 x i8]* @fmt, i32 0, i32 0
  call i32 (i8*, ...) @printf(i8* %p, i32 %a, i32 %b, i32 %v)
  ret i32 0
}
