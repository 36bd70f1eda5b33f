// Instruction shapes of the copy into local memory alone, through the whole
// pipeline: with a required size of 64 the guard and one block load of 64
// words; without one a load of 64 words; ten uchar as ten address adds,
// one-word loads and masks; eight ushort, fast, as four words and eight
// elements taken from them.
// RUN: kernc %s -DT=float -DCOUNT=64 -DREQD=64 | FileCheck %s --match-full-lines --check-prefix=FAST
// RUN: kernc %s -DT=float -DCOUNT=64 | FileCheck %s --match-full-lines --check-prefix=ANY
// RUN: kernc %s -DT=uchar -DCOUNT=10 | FileCheck %s --match-full-lines --check-prefix=UCHAR
// RUN: kernc %s -DT=uchar -DCOUNT=10 | FileCheck %s --match-full-lines --check-prefix=UCHAR-LOADS
// RUN: kernc %s -DT=uchar -DCOUNT=10 | FileCheck %s --match-full-lines --check-prefix=UCHAR-MASKS
// RUN: kernc %s -DT=ushort -DCOUNT=8 -DREQD=64 | FileCheck %s --match-full-lines --check-prefix=USHORT
// RUN: kernc %s -DT=ushort -DCOUNT=8 -DREQD=64 | FileCheck %s --match-full-lines --check-prefix=USHORT-SHIFTS
// RUN: kernc %s -DT=ushort -DCOUNT=8 -DREQD=64 | FileCheck %s --match-full-lines --check-prefix=USHORT-LOW

#ifdef REQD
#define ATTR __attribute__((reqd_work_group_size(REQD, 1, 1)))
#else
#define ATTR
#endif

void zsk_in(__local T *, __global const T *, uint) __asm("llvm.zsk.async_copy.p3.p1");
__kernel ATTR void k(__global const T *in, __local T *l, uint count) {
  zsk_in(l, in, COUNT);
}

// FAST:      {{[0-9]+}} OR r0.x <- id0.xxxx, id0.yyyy
// FAST-NEXT: {{[0-9]+}} IFNZ r0.xxxx
// FAST-NEXT: {{[0-9]+}} ELSE
// FAST-NEXT: {{[0-9]+}} MOV r1.x:s32 <- c19.xxxx:s32
// FAST-NEXT: {{[0-9]+}} BLOCKLOAD k0[r1.x*1].x:f32 <- c18.xxxx:s32, c18.yyyy:s32, #0x00000040:u32
// FAST-NEXT: {{[0-9]+}} ENDIF
// FAST-NEXT: {{[0-9]+}} RETURN

// ANY:      {{[0-9]+}} LOAD k0[r{{.*}}, #0x00000000:u32, #0x00000003:u32, #0x00000040:u32
// ANY-NEXT: {{[0-9]+}} ENDIF

// UCHAR: {{[0-9]+}} ADD6432 {{.*}} <- c18.yyyy:s32, c18.xxxx:s32, #0x00000009:u32

// UCHAR-LOADS-COUNT-10: {{.*}}, #0x00000000:u32, #0x00000003:u32, #0x00000001:u32
// UCHAR-LOADS-NOT:      {{.*}}, #0x00000000:u32, #0x00000003:u32, #0x00000001:u32
// UCHAR-LOADS:          {{[0-9]+}} RETURN

// UCHAR-MASKS-COUNT-10: {{.*}}, #0x000000ff
// UCHAR-MASKS-NOT:      {{.*}}, #0x000000ff
// UCHAR-MASKS:          {{[0-9]+}} RETURN

// USHORT: {{[0-9]+}} BLOCKLOAD {{.*}}, #0x00000004:u32

// USHORT-SHIFTS-COUNT-4: {{[0-9]+}} SHR {{.*}}
// USHORT-SHIFTS-NOT:     {{[0-9]+}} SHR {{.*}}
// USHORT-SHIFTS:         {{[0-9]+}} RETURN

// USHORT-LOW-COUNT-4: {{.*}}, #0x0000ffff
// USHORT-LOW-NOT:     {{.*}}, #0x0000ffff
// USHORT-LOW:         {{[0-9]+}} RETURN
