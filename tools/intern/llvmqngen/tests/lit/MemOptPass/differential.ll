; Bursts, merged loads, views of local memory and the read-only argument
; in the constant space read and write what the plain accesses did: the
; same output before and after, with host stand-ins for the intrinsics.
; RUN: %zsk-opt %s --pass=MemOptPass > %t.ll
; RUN: grep -c "call.*@llvm.zsk.burst_load" %t.ll | FileCheck %s --check-prefix=LOADS
; RUN: grep -c "call.*@llvm.zsk.burst_store" %t.ll | FileCheck %s --check-prefix=STORES
; RUN: grep -c "ReadOnlyArg =" %t.ll | FileCheck %s --check-prefix=RO
; RUN: lli %s > %t.before
; RUN: sed -e '/^target datalayout/d' -e 's/@llvm\.zsk\./@zsk.test./g' %t.ll > %t.run.ll
; RUN: llvm-link %t.run.ll %S/../Inputs/zsk-intrinsics.ll | lli > %t.after
; RUN: diff %t.before %t.after
; RUN: FileCheck %s < %t.after
; LOADS: {{[2-9]}}
; STORES: {{[1-9]}}
; RO: 1
; CHECK: out {{-?[0-9]+}}

@fmt = private constant [8 x i8] c"out %d\0A\00"
declare i32 @printf(i8*, ...)

define void @kernel(float addrspace(1)* %in, i32 addrspace(1)* %out, i32 addrspace(3)* %lds, i32 %i) {
entry:
  ; in[i .. i+3] and in[i+5], and in[i+1] once more
  %p0 = getelementptr inbounds float, float addrspace(1)* %in, i32 %i
  %x0 = load float, float addrspace(1)* %p0, align 4
  %i1 = add i32 %i, 1
  %p1 = getelementptr inbounds float, float addrspace(1)* %in, i32 %i1
  %x1 = load float, float addrspace(1)* %p1, align 4
  %i2 = add i32 %i, 2
  %p2 = getelementptr inbounds float, float addrspace(1)* %in, i32 %i2
  %x2 = load float, float addrspace(1)* %p2, align 4
  %i3 = add i32 %i, 3
  %p3 = getelementptr inbounds float, float addrspace(1)* %in, i32 %i3
  %x3 = load float, float addrspace(1)* %p3, align 4
  %i5 = add i32 %i, 5
  %p5 = getelementptr inbounds float, float addrspace(1)* %in, i32 %i5
  %x5 = load float, float addrspace(1)* %p5, align 4
  %x1b = load float, float addrspace(1)* %p1, align 4
  %s0 = fadd float %x0, %x1
  %s1 = fmul float %s0, %x2
  %s2 = fsub float %s1, %x3
  %s3 = fadd float %s2, %x5
  %s4 = fmul float %s3, %x1b
  %r = fptosi float %s4 to i32
  ; out[0 .. 3], then read back out[1] and write out[4], out[5]
  store i32 %r, i32 addrspace(1)* %out, align 4
  %o1 = getelementptr inbounds i32, i32 addrspace(1)* %out, i32 1
  %r1 = add i32 %r, 7
  store i32 %r1, i32 addrspace(1)* %o1, align 4
  %o2 = getelementptr inbounds i32, i32 addrspace(1)* %out, i32 2
  %r2 = mul i32 %r, 3
  store i32 %r2, i32 addrspace(1)* %o2, align 4
  %o3 = getelementptr inbounds i32, i32 addrspace(1)* %out, i32 3
  store i32 %i, i32 addrspace(1)* %o3, align 4
  %back = load i32, i32 addrspace(1)* %o1, align 4
  %o4 = getelementptr inbounds i32, i32 addrspace(1)* %out, i32 4
  store i32 %back, i32 addrspace(1)* %o4, align 4
  %o5 = getelementptr inbounds i32, i32 addrspace(1)* %out, i32 5
  %b2 = add i32 %back, %r2
  store i32 %b2, i32 addrspace(1)* %o5, align 4
  ; a swap in local memory, and a loop that reads and writes out
  %la = getelementptr i32, i32 addrspace(3)* %lds, i32 %i
  %lb = getelementptr i32, i32 addrspace(3)* %lds, i32 %i1
  %ta = load i32, i32 addrspace(3)* %la, align 4
  %tb = load i32, i32 addrspace(3)* %lb, align 4
  store i32 %tb, i32 addrspace(3)* %la, align 4
  store i32 %ta, i32 addrspace(3)* %lb, align 4
  %first = load i32, i32 addrspace(1)* %out, align 4
  br label %loop
loop:
  %k = phi i32 [ 0, %entry ], [ %k1, %loop ]
  %again = load i32, i32 addrspace(1)* %out, align 4
  %qk = getelementptr i32, i32 addrspace(1)* %out, i32 %k
  %vk = load i32, i32 addrspace(1)* %qk, align 4
  %k1 = add i32 %k, 1
  %qn = getelementptr i32, i32 addrspace(1)* %out, i32 %k1
  %vn = load i32, i32 addrspace(1)* %qn, align 4
  %m0 = add i32 %vk, %vn
  %m1 = add i32 %m0, %again
  %m = add i32 %m1, %first
  store i32 %m, i32 addrspace(1)* %qk, align 4
  %c = icmp ult i32 %k1, 6
  br i1 %c, label %loop, label %done
done:
  %l0 = load i32, i32 addrspace(3)* %la, align 4
  %l1 = load i32, i32 addrspace(3)* %lb, align 4
  %o6 = getelementptr inbounds i32, i32 addrspace(1)* %out, i32 6
  %ls = sub i32 %l0, %l1
  store i32 %ls, i32 addrspace(1)* %o6, align 4
  ret void
}

