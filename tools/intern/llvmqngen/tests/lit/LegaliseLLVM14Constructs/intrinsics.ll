; RUN: %zsk-opt %s --pass=LegaliseLLVM14Constructs | FileCheck %s
target triple = "zsk"

; The same value twice is a rotate; a right funnel rotates left by the
; negated amount.
; CHECK-LABEL: define i32 @rotates(
; CHECK-NEXT: %l = call i32 @llvm.zsk.rotate.i32(i32 %x, i32 8)
; CHECK-NEXT: %fshamt = and i32 %n, 31
; CHECK-NEXT: %lv = call i32 @llvm.zsk.rotate.i32(i32 %x, i32 %fshamt)
; CHECK-NEXT: %fshneg = sub i32 0, %n
; CHECK-NEXT: %fshamt1 = and i32 %fshneg, 31
; CHECK-NEXT: %rv = call i32 @llvm.zsk.rotate.i32(i32 %x, i32 %fshamt1)
; CHECK-NEXT: %r = call i32 @llvm.zsk.rotate.i32(i32 %x, i32 24)
; CHECK-NEXT: %v = call <2 x i16> @llvm.zsk.rotate.v2i16(<2 x i16> %y, <2 x i16> <i16 3, i16 3>)
define i32 @rotates(i32 %x, i32 %n, <2 x i16> %y) {
  %l = call i32 @llvm.fshl.i32(i32 %x, i32 %x, i32 8)
  %lv = call i32 @llvm.fshl.i32(i32 %x, i32 %x, i32 %n)
  %rv = call i32 @llvm.fshr.i32(i32 %x, i32 %x, i32 %n)
  %r = call i32 @llvm.fshr.i32(i32 %x, i32 %x, i32 8)
  %v = call <2 x i16> @llvm.fshl.v2i16(<2 x i16> %y, <2 x i16> %y, <2 x i16> <i16 19, i16 19>)
  ret i32 %r
}

; Two values become shifts; a variable amount splits the complementary
; shift so that no shift reaches the width.
; CHECK-LABEL: define i32 @funnels(
; CHECK-NEXT: %fshhi = shl i32 %a, 4
; CHECK-NEXT: %fshlo = lshr i32 %b, 28
; CHECK-NEXT: %c = or i32 %fshhi, %fshlo
; CHECK-NEXT: %fshamt = and i32 %n, 31
; CHECK-NEXT: %fshrest = sub i32 31, %fshamt
; CHECK-NEXT: %fshhi1 = shl i32 %a, %fshamt
; CHECK-NEXT: %fshlo2 = lshr i32 %b, 1
; CHECK-NEXT: %fshlo3 = lshr i32 %fshlo2, %fshrest
; CHECK-NEXT: %v = or i32 %fshhi1, %fshlo3
; CHECK-NEXT: %fshamt4 = and i32 %n, 31
; CHECK-NEXT: %fshrest5 = sub i32 31, %fshamt4
; CHECK-NEXT: %fshlo6 = lshr i32 %b, %fshamt4
; CHECK-NEXT: %fshhi7 = shl i32 %a, 1
; CHECK-NEXT: %fshhi8 = shl i32 %fshhi7, %fshrest5
; CHECK-NEXT: %w = or i32 %fshhi8, %fshlo6
; CHECK-NEXT: %s = add i32 %b, %c
define i32 @funnels(i32 %a, i32 %b, i32 %n) {
  %c = call i32 @llvm.fshl.i32(i32 %a, i32 %b, i32 36)
  %z = call i32 @llvm.fshr.i32(i32 %a, i32 %b, i32 32)
  %v = call i32 @llvm.fshl.i32(i32 %a, i32 %b, i32 %n)
  %w = call i32 @llvm.fshr.i32(i32 %a, i32 %b, i32 %n)
  %s = add i32 %z, %c
  ret i32 %s
}

; CHECK-LABEL: define <4 x i32> @minmax(
; CHECK-NEXT: %a = call <4 x i32> @llvm.zsk.max_s.v4i32(<4 x i32> %x, <4 x i32> %y)
; CHECK-NEXT: %b = call <4 x i32> @llvm.zsk.min_s.v4i32(<4 x i32> %a, <4 x i32> %y)
; CHECK-NEXT: %c = call <4 x i32> @llvm.zsk.max_u.v4i32(<4 x i32> %b, <4 x i32> %y)
; CHECK-NEXT: %d = call <4 x i32> @llvm.zsk.min_u.v4i32(<4 x i32> %c, <4 x i32> %y)
; CHECK-NEXT: %e = call <4 x i32> @llvm.zsk.abs.v4i32(<4 x i32> %d)
; CHECK-NEXT: %s = call i16 @llvm.zsk.addsat_s.i16(i16 %h, i16 1)
; CHECK-NEXT: %u = call i16 @llvm.zsk.addsat_u.i16(i16 %s, i16 1)
; CHECK-NEXT: %t = call i16 @llvm.zsk.subsat_s.i16(i16 %u, i16 1)
; CHECK-NEXT: %q = call i16 @llvm.zsk.subsat_u.i16(i16 %t, i16 1)
; CHECK-NEXT: %m = call float @llvm.fma.f32(float %f, float %f, float 1.000000e+00), !dbg
define <4 x i32> @minmax(<4 x i32> %x, <4 x i32> %y, i16 %h, float %f) {
  %a = call <4 x i32> @llvm.smax.v4i32(<4 x i32> %x, <4 x i32> %y)
  %b = call <4 x i32> @llvm.smin.v4i32(<4 x i32> %a, <4 x i32> %y)
  %c = call <4 x i32> @llvm.umax.v4i32(<4 x i32> %b, <4 x i32> %y)
  %d = call <4 x i32> @llvm.umin.v4i32(<4 x i32> %c, <4 x i32> %y)
  %e = call <4 x i32> @llvm.abs.v4i32(<4 x i32> %d, i1 true)
  %s = call i16 @llvm.sadd.sat.i16(i16 %h, i16 1)
  %u = call i16 @llvm.uadd.sat.i16(i16 %s, i16 1)
  %t = call i16 @llvm.ssub.sat.i16(i16 %u, i16 1)
  %q = call i16 @llvm.usub.sat.i16(i16 %t, i16 1)
  %m = call float @llvm.fmuladd.f32(float %f, float %f, float 1.0), !dbg !8
  ret <4 x i32> %e
}

; CHECK-LABEL: define i8 @shlsat(
; CHECK-NEXT: %shlsat = shl i8 %x, %n
; CHECK-NEXT: %shlsatback = lshr i8 %shlsat, %n
; CHECK-NEXT: %shlsatlost = icmp ne i8 %shlsatback, %x
; CHECK-NEXT: %u = select i1 %shlsatlost, i8 -1, i8 %shlsat
; CHECK-NEXT: %shlsat1 = shl i8 %u, %n
; CHECK-NEXT: %shlsatback2 = ashr i8 %shlsat1, %n
; CHECK-NEXT: %shlsatlost3 = icmp ne i8 %shlsatback2, %u
; CHECK-NEXT: %shlsatneg = icmp slt i8 %u, 0
; CHECK-NEXT: %shlsatlim = select i1 %shlsatneg, i8 -128, i8 127
; CHECK-NEXT: %s = select i1 %shlsatlost3, i8 %shlsatlim, i8 %shlsat1
define i8 @shlsat(i8 %x, i8 %n) {
  %u = call i8 @llvm.ushl.sat.i8(i8 %x, i8 %n)
  %s = call i8 @llvm.sshl.sat.i8(i8 %u, i8 %n)
  ret i8 %s
}

; CHECK-LABEL: define i32 @bswap(
; CHECK-NEXT: %bswapup = shl i32 %x, 24
; CHECK-NEXT: %bswapdown = lshr i32 %x, 8
; CHECK-NEXT: %bswapbyte = and i32 %bswapdown, 255
; CHECK-NEXT: %bswapup1 = shl i32 %bswapbyte, 16
; CHECK-NEXT: %bswapor = or i32 %bswapup, %bswapup1
; CHECK-NEXT: %bswapdown2 = lshr i32 %x, 16
; CHECK-NEXT: %bswapbyte3 = and i32 %bswapdown2, 255
; CHECK-NEXT: %bswapup4 = shl i32 %bswapbyte3, 8
; CHECK-NEXT: %bswapor5 = or i32 %bswapor, %bswapup4
; CHECK-NEXT: %bswapdown6 = lshr i32 %x, 24
; CHECK-NEXT: %b = or i32 %bswapor5, %bswapdown6
; CHECK-NEXT: %bswapup8 = shl <2 x i16> %y, <i16 8, i16 8>
; CHECK-NEXT: %bswapdown9 = lshr <2 x i16> %y, <i16 8, i16 8>
; CHECK-NEXT: %h = or <2 x i16> %bswapup8, %bswapdown9
; CHECK-NEXT: ret i32 %b
define i32 @bswap(i32 %x, <2 x i16> %y) {
  %b = call i32 @llvm.bswap.i32(i32 %x)
  %h = call <2 x i16> @llvm.bswap.v2i16(<2 x i16> %y)
  ret i32 %b
}

; Hints go, with what only they used; freeze gives way to its operand.
; CHECK-LABEL: define i32 @hints(
; CHECK-NEXT: %r = add i32 %x, 1
; CHECK-NEXT: ret i32 %r
define i32 @hints(i32 %x, i32* %p) {
  %c = icmp sgt i32 %x, 0
  call void @llvm.assume(i1 %c)
  call void @llvm.assume(i1 true) [ "align"(i32* %p, i32 16) ]
  call void @llvm.experimental.noalias.scope.decl(metadata !2)
  %f = freeze i32 %x
  %r = add i32 %f, 1
  ret i32 %r
}

; CHECK-NOT: @llvm.fsh
; CHECK-NOT: @llvm.smax
; CHECK-NOT: @llvm.abs
; CHECK-NOT: .sat.
; CHECK-NOT: @llvm.bswap
; CHECK-NOT: @llvm.fmuladd
; CHECK-NOT: @llvm.assume
; CHECK-NOT: noalias.scope.decl
; CHECK-DAG: declare <4 x i32> @llvm.zsk.max_s.v4i32(<4 x i32>, <4 x i32>) #[[PURE:[0-9]+]]
; CHECK-DAG: attributes #[[PURE]] = { nounwind readnone willreturn }

declare i32 @llvm.fshl.i32(i32, i32, i32)
declare i32 @llvm.fshr.i32(i32, i32, i32)
declare <2 x i16> @llvm.fshl.v2i16(<2 x i16>, <2 x i16>, <2 x i16>)
declare <4 x i32> @llvm.smax.v4i32(<4 x i32>, <4 x i32>)
declare <4 x i32> @llvm.smin.v4i32(<4 x i32>, <4 x i32>)
declare <4 x i32> @llvm.umax.v4i32(<4 x i32>, <4 x i32>)
declare <4 x i32> @llvm.umin.v4i32(<4 x i32>, <4 x i32>)
declare <4 x i32> @llvm.abs.v4i32(<4 x i32>, i1)
declare i16 @llvm.sadd.sat.i16(i16, i16)
declare i16 @llvm.uadd.sat.i16(i16, i16)
declare i16 @llvm.ssub.sat.i16(i16, i16)
declare i16 @llvm.usub.sat.i16(i16, i16)
declare i8 @llvm.ushl.sat.i8(i8, i8)
declare i8 @llvm.sshl.sat.i8(i8, i8)
declare float @llvm.fmuladd.f32(float, float, float)
declare i32 @llvm.bswap.i32(i32)
declare <2 x i16> @llvm.bswap.v2i16(<2 x i16>)
declare void @llvm.assume(i1)
declare void @llvm.experimental.noalias.scope.decl(metadata)

!llvm.module.flags = !{!9}
!llvm.dbg.cu = !{!10}
!0 = distinct !{!0, !"domain"}
!1 = distinct !{!1, !0, !"scope"}
!2 = !{!1}
!8 = !DILocation(line: 3, scope: !12)
!9 = !{i32 2, !"Debug Info Version", i32 3}
!10 = distinct !DICompileUnit(language: DW_LANG_OpenCL, file: !11, emissionKind: FullDebug)
!11 = !DIFile(filename: "k.cl", directory: "/")
!12 = distinct !DISubprogram(name: "minmax", scope: !11, file: !11, line: 1, type: !13, unit: !10, spFlags: DISPFlagDefinition)
!13 = !DISubroutineType(types: !14)
!14 = !{null}
