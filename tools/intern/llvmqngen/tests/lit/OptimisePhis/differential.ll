; Selects of PHI elements and the GPU's min and max compute what the PHIs
; and compare-and-selects did: the same sums before and after, with host
; stand-ins for the intrinsics.
; RUN: %zsk-opt %s --pass=OptimisePhis > %t.ll
; RUN: grep -c "call.*@llvm.zsk.m" %t.ll | FileCheck %s --check-prefix=CALLS
; RUN: grep -c "PhiOptInsert[0-9]* =" %t.ll | FileCheck %s --check-prefix=PHIS
; RUN: lli %s > %t.before
; RUN: sed -e '/^target datalayout/d' -e 's/@llvm\.zsk\./@zsk.test./g' %t.ll > %t.run.ll
; RUN: llvm-link %t.run.ll %S/../Inputs/zsk-intrinsics.ll | lli > %t.after
; RUN: diff %t.before %t.after
; RUN: FileCheck %s < %t.after
; CALLS: 7
; PHIS: 2
; CHECK: sums {{-?[0-9]+}} {{-?[0-9]+}}

@fmt = private constant [12 x i8] c"sums %d %d\0A\00"
declare i32 @printf(i8*, ...)

define i32 @mix(i32 %acc, i32 %v) {
  %m = mul i32 %acc, 31
  %r = add i32 %m, %v
  ret i32 %r
}

define i32 @minmax(i32 %a, i32 %b) {
  %c1 = icmp slt i32 %a, %b
  %s1 = select i1 %c1, i32 %b, i32 %a
  %c2 = icmp sgt i32 %a, %b
  %s2 = select i1 %c2, i32 %b, i32 %a
  %c3 = icmp ult i32 %a, %b
  %s3 = select i1 %c3, i32 %b, i32 %a
  %c4 = icmp ugt i32 %a, %b
  %s4 = select i1 %c4, i32 %b, i32 %a
  %va = insertelement <4 x i16> <i16 -3, i16 9, i16 0, i16 300>, i16 7, i32 0
  %ta = trunc i32 %a to i16
  %tb = trunc i32 %b to i16
  %vb = insertelement <4 x i16> <i16 5, i16 -9, i16 1, i16 -300>, i16 %tb, i32 0
  %vc = insertelement <4 x i16> %va, i16 %ta, i32 1
  %c5 = icmp slt <4 x i16> %vc, %vb
  %s5 = select <4 x i1> %c5, <4 x i16> %vb, <4 x i16> %vc
  %c6 = icmp ugt <4 x i16> %vc, %vb
  %s6 = select <4 x i1> %c6, <4 x i16> %vb, <4 x i16> %vc
  %w5 = bitcast <4 x i16> %s5 to i64
  %w6 = bitcast <4 x i16> %s6 to i64
  %x = xor i64 %w5, %w6
  %lo = trunc i64 %x to i32
  %h = lshr i64 %x, 32
  %hi = trunc i64 %h to i32
  %r1 = call i32 @mix(i32 %s1, i32 %s2)
  %r2 = call i32 @mix(i32 %r1, i32 %s3)
  %r3 = call i32 @mix(i32 %r2, i32 %s4)
  %r4 = call i32 @mix(i32 %r3, i32 %lo)
  %r5 = call i32 @mix(i32 %r4, i32 %hi)
  ret i32 %r5
}

define i32 @phis(<2 x i32> %v, i32 %x, i32 %y) {
entry:
  %k = icmp ult i32 %x, %y
  %a = insertelement <2 x i32> %v, i32 %x, i32 1
  br i1 %k, label %then, label %join
then:
  %b = insertelement <2 x i32> %v, i32 %y, i32 1
  %l = icmp eq i32 %x, 3
  br i1 %l, label %t2, label %e2
t2:
  %c = insertelement <2 x i32> %v, i32 %x, i32 0
  br label %j2
e2:
  %d = insertelement <2 x i32> %v, i32 %y, i32 0
  br label %j2
j2:
  %q = phi <2 x i32> [ %c, %t2 ], [ %d, %e2 ]
  br label %join
join:
  %p = phi <2 x i32> [ %a, %entry ], [ %b, %j2 ]
  %qq = phi <2 x i32> [ %v, %entry ], [ %q, %j2 ]
  %s = add <2 x i32> %p, %qq
  %e0 = extractelement <2 x i32> %s, i32 0
  %e1 = extractelement <2 x i32> %s, i32 1
  %r = call i32 @mix(i32 %e0, i32 %e1)
  ret i32 %r
}

define i32 @main() {
entry:
  br label %loop
loop:
  %i = phi i32 [ 0, %entry ], [ %i1, %loop ]
  %acc = phi i32 [ 0, %entry ], [ %acc2, %loop ]
  %acc0 = phi i32 [ 0, %entry ], [ %acc3, %loop ]
  %a0 = lshr i32 %i, 4
  %b0 = and i32 %i, 15
  %a = sub i32 %a0, 8
  %b = sub i32 %b0, 6
  %m = call i32 @minmax(i32 %a, i32 %b)
  %acc2 = call i32 @mix(i32 %acc, i32 %m)
  %v0 = insertelement <2 x i32> <i32 11, i32 13>, i32 %i, i32 0
  %ph = call i32 @phis(<2 x i32> %v0, i32 %a0, i32 %b0)
  %acc3 = call i32 @mix(i32 %acc0, i32 %ph)
  %i1 = add i32 %i, 1
  %c = icmp ult i32 %i1, 256
  br i1 %c, label %loop, label %done
done:
  %f = getelementptr [12 x i8], [12 x i8]* @fmt, i32 0, i32 0
  call i32 (i8*, ...) @printf(i8* %f, i32 %acc2, i32 %acc3)
  ret i32 0
}
