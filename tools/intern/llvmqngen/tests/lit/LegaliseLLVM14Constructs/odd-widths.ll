; Integers of odd widths are carried in register widths, with the same
; results: every operation over a grid of inputs, before and after, run on
; the host; no odd width is left.
; RUN: %zsk-opt %s --pass=LegaliseLLVM14Constructs > %t.ll
; RUN: not grep -E "[ <(]i(2|3|4|5|6|7|9|1[0-5]|1[7-9]|2[0-9]|3[01])[ >),*]" %t.ll
; RUN: lli %s > %t.before
; RUN: sed '/^target datalayout/d' %t.ll | lli > %t.after
; RUN: diff %t.before %t.after
; RUN: FileCheck %s < %t.after
; CHECK: sum {{-?[0-9]+}}

@fmt = private constant [8 x i8] c"sum %d\0A\00"

define i32 @mix(i32 %acc, i32 %v) {
  %m = mul i32 %acc, 31
  %r = add i32 %m, %v
  ret i32 %r
}

; Every operation on i3 and i5 values cut from a and b, mixed into one sum.
define i32 @ops(i32 %a, i32 %b) {
entry:
  %x = trunc i32 %a to i3
  %y = trunc i32 %b to i3
  %y1 = or i3 %y, 1
  %add = add i3 %x, %y
  %sub = sub i3 %x, %y
  %mul = mul i3 %x, %y
  %sh = and i3 %y, 1
  %shl = shl i3 %x, %sh
  %lshr = lshr i3 %x, %sh
  %ashr = ashr i3 %x, %sh
  %sdiv = sdiv i3 %x, %y1
  %srem = srem i3 %x, %y1
  %udiv = udiv i3 %x, %y1
  %urem = urem i3 %x, %y1
  %xor = xor i3 %x, -1
  %s1 = add i3 %add, %sub
  %s2 = xor i3 %s1, %mul
  %s3 = add i3 %s2, %shl
  %s4 = add i3 %s3, %lshr
  %s5 = add i3 %s4, %ashr
  %s6 = add i3 %s5, %sdiv
  %s7 = add i3 %s6, %srem
  %s8 = add i3 %s7, %udiv
  %s9 = add i3 %s8, %urem
  %s10 = add i3 %s9, %xor
  %slt = icmp slt i3 %x, %y
  %ult = icmp ult i3 %x, %y
  %sel = select i1 %slt, i3 %s10, i3 %x
  %min = call i3 @llvm.smin.i3(i3 %sel, i3 %y)
  %max = call i3 @llvm.umax.i3(i3 %min, i3 %x)
  %sx = sext i3 %max to i32
  %zx = zext i3 %sel to i32
  %sx5 = sext i3 %x to i5
  %p = trunc i32 %b to i5
  %q = mul i5 %sx5, %p
  %q2 = ashr i5 %q, 1
  %q3 = sext i5 %q2 to i32
  %f = sitofp i5 %q to float
  %fi = fptosi float %f to i32
  %uf = uitofp i3 %x to float
  %ufi = fptosi float %uf to i32
  %pop = call i5 @llvm.ctpop.i5(i5 %q)
  %popx = zext i5 %pop to i32
  %c1 = zext i1 %slt to i32
  %c2 = zext i1 %ult to i32
  %acc0 = call i32 @mix(i32 %sx, i32 %zx)
  %acc1 = call i32 @mix(i32 %acc0, i32 %q3)
  %acc2 = call i32 @mix(i32 %acc1, i32 %fi)
  %acc3 = call i32 @mix(i32 %acc2, i32 %ufi)
  %acc4 = call i32 @mix(i32 %acc3, i32 %popx)
  %acc5 = call i32 @mix(i32 %acc4, i32 %c1)
  %acc6 = call i32 @mix(i32 %acc5, i32 %c2)
  ret i32 %acc6
}

; A narrow value round a loop (PHI), in a vector, and a switch on it.
define i32 @flow(i32 %a) {
entry:
  %n0 = trunc i32 %a to i4
  br label %loop
loop:
  %n = phi i4 [ %n0, %entry ], [ %n1, %loop ]
  %k = phi i32 [ 0, %entry ], [ %k1, %loop ]
  %n1 = add i4 %n, 3
  %k1 = add i32 %k, 1
  %done = icmp eq i32 %k1, 7
  br i1 %done, label %out, label %loop
out:
  %v0 = insertelement <2 x i4> undef, i4 %n1, i32 0
  %v1 = insertelement <2 x i4> %v0, i4 %n0, i32 1
  %vs = add <2 x i4> %v1, <i4 5, i4 -2>
  %e0 = extractelement <2 x i4> %vs, i32 0
  %e1 = extractelement <2 x i4> %vs, i32 1
  %e = xor i4 %e0, %e1
  switch i4 %e, label %other [
    i4 0, label %zero
    i4 -1, label %fifteen
    i4 7, label %seven
  ]
zero:
  ret i32 100
fifteen:
  ret i32 1500
seven:
  ret i32 700
other:
  %w = sext i4 %e to i32
  ret i32 %w
}

define i32 @main() {
entry:
  br label %outer
outer:
  %a = phi i32 [ -40, %entry ], [ %a1, %inner.end ]
  %acc = phi i32 [ 0, %entry ], [ %acc3, %inner.end ]
  br label %inner
inner:
  %b = phi i32 [ -40, %outer ], [ %b1, %inner ]
  %acc1 = phi i32 [ %acc, %outer ], [ %acc2, %inner ]
  %r = call i32 @ops(i32 %a, i32 %b)
  %acc2 = call i32 @mix(i32 %acc1, i32 %r)
  %b1 = add i32 %b, 1
  %bd = icmp eq i32 %b1, 40
  br i1 %bd, label %inner.end, label %inner
inner.end:
  %f = call i32 @flow(i32 %a)
  %acc3 = call i32 @mix(i32 %acc2, i32 %f)
  %a1 = add i32 %a, 1
  %ad = icmp eq i32 %a1, 40
  br i1 %ad, label %done, label %outer
done:
  %fmt = getelementptr [8 x i8], [8 x i8]* @fmt, i32 0, i32 0
  call i32 (i8*, ...) @printf(i8* %fmt, i32 %acc3)
  ret i32 0
}

declare i32 @printf(i8*, ...)
declare i3 @llvm.smin.i3(i3, i3)
declare i3 @llvm.umax.i3(i3, i3)
declare i5 @llvm.ctpop.i5(i5)
