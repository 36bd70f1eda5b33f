; The type check, one probe declaration at a time: each RUN line puts one
; type in the probe's argument list.
; RUN: sed 's/PROBE/double/' %s > %t.ll && %zsk-opt %t.ll --pipeline --no-compile | FileCheck %s --check-prefix=REJECT
; RUN: sed 's/PROBE/i64 addrspace(1)*/' %s > %t.ll && %zsk-opt %t.ll --pipeline --no-compile | FileCheck %s --check-prefix=REJECT
; RUN: sed 's/PROBE/<2 x double>/' %s > %t.ll && %zsk-opt %t.ll --pipeline --no-compile | FileCheck %s --check-prefix=REJECT
; RUN: sed 's/PROBE/[4 x i64]/' %s > %t.ll && %zsk-opt %t.ll --pipeline --no-compile | FileCheck %s --check-prefix=REJECT
; RUN: sed 's/PROBE/{ i32, i64 }/' %s > %t.ll && %zsk-opt %t.ll --pipeline --no-compile | FileCheck %s --check-prefix=REJECT
; RUN: sed 's/PROBE/fp128/' %s > %t.ll && %zsk-opt %t.ll --pipeline --no-compile | FileCheck %s --check-prefix=REJECT
; RUN: sed 's/PROBE/%opencl.image3d_ro_t addrspace(1)*/' %s > %t.ll && %zsk-opt %t.ll --pipeline --no-compile | FileCheck %s --check-prefix=REJECT
; RUN: sed 's/PROBE/%foo*/' %s > %t.ll && %zsk-opt %t.ll --pipeline --no-compile | FileCheck %s --check-prefix=REJECT
; RUN: sed 's/PROBE/%opencl*/' %s > %t.ll && %zsk-opt %t.ll --pipeline --no-compile | FileCheck %s --check-prefix=REJECT
; RUN: sed 's/PROBE/i32, i64/' %s > %t.ll && %zsk-opt %t.ll --pipeline --no-compile | FileCheck %s --check-prefix=REJECT
;
; RUN: sed 's/PROBE/i32/' %s > %t.ll && %zsk-opt %t.ll --pipeline --no-compile | FileCheck %s --check-prefix=ADOPT
; RUN: sed 's/PROBE/half, float, i8, i16, i1, <4 x float>/' %s > %t.ll && %zsk-opt %t.ll --pipeline --no-compile | FileCheck %s --check-prefix=ADOPT
; RUN: sed 's/PROBE/%opencl.image1d_ro_t addrspace(1)*, %opencl.image1d_array_ro_t addrspace(1)*, %opencl.image1d_buffer_ro_t addrspace(1)*/' %s > %t.ll && %zsk-opt %t.ll --pipeline --no-compile | FileCheck %s --check-prefix=ADOPT
; RUN: sed 's/PROBE/%opencl.image2d_ro_t addrspace(1)*, %opencl.image2d_array_wo_t addrspace(1)*/' %s > %t.ll && %zsk-opt %t.ll --pipeline --no-compile | FileCheck %s --check-prefix=ADOPT
; RUN: sed 's/PROBE/%opencl.sampler_t addrspace(2)*, %opencl.event_t*, { i32, float }, {}/' %s > %t.ll && %zsk-opt %t.ll --pipeline --no-compile | FileCheck %s --check-prefix=ADOPT
; A structure that points to itself is checked once. In global memory it is
; rejected: a pointer there does not have the host's 4 bytes.
; RUN: sed 's/PROBE/%node*/' %s > %t.ll && %zsk-opt %t.ll --pipeline --no-compile | FileCheck %s --check-prefix=ADOPT
; RUN: sed 's/PROBE/%node addrspace(1)*/' %s > %t.ll && %zsk-opt %t.ll --pipeline --no-compile | FileCheck %s --check-prefix=REJECT
; RUN: sed 's/PROBE/%badnode addrspace(1)*/' %s > %t.ll && %zsk-opt %t.ll --pipeline --no-compile | FileCheck %s --check-prefix=REJECT
;
; RUN: sed 's/PROBE/double/' %s > %t.ll && %zsk-opt %t.ll --pipeline --no-compile 2>&1 >/dev/null | FileCheck %s --check-prefix=WHY

target datalayout = "e-p:32:32-i64:64-v16:16-v24:32-v32:32-v48:64-v96:128-v192:256-v256:256-v512:512-v1024:1024"
target triple = "spir-unknown-unknown"

; ADOPT: target triple = "zsk"
; ADOPT: !opencl.kernels
; REJECT: target triple = "spir-unknown-unknown"
; REJECT-NOT: !opencl.kernels
; WHY: warning: SPIR import: module not compiled: function "probe" takes the type double, which the GPU does not support

%opencl.image1d_ro_t = type opaque
%opencl.image1d_array_ro_t = type opaque
%opencl.image1d_buffer_ro_t = type opaque
%opencl.image2d_ro_t = type opaque
%opencl.image2d_array_wo_t = type opaque
%opencl.image3d_ro_t = type opaque
%opencl.sampler_t = type opaque
%opencl.event_t = type opaque
%foo = type opaque
%opencl = type opaque
%node = type { i32, %node addrspace(1)* }
%badnode = type { %badnode addrspace(1)*, i64 }

declare spir_func void @probe(PROBE)

define spir_kernel void @k() {
  ret void
}

!opencl.kernels = !{!0}
!opencl.spir.version = !{!1}
!opencl.ocl.version = !{!1}
!0 = !{void ()* @k}
!1 = !{i32 1, i32 2}
