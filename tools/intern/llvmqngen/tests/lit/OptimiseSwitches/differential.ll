; The branch takes the edges the switch took: the same sums before and after.
; RUN: %zsk-opt %s --pass=OptimiseSwitches > %t.ll
; RUN: not grep switch %t.ll
; RUN: lli %s > %t.before
; RUN: sed '/^target datalayout/d' %t.ll | lli > %t.after
; RUN: diff %t.before %t.after
; RUN: FileCheck %s < %t.after
; CHECK: sum {{-?[0-9]+}}

@fmt = private constant [8 x i8] c"sum %d\0A\00"
declare i32 @printf(i8*, ...)

define i32 @pick(i32 %x, i32 %y) {
entry:
  %b = and i32 %x, 1
  switch i32 %b, label %d [
    i32 0, label %even
    i32 1, label %odd
  ]
even:
  %c = and i32 %y, 1
  switch i32 %c, label %d [
    i32 1, label %d
    i32 0, label %join
  ]
odd:
  br label %join
d:
  %p = phi i32 [ 100, %entry ], [ 200, %even ], [ 200, %even ]
  ret i32 %p
join:
  %q = phi i32 [ 3, %even ], [ 5, %odd ]
  ret i32 %q
}

define i32 @main() {
entry:
  br label %loop
loop:
  %i = phi i32 [ 0, %entry ], [ %i1, %loop ]
  %acc = phi i32 [ 0, %entry ], [ %acc1, %loop ]
  %y = lshr i32 %i, 1
  %r = call i32 @pick(i32 %i, i32 %y)
  %m = mul i32 %acc, 7
  %acc1 = add i32 %m, %r
  %i1 = add i32 %i, 1
  %c = icmp ult i32 %i1, 16
  br i1 %c, label %loop, label %done
done:
  %f = getelementptr [8 x i8], [8 x i8]* @fmt, i32 0, i32 0
  call i32 (i8*, ...) @printf(i8* %f, i32 %acc1)
  ret i32 0
}
