; One call graph, as a full compile and as a built-in library build.
; RUN: %zsk-opt %s --pass=RemoveDeadFunctions | FileCheck %s --check-prefix=FULL
; RUN: %zsk-opt %s --pass=RemoveDeadFunctions --no-compile | FileCheck %s --check-prefix=LIB
; RUN: %zsk-opt %s --pass=RemoveDeadFunctions --blib | FileCheck %s --check-prefix=LIB
; The rules with the inliners, and the whole pipeline with the verifier after
; every pass.
; RUN: %zsk-opt %s --pass=RemoveDeadFunctions --pass=InlineFunctions | FileCheck %s --check-prefix=INL
; RUN: %zsk-opt %s --prepare | FileCheck %s --check-prefix=PIPE
target triple = "zsk"

%opencl.image2d_ro_t = type opaque

; FULL: @gv = internal global i32 0
; FULL: @decl = external global i32
; FULL: @llvm.used = appending global
; LIB: @gv = global i32 0
; LIB: @decl = external global i32
@gv = global i32 0
@decl = external global i32
@llvm.used = appending global [1 x i8*] [i8* bitcast (void ()* @kept to i8*)], section "llvm.metadata"

; FULL-LABEL: define spir_kernel void @kA(
; LIB-LABEL: define spir_kernel void @kA(
define spir_kernel void @kA(%opencl.image2d_ro_t addrspace(1)* %img) {
  call spir_func void @f()
  call spir_func void @f()
  call spir_func void @img(%opencl.image2d_ro_t addrspace(1)* %img)
  call spir_func void @ni()
  call spir_func void bitcast (void (i32)* @viacast to void (float)*)(float 1.0)
  %v = load i32, i32* @gv
  %w = load i32, i32* @decl
  ret void
}

define spir_kernel void @kB() {
  call spir_func void @f()
  ret void
}

; INL-LABEL: define spir_kernel void @kB(
; INL-NEXT: call spir_func void @f__inliner_duplicate()
; INL: define spir_func void @f() {
; INL: define spir_func void @img({{.*}}) #[[AI:[0-9]+]]
; INL: define spir_func void @ni() #[[NI:[0-9]+]]
; INL: define spir_func void @viacast(i32 %x) #[[AI]]
; INL: define spir_func void @f__inliner_duplicate() #[[AI]]
; INL-DAG: attributes #[[AI]] = { alwaysinline }
; INL-DAG: attributes #[[NI]] = { noinline }

; PIPE: @llvm.used = appending global
; PIPE: define spir_kernel void @kA(
; PIPE: define spir_kernel void @kB(
; PIPE-NOT: @dead
; PIPE-NOT: @ring
; PIPE-NOT: @builtin(
; PIPE: !opencl.kernels = !{!0, !1}

; FULL: define spir_func void @f()
; FULL: define spir_func void @img(
; FULL: define spir_func void @ni()
; FULL: define spir_func void @viacast(
; FULL-NOT: @dead1
; FULL-NOT: @dead2
; FULL-NOT: @deadint
; FULL-NOT: @builtin
; FULL: define spir_func void @kept()
; FULL: define internal spir_func void @keptcallee()
; FULL-NOT: @ring
; FULL: declare spir_func void @_Z7barrierj(i32)
; FULL-NOT: define
; FULL-NOT: declare

; LIB: define spir_func void @f()
; LIB: define spir_func void @viacast(
; LIB: define spir_func void @dead1()
; LIB: define internal spir_func void @dead2()
; LIB-NOT: @deadint
; LIB: declare spir_func void @builtin()
; LIB: define spir_func void @kept()
; LIB: define internal spir_func void @keptcallee()
; LIB-NOT: @ring
; LIB: declare spir_func void @_Z7barrierj(i32)
define spir_func void @f() {
  call spir_func void @_Z7barrierj(i32 1)
  ret void
}

define spir_func void @img(%opencl.image2d_ro_t addrspace(1)* %i) {
  ret void
}

define spir_func void @ni() noinline {
  ret void
}

; Reached only through a cast of the callee.
define spir_func void @viacast(i32 %x) {
  ret void
}

; A dead chain: dead2 goes after its caller.
define spir_func void @dead1() {
  call spir_func void @dead2()
  ret void
}

define internal spir_func void @dead2() {
  ret void
}

define internal spir_func void @deadint() {
  ret void
}

declare spir_func void @builtin()

; Kept by llvm.used, and what it calls with it.
define spir_func void @kept() {
  call spir_func void @keptcallee()
  ret void
}

define internal spir_func void @keptcallee() {
  ret void
}

; Two dead functions calling each other.
define internal spir_func void @ring1() {
  call spir_func void @ring2()
  ret void
}

define internal spir_func void @ring2() {
  call spir_func void @ring1()
  ret void
}

declare spir_func void @_Z7barrierj(i32)

!opencl.kernels = !{!0, !1}
!0 = !{void (%opencl.image2d_ro_t addrspace(1)*)* @kA}
!1 = !{void ()* @kB}
