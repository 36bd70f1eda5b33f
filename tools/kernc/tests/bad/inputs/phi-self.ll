; EXPECT: invalid module:
target datalayout = "e-p:32:32-i64:64-v16:16-v24:32-v32:32-v48:64-v96:128-v192:256-v256:256-v512:512-v1024:1024"
target triple = "spir-unknown-unknown"
define spir_kernel void @k(i32 addrspace(1)* %p) {
entry:
  br label %loop
loop:
  %x = phi i32 [ 0, %entry ], [ %y, %loop ]
  %y = add i32 %y, 1
  store i32 %x, i32 addrspace(1)* %p
  br i1 true, label %loop, label %done
done:
  ret void
}
