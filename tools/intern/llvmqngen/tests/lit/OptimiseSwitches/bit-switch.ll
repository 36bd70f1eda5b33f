; RUN: %zsk-opt %s --pass=OptimiseSwitches | FileCheck %s
target triple = "zsk"

; The default loses its PHI entry for the switch's block.
; CHECK-LABEL: define i32 @three_ways(
; CHECK: %b = and i32 %x, 1
; CHECK-NEXT: [[C:%[0-9]+]] = icmp ne i32 %b, 0
; CHECK-NEXT: br i1 [[C]], label %l1, label %l0
; CHECK: l2:
; CHECK-NEXT: %p = phi i32 [ 5, %other ]
define i32 @three_ways(i32 %x, i1 %k) {
entry:
  br i1 %k, label %sw, label %other
sw:
  %b = and i32 %x, 1
  switch i32 %b, label %l2 [
    i32 0, label %l0
    i32 1, label %l1
  ]
other:
  br label %l2
l0:
  ret i32 10
l1:
  ret i32 11
l2:
  %p = phi i32 [ 2, %sw ], [ 5, %other ]
  ret i32 %p
}

; The default is one of the two: its PHI keeps an entry, one for the one
; edge left. The constant may be the first operand of the and.
; CHECK-LABEL: define i32 @default_is_case(
; CHECK: %b = and i32 1, %x
; CHECK-NEXT: [[C:%[0-9]+]] = icmp ne i32 %b, 0
; CHECK-NEXT: br i1 [[C]], label %l1, label %l0
; CHECK: l1:
; CHECK-NEXT: %p = phi i32 [ 2, %entry ]{{$}}
define i32 @default_is_case(i32 %x) {
entry:
  %b = and i32 1, %x
  switch i32 %b, label %l1 [
    i32 0, label %l0
    i32 1, label %l1
  ]
l0:
  ret i32 10
l1:
  %p = phi i32 [ 2, %entry ], [ 2, %entry ]
  ret i32 %p
}

; Both cases and the default to one block: two edges stay of three.
; CHECK-LABEL: define i32 @all_one(
; CHECK: br i1 {{%[0-9]+}}, label %l, label %l
; CHECK: %p = phi i32 [ 4, %entry ], [ 4, %entry ]{{$}}
define i32 @all_one(i32 %x) {
entry:
  %b = and i32 %x, 1
  switch i32 %b, label %l [
    i32 0, label %l
    i32 1, label %l
  ]
l:
  %p = phi i32 [ 4, %entry ], [ 4, %entry ], [ 4, %entry ]
  ret i32 %p
}

; The only way into the default: its PHI goes, its users see undef.
; CHECK-LABEL: define i8 @lone_default(
; CHECK: br i1 {{%[0-9]+}}, label %l1, label %l0
; CHECK: l2:
; CHECK-NEXT: ret i8 undef
define i8 @lone_default(i8 %x) {
entry:
  %b = and i8 %x, 1
  switch i8 %b, label %l2 [
    i8 0, label %l0
    i8 1, label %l1
  ]
l0:
  ret i8 0
l1:
  ret i8 1
l2:
  %p = phi i8 [ 7, %entry ]
  ret i8 %p
}

; Not a single bit, 1 in neither operand, or a case missing: unchanged.
; CHECK-LABEL: define i32 @kept(
; CHECK: switch i32 %b3, label %d [
; CHECK: switch i32 %bx, label %d [
; CHECK: switch i32 %b1, label %d [
define i32 @kept(i32 %x, i32 %y) {
entry:
  %b3 = and i32 %x, 3
  switch i32 %b3, label %d [
    i32 0, label %n1
    i32 1, label %d
  ]
n1:
  %bx = and i32 %x, %y
  switch i32 %bx, label %d [
    i32 0, label %n2
    i32 1, label %d
  ]
n2:
  %b1 = and i32 %x, 1
  switch i32 %b1, label %d [
    i32 1, label %n3
  ]
n3:
  ret i32 0
d:
  ret i32 1
}

; Every switch of the function goes, also one behind the first.
; CHECK-LABEL: define i32 @two(
; CHECK-NOT: switch
; CHECK: ret i32 3
define i32 @two(i32 %x, i32 %y) {
entry:
  %a = and i32 %x, 1
  switch i32 %a, label %z [
    i32 0, label %n
    i32 1, label %z
  ]
n:
  %b = and i32 %y, 1
  switch i32 %b, label %z [
    i32 0, label %z
    i32 1, label %m
  ]
m:
  ret i32 2
z:
  ret i32 3
}
