; EXPECT: error
target datalayout = "e-p:32:32-i64:nonsense"
target triple = "spir-unknown-unknown"
define spir_kernel void @k() {
entry:
  ret void
}
