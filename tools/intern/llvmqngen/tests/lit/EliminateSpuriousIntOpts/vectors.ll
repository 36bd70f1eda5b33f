; RUN: %zsk-opt %s --pass=EliminateSpuriousIntOpts | FileCheck %s
target triple = "zsk"

; The read goes; the insertion it read is left for dead-code removal.
; CHECK-LABEL: define float @read_back(
; CHECK-NEXT: %i = insertelement <4 x float> %v, float %x, i32 1
; CHECK-NEXT: ret float %x
define float @read_back(<4 x float> %v, float %x) {
  %i = insertelement <4 x float> %v, float %x, i32 1
  %e = extractelement <4 x float> %i, i32 1
  ret float %e
}

; CHECK-LABEL: define <4 x float> @overwrite(
; CHECK-NEXT: %j = insertelement <4 x float> %v, float %b, i32 2
; CHECK-NEXT: ret <4 x float> %j
define <4 x float> @overwrite(<4 x float> %v, float %a, float %b) {
  %i = insertelement <4 x float> %v, float %a, i32 2
  %j = insertelement <4 x float> %i, float %b, i32 2
  ret <4 x float> %j
}

; The first insertion is still read elsewhere: it stays, the second one
; bypasses it.
; CHECK-LABEL: define <4 x float> @overwrite_used(
; CHECK-NEXT: %i = insertelement <4 x float> %v, float %a, i32 2
; CHECK-NEXT: %j = insertelement <4 x float> %v, float %b, i32 2
; CHECK-NEXT: %s = fadd <4 x float> %i, %j
define <4 x float> @overwrite_used(<4 x float> %v, float %a, float %b) {
  %i = insertelement <4 x float> %v, float %a, i32 2
  %j = insertelement <4 x float> %i, float %b, i32 2
  %s = fadd <4 x float> %i, %j
  ret <4 x float> %s
}

; Other index, or an index that is another value: left unchanged.
; CHECK-LABEL: define float @other_index(
; CHECK-NEXT: %i = insertelement <4 x float> %v, float %x, i32 1
; CHECK-NEXT: %e = extractelement <4 x float> %i, i32 2
; CHECK-NEXT: %k = insertelement <4 x float> %v, float %x, i32 %n
; CHECK-NEXT: %f = extractelement <4 x float> %k, i32 %m
define float @other_index(<4 x float> %v, float %x, i32 %n, i32 %m) {
  %i = insertelement <4 x float> %v, float %x, i32 1
  %e = extractelement <4 x float> %i, i32 2
  %k = insertelement <4 x float> %v, float %x, i32 %n
  %f = extractelement <4 x float> %k, i32 %m
  %r = fadd float %e, %f
  ret float %r
}

; The same variable index reads back what was inserted.
; CHECK-LABEL: define i32 @variable_index(
; CHECK-NEXT: %i = insertelement <2 x i32> %v, i32 %x, i32 %n
; CHECK-NEXT: ret i32 %x
define i32 @variable_index(<2 x i32> %v, i32 %x, i32 %n) {
  %i = insertelement <2 x i32> %v, i32 %x, i32 %n
  %e = extractelement <2 x i32> %i, i32 %n
  ret i32 %e
}
