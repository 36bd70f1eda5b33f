; RUN: %zsk-opt %s --pass=LowerPointerCasts | FileCheck %s
target triple = "spir-unknown-unknown"

; A local argument read as chars at an index the rewrite cannot take moves
; into global memory, at FlatWGID times the size of one of its elements.
; CHECK-LABEL: define spir_kernel void @spilled(
; CHECK-NEXT: %keep = alloca i32
; CHECK-NEXT: %WGID0 = call i32 @llvm.zsk.get_group_id(i32 0)
; CHECK-NEXT: %WGID1 = call i32 @llvm.zsk.get_group_id(i32 1)
; CHECK-NEXT: %WGSize1 = call i32 @llvm.zsk.get_local_size(i32 1)
; CHECK-NEXT: %WGID2 = call i32 @llvm.zsk.get_group_id(i32 2)
; CHECK-NEXT: %WGSize2 = call i32 @llvm.zsk.get_local_size(i32 2)
; CHECK-NEXT: [[T1:%[0-9]+]] = mul i32 %WGID0, %WGSize1
; CHECK-NEXT: [[T2:%[0-9]+]] = mul i32 [[T1]], %WGSize2
; CHECK-NEXT: [[T3:%[0-9]+]] = mul i32 %WGID1, %WGSize2
; CHECK-NEXT: [[T4:%[0-9]+]] = add i32 [[T2]], [[T3]]
; CHECK-NEXT: %FlatWGID = add i32 [[T4]], %WGID2
; CHECK-NEXT: %LocalOffset = mul i32 %FlatWGID, 4
; CHECK-NEXT: %LocalMemSpill = call i32 addrspace(1)* @llvm.zsk.pointer_offset.p1i32.p3i32(i32 addrspace(3)* %buf, i32 %LocalOffset)
; CHECK-NOT: addrspace(3)
; CHECK: load i8, i8 addrspace(1)*
; CHECK-NOT: addrspace(3)
; CHECK: ret void
define spir_kernel void @spilled(i32 addrspace(3)* %buf, i8 addrspace(1)* %out, i32 %i) {
  %keep = alloca i32
  %c = bitcast i32 addrspace(3)* %buf to i8 addrspace(3)*
  %g = getelementptr i8, i8 addrspace(3)* %c, i32 %i
  %x = load i8, i8 addrspace(3)* %g
  store i8 %x, i8 addrspace(1)* %out
  %w = getelementptr i32, i32 addrspace(3)* %buf, i32 %i
  store i32 7, i32 addrspace(3)* %w
  ret void
}

; A private array in the same situation stays where it is.
; CHECK-LABEL: define spir_kernel void @private_kept(
; CHECK-NOT: LocalMemSpill
; CHECK: ret void
define spir_kernel void @private_kept(i8 addrspace(1)* %out, i32 %i) {
  %a = alloca [4 x i32]
  %c = bitcast [4 x i32]* %a to i8*
  %g = getelementptr i8, i8* %c, i32 %i
  %x = load i8, i8* %g
  store i8 %x, i8 addrspace(1)* %out
  ret void
}

; CHECK: declare i32 addrspace(1)* @llvm.zsk.pointer_offset.p1i32.p3i32(i32 addrspace(3)*, i32) #[[ATTR:[0-9]+]]
; CHECK: attributes #[[ATTR]] = { nounwind readnone willreturn }

!opencl.kernels = !{!0, !1}
!0 = !{void (i32 addrspace(3)*, i8 addrspace(1)*, i32)* @spilled}
!1 = !{void (i8 addrspace(1)*, i32)* @private_kept}
