; Copies and fills of a length known only at run time have no lowering.
; RUN: split-file %s %t
; RUN: not --crash %zsk-opt %t/cpy.ll --pass=ZSKLLVMIntrinsicLowerPass 2>&1 | FileCheck %s --check-prefix=CPY
; RUN: not --crash %zsk-opt %t/set.ll --pass=ZSKLLVMIntrinsicLowerPass 2>&1 | FileCheck %s --check-prefix=SET
; CPY: Non-const memcpy are not implemented
; SET: Non-const memset are not implemented

;--- cpy.ll
declare void @llvm.memcpy.p0i8.p0i8.i32(i8*, i8*, i32, i1 immarg)
define void @f(i8* %d, i8* %s, i32 %n) {
  call void @llvm.memcpy.p0i8.p0i8.i32(i8* %d, i8* %s, i32 %n, i1 false)
  ret void
}
;--- set.ll
declare void @llvm.memset.p0i8.i32(i8*, i8, i32, i1 immarg)
define void @f(i8* %d, i32 %n) {
  call void @llvm.memset.p0i8.i32(i8* %d, i8 0, i32 %n, i1 false)
  ret void
}