define i32 @main() {
entry:
  %in = alloca [16 x float], align 4
  %out = alloca [8 x i32], align 4
  %lds = alloca [4 x i32], align 4
  br label %fill
fill:
  %n = phi i32 [ 0, %entry ], [ %n1, %next ]
  %p = getelementptr [16 x float], [16 x float]* %in, i32 0, i32 %n
  %f0 = sitofp i32 %n to float
  %f = fmul float %f0, 1.25
  store float %f, float* %p
  %q = getelementptr [8 x i32], [8 x i32]* %out, i32 0, i32 %n
  %l = getelementptr [4 x i32], [4 x i32]* %lds, i32 0, i32 %n
  %small = icmp ult i32 %n, 8
  br i1 %small, label %clear, label %next
clear:
  store i32 0, i32* %q
  %tiny = icmp ult i32 %n, 4
  br i1 %tiny, label %lfill, label %next
lfill:
  %lv = mul i32 %n, 1000
  store i32 %lv, i32* %l
  br label %next
next:
  %n1 = add i32 %n, 1
  %c = icmp ult i32 %n1, 16
  br i1 %c, label %fill, label %run
run:
  %in0 = getelementptr [16 x float], [16 x float]* %in, i32 0, i32 0
  %out0 = getelementptr [8 x i32], [8 x i32]* %out, i32 0, i32 0
  %lds0 = getelementptr [4 x i32], [4 x i32]* %lds, i32 0, i32 0
  %gin = addrspacecast float* %in0 to float addrspace(1)*
  %gout = addrspacecast i32* %out0 to i32 addrspace(1)*
  %glds = addrspacecast i32* %lds0 to i32 addrspace(3)*
  call void @kernel(float addrspace(1)* %gin, i32 addrspace(1)* %gout, i32 addrspace(3)* %glds, i32 2)
  br label %sum
sum:
  %j = phi i32 [ 0, %run ], [ %j1, %sum ]
  %acc = phi i32 [ 0, %run ], [ %acc1, %sum ]
  %op = getelementptr [8 x i32], [8 x i32]* %out, i32 0, i32 %j
  %ov = load i32, i32* %op
  %am = mul i32 %acc, 31
  %acc1 = add i32 %am, %ov
  %j1 = add i32 %j, 1
  %cs = icmp ult i32 %j1, 8
  br i1 %cs, label %sum, label %print
print:
  %fp = getelementptr [8 x i8], [8 x i8]* @fmt, i32 0, i32 0
  call i32 (i8*, ...) @printf(i8* %fp, i32 %acc1)
  ret i32 0
}

!opencl.kernels = !{!0}
!0 = !{void (float addrspace(1)*, i32 addrspace(1)*, i32 addrspace(3)*, i32)* @kernel}
