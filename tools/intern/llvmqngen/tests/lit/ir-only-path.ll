; The IR-only path stores the module's bitcode, whatever the compile flag says
; for a "BLIB" program, and changes nothing in the module.
; RUN: %zsk-opt %s --pipeline --no-compile | FileCheck %s
; RUN: %zsk-opt %s --pipeline --blib | FileCheck %s --check-prefix=BLIB
; RUN: %zsk-opt %s --pass=zsk-ir-dumper | FileCheck %s

target triple = "spir-unknown-unknown"

define spir_kernel void @k(i32 addrspace(1)* %p) {
entry:
  %x = alloca i32, align 4
  store i32 1, i32* %x, align 4
  %v = load i32, i32* %x, align 4
  store i32 %v, i32 addrspace(1)* %p, align 4
  ret void
}

; CHECK: %x = alloca i32
; CHECK: ; bitcode: {{[1-9][0-9]*}} bytes
; CHECK-NOT: (no copy)
; BLIB: ; kind tag: "BLIB"
; BLIB: ; bitcode: {{[1-9][0-9]*}} bytes
