#!/bin/sh
# three-routes.sh OUTDIR FILE.cl: FILE's record through clang as a program
# parsing the default header (its bitcode then through kernc), through kernc
# parsing the header itself (a reserved macro name makes it do so) and through
# kernc with the precompiled header; the three must be the same bytes. A run
# case's build options, where it has them, go to all three.
set -e
out=$1 f=$2
n=$(basename "$f" .cl)
case_file=${f%.cl}.case
opts=
[ -f "$case_file" ] && opts=$(sed -n 's/^options //p' "$case_file")
# clang's driver drops -cl-denorms-are-zero for this target; -cc1 does not know it.
cc1_opts=$(echo "$opts" | sed 's/-cl-denorms-are-zero//')
clang -cc1 -triple spir-unknown-unknown -cl-std=CL1.2 -finclude-default-header \
  -cl-ext=-cl_khr_fp64 -cl-kernel-arg-info -O1 -disable-llvm-passes -relaxed-aliasing -emit-llvm-bc -x cl \
  $cc1_opts -o "$out/$n.bc" "$f"
kernc "$out/$n.bc" $opts | tail -n +2 > "$out/$n.program"
kernc "$f" $opts -D __ZORVI_PARSE_HEADER | tail -n +2 > "$out/$n.header"
kernc "$f" $opts | tail -n +2 > "$out/$n.pch"
cmp "$out/$n.program" "$out/$n.pch"
cmp "$out/$n.header" "$out/$n.pch"
