; Hoisted and reordered operations compute what the loop did: the same
; sums before and after.
; RUN: %zsk-opt %s --pass=LoopExtractInvariantOperations > %t.ll
; RUN: lli %s > %t.before
; RUN: sed '/^target datalayout/d' %t.ll | lli > %t.after
; RUN: diff %t.before %t.after
; RUN: FileCheck %s < %t.after
; CHECK: sums {{-?[0-9]+}} {{-?[0-9]+}}

@fmt = private constant [12 x i8] c"sums %d %d\0A\00"
declare i32 @printf(i8*, ...)

define i32 @vectors(i32 %a, i32 %b, i32 %n) {
entry:
  %c = mul i32 %a, 3
  br label %loop
loop:
  %i = phi i32 [ 0, %entry ], [ %i1, %loop ]
  %acc = phi <4 x i32> [ zeroinitializer, %entry ], [ %s, %loop ]
  %x = mul i32 %i, %i
  %v0 = insertelement <4 x i32> <i32 1, i32 2, i32 3, i32 4>, i32 %x, i32 2
  %v1 = insertelement <4 x i32> %v0, i32 %c, i32 0
  %v2 = insertelement <4 x i32> %v1, i32 %b, i32 3
  %s = add <4 x i32> %acc, %v2
  %i1 = add i32 %i, 1
  %k = icmp ult i32 %i1, %n
  br i1 %k, label %loop, label %done
done:
  %e0 = extractelement <4 x i32> %s, i32 0
  %e1 = extractelement <4 x i32> %s, i32 1
  %e2 = extractelement <4 x i32> %s, i32 2
  %e3 = extractelement <4 x i32> %s, i32 3
  %m1 = mul i32 %e0, 31
  %m2 = add i32 %m1, %e1
  %m3 = mul i32 %m2, 31
  %m4 = add i32 %m3, %e2
  %m5 = mul i32 %m4, 31
  %m6 = add i32 %m5, %e3
  ret i32 %m6
}

define i32 @scalars(i32 %a, i32 %b, i32 %n) {
entry:
  br label %loop
loop:
  %i = phi i32 [ 0, %entry ], [ %i1, %loop ]
  %acc = phi i32 [ 0, %entry ], [ %s2, %loop ]
  %m = mul i32 %a, %b
  %q = xor i32 %m, 1234
  %s1 = add i32 %acc, %q
  %t = mul i32 %i, %m
  %s2 = add i32 %s1, %t
  %i1 = add i32 %i, 1
  %k = icmp ult i32 %i1, %n
  br i1 %k, label %loop, label %done
done:
  ret i32 %s2
}

define i32 @main() {
  %v = call i32 @vectors(i32 7, i32 -5, i32 13)
  %s = call i32 @scalars(i32 11, i32 9, i32 29)
  %f = getelementptr [12 x i8], [12 x i8]* @fmt, i32 0, i32 0
  call i32 (i8*, ...) @printf(i8* %f, i32 %v, i32 %s)
  ret i32 0
}
