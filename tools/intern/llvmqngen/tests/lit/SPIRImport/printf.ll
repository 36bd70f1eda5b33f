; printf's float-to-double promotion is undone before the type check, in
; the 3.3 form (a conversion call) and in clang 14's (fpext, or a constant
; folded from one).
; RUN: %zsk-opt %s --pipeline --no-compile | FileCheck %s

target triple = "spir-unknown-unknown"

@fmt = internal addrspace(2) constant [4 x i8] c"%f\0A\00"

; CHECK-LABEL: define spir_kernel void @k(
define spir_kernel void @k(float %f, <4 x float> %v, i32 %i) {
  %fmt = getelementptr [4 x i8], [4 x i8] addrspace(2)* @fmt, i32 0, i32 0

  ; CHECK: %conv = call spir_func double @_Z14convert_doublef(float %f)
  ; CHECK-NEXT: %a = call spir_func i32 (i8 addrspace(2)*, ...) @printf(i8 addrspace(2)* %fmt, float %f, i32 %i), !dbg
  %conv = call spir_func double @_Z14convert_doublef(float %f)
  %a = call spir_func i32 (i8 addrspace(2)*, ...) @printf(i8 addrspace(2)* %fmt, double %conv, i32 %i), !dbg !8

  ; CHECK-NEXT: %b = tail call spir_func i32 (i8 addrspace(2)*, ...) @printf(i8 addrspace(2)* %fmt, <4 x float> %v)
  %ext = fpext <4 x float> %v to <4 x double>
  %b = tail call spir_func i32 (i8 addrspace(2)*, ...) @printf(i8 addrspace(2)* %fmt, <4 x double> %ext)

  ; CHECK-NEXT: %c = call spir_func i32 (i8 addrspace(2)*, ...) @printf(i8 addrspace(2)* %fmt, float 1.500000e+00, double 1.000000e-01)
  %c = call spir_func i32 (i8 addrspace(2)*, ...) @printf(i8 addrspace(2)* %fmt, double 1.5, double 0.1)

  ; Plain arguments and a format alone are left as they are.
  ; CHECK-NEXT: %d = call spir_func i32 (i8 addrspace(2)*, ...) @printf(i8 addrspace(2)* %fmt, i32 %i, float %f)
  ; CHECK-NEXT: %e = call spir_func i32 (i8 addrspace(2)*, ...) @printf(i8 addrspace(2)* %fmt)
  %d = call spir_func i32 (i8 addrspace(2)*, ...) @printf(i8 addrspace(2)* %fmt, i32 %i, float %f)
  %e = call spir_func i32 (i8 addrspace(2)*, ...) @printf(i8 addrspace(2)* %fmt)
  ; CHECK-NEXT: ret void
  ret void
}

; CHECK: !opencl.kernels

declare spir_func i32 @printf(i8 addrspace(2)*, ...)
declare spir_func double @_Z14convert_doublef(float)

!opencl.kernels = !{!0}
!opencl.spir.version = !{!1}
!opencl.ocl.version = !{!1}
!llvm.module.flags = !{!2}
!llvm.dbg.cu = !{!3}
!0 = !{void (float, <4 x float>, i32)* @k}
!1 = !{i32 1, i32 2}
!2 = !{i32 2, !"Debug Info Version", i32 3}
!3 = distinct !DICompileUnit(language: DW_LANG_OpenCL, file: !4, emissionKind: FullDebug)
!4 = !DIFile(filename: "k.cl", directory: "/")
!5 = distinct !DISubprogram(name: "k", scope: !4, file: !4, line: 1, type: !6, unit: !3, spFlags: DISPFlagDefinition)
!6 = !DISubroutineType(types: !7)
!7 = !{null}
!8 = !DILocation(line: 3, scope: !5)
