; Which triples and metadata SPIR import takes. A rejected module keeps its
; triple, loses its kernel list and says why.
; RUN: %zsk-opt %s --pipeline --no-compile | FileCheck %s --check-prefix=ADOPT
; RUN: sed 's/"spir-unknown-unknown"/"zsk"/' %s > %t.ll && %zsk-opt %t.ll --pipeline --no-compile | FileCheck %s --check-prefix=NATIVE
; RUN: sed 's/"spir-unknown-unknown"/"spir64-unknown-unknown"/' %s > %t.ll && %zsk-opt %t.ll --pipeline --no-compile | FileCheck %s --check-prefix=REJECT -DTRIPLE=spir64-unknown-unknown
; RUN: sed 's/"spir-unknown-unknown"/"spir"/' %s > %t.ll && %zsk-opt %t.ll --pipeline --no-compile | FileCheck %s --check-prefix=REJECT -DTRIPLE=spir
; RUN: sed 's/"spir-unknown-unknown"/"x86_64-pc-linux-gnu"/; /opencl.spir.version/d' %s > %t.ll && %zsk-opt %t.ll --pipeline --no-compile | FileCheck %s --check-prefix=REJECT -DTRIPLE=x86_64-pc-linux-gnu
; RUN: sed '/opencl.ocl.version/d' %s > %t.ll && %zsk-opt %t.ll --pipeline --no-compile | FileCheck %s --check-prefix=REJECT -DTRIPLE=spir-unknown-unknown
; RUN: sed '/opencl.spir.version/d' %s > %t.ll && %zsk-opt %t.ll --pipeline --no-compile | FileCheck %s --check-prefix=REJECT -DTRIPLE=spir-unknown-unknown
; Native modules pass whatever metadata they carry.
; RUN: sed 's/"spir-unknown-unknown"/"zsk"/; /opencl.spir.version/d; /opencl.ocl.version/d' %s > %t.ll && %zsk-opt %t.ll --pipeline --no-compile | FileCheck %s --check-prefix=NATIVE
;
; RUN: sed 's/"spir-unknown-unknown"/"spir64-unknown-unknown"/' %s > %t.ll && %zsk-opt %t.ll --pipeline --no-compile 2>&1 >/dev/null | FileCheck %s --check-prefix=WHY64
; RUN: sed '/opencl.ocl.version/d' %s > %t.ll && %zsk-opt %t.ll --pipeline --no-compile 2>&1 >/dev/null | FileCheck %s --check-prefix=WHYOCL
; RUN: sed '/opencl.spir.version/d' %s > %t.ll && %zsk-opt %t.ll --pipeline --no-compile 2>&1 >/dev/null | FileCheck %s --check-prefix=WHYSPIR
; RUN: %zsk-opt %s --pipeline --no-compile 2>&1 >/dev/null | count 0

target datalayout = "e-p:32:32-i64:64-v16:16-v24:32-v32:32-v48:64-v96:128-v192:256-v256:256-v512:512-v1024:1024"
target triple = "spir-unknown-unknown"

; ADOPT: target datalayout = "e-p:32:32:32-a0:8:32-i1:8:8-i8:8:8-i16:16:16-i32:32:32-i64:32:64-f16:16:16-f32:32:32-f64:32:64"
; ADOPT: target triple = "zsk"
; ADOPT: !opencl.kernels = !{!0}

; NATIVE: target triple = "zsk"
; NATIVE: !opencl.kernels = !{!0}

; REJECT: target triple = "[[TRIPLE]]"
; REJECT-NOT: !opencl.kernels

; WHY64: warning: SPIR import: module not compiled: the SPIR target triple "spir64-unknown-unknown" is not "spir-unknown-unknown"
; WHYOCL: warning: SPIR import: module not compiled: the module has no "opencl.ocl.version"
; WHYSPIR: warning: SPIR import: module not compiled: the target triple is "spir-unknown-unknown" and the module has no "opencl.spir.version"

define spir_kernel void @k(i32 addrspace(1)* %p) {
  store i32 1, i32 addrspace(1)* %p
  ret void
}

!opencl.kernels = !{!0}
!opencl.spir.version = !{!1}
!opencl.ocl.version = !{!1}
!0 = !{void (i32 addrspace(1)*)* @k}
!1 = !{i32 1, i32 2}
