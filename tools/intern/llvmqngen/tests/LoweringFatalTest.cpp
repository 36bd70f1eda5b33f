// Shapes of the peepholes and edge cases of the lowering, as compact
// listings of the kernel's records (LABEL and BLOCK markers and the final
// RETURN left out; r temporaries, c constants, k coefficients, id IDs, p and
// v the private array and the vector scratch, # immediates).
#include "LoweringSupport.h"

using namespace lowertest;

namespace {

struct ShapeCase {
  const char *pszName;
  const char *pszArgs;
  const char *pszBody;
  const char *pszExpected;
  bool bUnsafe;
  bool bNoInfs;
  bool bFormats;
};

const ShapeCase kCases[] = {
    {"MulByZeroIsAMove", "i32 %x, i32 addrspace(1)* %o",
     "  %m = mul i32 %x, 0\n"
     "  store i32 %m, i32 addrspace(1)* %o",
     "MOV r0.x <- #0\n"
     "STORE c19.x, c19.y, #1, #3, r0.x\n",
     false, false, false},
    {"MulZeroOnTheLeftMultiplies", "i32 %x, i32 addrspace(1)* %o",
     "  %m = mul i32 0, %x\n"
     "  store i32 %m, i32 addrspace(1)* %o",
     "MUL r0.x <- #0, c18.x\n"
     "STORE c19.x, c19.y, #1, #3, r0.x\n",
     false, false, false},
    {"FMulByZeroMultipliesByDefault", "float %x, float addrspace(1)* %o",
     "  %m = fmul float %x, 0.0\n"
     "  store float %m, float addrspace(1)* %o",
     "MUL r0.x <- c18.x, #0\n"
     "STORE c19.x, c19.y, #1, #3, r0.x\n",
     false, false, false},
    {"FMulByZeroUnderUnsafeMath", "float %x, float addrspace(1)* %o",
     "  %m = fmul float %x, 0.0\n"
     "  store float %m, float addrspace(1)* %o",
     "MOV r0.x <- #0\n"
     "STORE c19.x, c19.y, #1, #3, r0.x\n",
     true, false, false},
    {"FMulByNegativeZeroUnderNoInfs", "float %x, float addrspace(1)* %o",
     "  %m = fmul float %x, -0.0\n"
     "  store float %m, float addrspace(1)* %o",
     "MOV r0.x <- #0x80000000\n"
     "STORE c19.x, c19.y, #1, #3, r0.x\n",
     false, true, false},
    {"XorBoolTrueSelects", "i32 %x, i32 %y, i32 addrspace(1)* %o",
     "  %c = icmp slt i32 %x, %y\n"
     "  %n = xor i1 %c, true\n"
     "  %z = zext i1 %n to i32\n"
     "  store i32 %z, i32 addrspace(1)* %o",
     "TESTLT r0.x <- c18.x, c19.x\n"
     "SELECT r0.x <- r0.x, #1, #0\n"
     "SELECT r1.x <- r0.x, #0, #1\n"
     "MOV r2.x <- r1.x\n"
     "STORE c20.x, c20.y, #1, #3, r2.x\n",
     false, false, false},
    {"XorBoolFalseIsXor", "i32 %x, i32 %y, i32 addrspace(1)* %o",
     "  %c = icmp slt i32 %x, %y\n"
     "  %n = xor i1 %c, false\n"
     "  %z = zext i1 %n to i32\n"
     "  store i32 %z, i32 addrspace(1)* %o",
     "TESTLT r0.x <- c18.x, c19.x\n"
     "SELECT r0.x <- r0.x, #1, #0\n"
     "XOR r1.x <- r0.x, #0\n"
     "MOV r2.x <- r1.x\n"
     "STORE c20.x, c20.y, #1, #3, r2.x\n",
     false, false, false},
    {"XorBoolVectorTrueSelects", "<2 x i32> %x, <2 x i32> %y, <2 x i32> addrspace(1)* %o",
     "  %c = icmp slt <2 x i32> %x, %y\n"
     "  %n = xor <2 x i1> %c, <i1 true, i1 true>\n"
     "  %s = select <2 x i1> %n, <2 x i32> %x, <2 x i32> %y\n"
     "  store <2 x i32> %s, <2 x i32> addrspace(1)* %o",
     "TESTLT r0.xy <- c18.xy, c19.xy\n"
     "SELECT r1.xy <- r0.xy, #0, #1\n"
     "SELECT r2.xy <- r1.xy, c18.xy, c19.xy\n"
     "STORE c20.x, c20.y, #2, #3, r2.xy\n",
     false, false, false},
    {"AShrShortWidensFirst", "i16 %h, i16 %s, i16 addrspace(1)* %o",
     "  %r = ashr i16 %h, %s\n"
     "  store i16 %r, i16 addrspace(1)* %o",
     "MOV r1.x:s32 <- c18.x:s16\n"
     "ASR r0.x <- r1.x, c19.x\n"
     "STORE c20.x:s32, c20.y:s32, #1:u32, #3:u32, r0.x:s16\n",
     false, false, true},
    {"AShrIntIsOneShift", "i32 %h, i32 %s, i32 addrspace(1)* %o",
     "  %r = ashr i32 %h, %s\n"
     "  store i32 %r, i32 addrspace(1)* %o",
     "ASR r0.x <- c18.x, c19.x\n"
     "STORE c20.x, c20.y, #1, #3, r0.x\n",
     false, false, false},
    {"LShrCharZeroExtendsFirst", "i8 %h, i8 %s, i8 addrspace(1)* %o",
     "  %r = lshr i8 %h, %s\n"
     "  store i8 %r, i8 addrspace(1)* %o",
     "MOV r1.x:u32 <- c18.x:u8\n"
     "SHR r0.x <- r1.x, c19.x\n"
     "STORE c20.x:s32, c20.y:s32, #1:u32, #3:u32, r0.x:s8\n",
     false, false, true},
    {"SignedAndUnsignedGreaterThan", "i32 %a, i32 %b, i32 addrspace(1)* %o",
     "  %c = icmp sgt i32 %a, %b\n"
     "  %d = icmp ugt i32 %a, %b\n"
     "  %e = and i1 %c, %d\n"
     "  %z = zext i1 %e to i32\n"
     "  store i32 %z, i32 addrspace(1)* %o",
     "TESTLT r0.x:s32 <- c19.x:s32, c18.x:s32\n"
     "SELECT r0.x:s32 <- r0.x:s32, #1:u32, #0:u32\n"
     "TESTLT r1.x:u32 <- c19.x:u32, c18.x:u32\n"
     "SELECT r1.x:s32 <- r1.x:s32, #1:u32, #0:u32\n"
     "AND r2.x <- r0.x, r1.x\n"
     "MOV r3.x:u32 <- r2.x:u32\n"
     "STORE c20.x:s32, c20.y:s32, #1:u32, #3:u32, r3.x:s32\n",
     false, false, true},
    {"CompareForBranchOnly", "i32 %a, i32 %b, i32 addrspace(1)* %o",
     "  %c = icmp slt i32 %a, %b\n"
     "  br i1 %c, label %t, label %f\n"
     "t:\n"
     "  store i32 1, i32 addrspace(1)* %o\n"
     "  br label %f\n"
     "f:",
     "TESTLT r0.x <- c18.x, c19.x\n"
     "IFNZ r0.x\n"
     "JUMP L1\n"
     "ELSE\n"
     "JUMP L2\n"
     "ENDIF\n"
     "STORE c20.x, c20.y, #1, #3, #1\n"
     "JUMP L2\n",
     false, false, false},
    {"CompareForSelectAndSExtOnly", "float %a, float %b, i32 addrspace(1)* %o",
     "  %c = fcmp olt float %a, %b\n"
     "  %s = select i1 %c, i32 3, i32 4\n"
     "  %x = sext i1 %c to i32\n"
     "  %r = add i32 %s, %x\n"
     "  store i32 %r, i32 addrspace(1)* %o",
     "TESTLT r0.x <- c18.x, c19.x\n"
     "SELECT r1.x <- r0.x, #3, #4\n"
     "MOV r2.x <- r0.x\n"
     "ADD r3.x <- r1.x, r2.x\n"
     "STORE c20.x, c20.y, #1, #3, r3.x\n",
     false, false, false},
    {"CompareZExtOnce", "float %a, float %b, i32 addrspace(1)* %o",
     "  %c = fcmp olt float %a, %b\n"
     "  %z = zext i1 %c to i32\n"
     "  %y = zext i1 %c to i32\n"
     "  %r = add i32 %z, %y\n"
     "  store i32 %r, i32 addrspace(1)* %o",
     "TESTLT r0.x <- c18.x, c19.x\n"
     "SELECT r0.x <- r0.x, #1, #0\n"
     "MOV r1.x <- r0.x\n"
     "MOV r2.x <- r0.x\n"
     "ADD r3.x <- r1.x, r2.x\n"
     "STORE c20.x, c20.y, #1, #3, r3.x\n",
     false, false, false},
    {"UnorderedIsNotOfOrdered", "float %a, float %b, i32 addrspace(1)* %o",
     "  %c = fcmp ult float %a, %b\n"
     "  %x = sext i1 %c to i32\n"
     "  store i32 %x, i32 addrspace(1)* %o",
     "TESTGE r0.x <- c18.x, c19.x\n"
     "NOT r0.x <- r0.x\n"
     "MOV r1.x <- r0.x\n"
     "STORE c20.x, c20.y, #1, #3, r1.x\n",
     false, false, false},
    {"OrderedAndUnordered", "float %a, float %b, i32 addrspace(1)* %o",
     "  %c = fcmp ord float %a, %b\n"
     "  %d = fcmp uno float %a, %b\n"
     "  %x = sext i1 %c to i32\n"
     "  %y = sext i1 %d to i32\n"
     "  %r = sub i32 %x, %y\n"
     "  store i32 %r, i32 addrspace(1)* %o",
     "TESTEQ r0.x <- c18.x, c18.x\n"
     "TESTEQ r1.x <- c19.x, c19.x\n"
     "AND r0.x <- r0.x, r1.x\n"
     "TESTEQ r2.x <- c18.x, c18.x\n"
     "TESTEQ r3.x <- c19.x, c19.x\n"
     "AND r2.x <- r2.x, r3.x\n"
     "NOT r2.x <- r2.x\n"
     "MOV r4.x <- r0.x\n"
     "MOV r5.x <- r2.x\n"
     "SUB r6.x <- r4.x, r5.x\n"
     "STORE c20.x, c20.y, #1, #3, r6.x\n",
     false, false, false},
    {"PointerEquality", "i32 addrspace(1)* %p, i32 addrspace(1)* %q, i32 addrspace(1)* %o",
     "  %c = icmp eq i32 addrspace(1)* %p, %q\n"
     "  %x = sext i1 %c to i32\n"
     "  store i32 %x, i32 addrspace(1)* %o",
     "TESTEQ r1.xy <- c18.xy, c19.xy\n"
     "AND r0.x <- r1.x, r1.y\n"
     "MOV r2.x <- r0.x\n"
     "STORE c20.x, c20.y, #1, #3, r2.x\n",
     false, false, false},
    {"UDivByEightShifts", "i32 %x, i32 addrspace(1)* %o",
     "  %r = udiv i32 %x, 8\n"
     "  store i32 %r, i32 addrspace(1)* %o",
     "SHR r0.x <- c18.x, #3\n"
     "STORE c19.x, c19.y, #1, #3, r0.x\n",
     false, false, false},
    {"SDivByEightBiasesAndShifts", "i32 %x, i32 addrspace(1)* %o",
     "  %r = sdiv i32 %x, 8\n"
     "  store i32 %r, i32 addrspace(1)* %o",
     "ASR r1.x <- c18.x, #31\n"
     "SHR r1.x <- r1.x, #29\n"
     "ADD r1.x <- c18.x, r1.x\n"
     "ASR r0.x <- r1.x, #3\n"
     "STORE c19.x, c19.y, #1, #3, r0.x\n",
     false, false, false},
    {"SDivByOneMoves", "i32 %x, i32 addrspace(1)* %o",
     "  %r = sdiv i32 %x, 1\n"
     "  store i32 %r, i32 addrspace(1)* %o",
     "MOV r0.x <- c18.x\n"
     "STORE c19.x, c19.y, #1, #3, r0.x\n",
     false, false, false},
    {"SDivByZeroDivides", "i32 %x, i32 addrspace(1)* %o",
     "  %r = sdiv i32 %x, 0\n"
     "  store i32 %r, i32 addrspace(1)* %o",
     "DIV r0.x <- c18.x, #0\n"
     "STORE c19.x, c19.y, #1, #3, r0.x\n",
     false, false, false},
    {"UDivBySixDivides", "i32 %x, i32 addrspace(1)* %o",
     "  %r = udiv i32 %x, 6\n"
     "  store i32 %r, i32 addrspace(1)* %o",
     "DIV r0.x <- c18.x, #6\n"
     "STORE c19.x, c19.y, #1, #3, r0.x\n",
     false, false, false},
    {"SDivByMinimumDivides", "i32 %x, i32 addrspace(1)* %o",
     "  %r = sdiv i32 %x, -2147483648\n"
     "  store i32 %r, i32 addrspace(1)* %o",
     "DIV r0.x <- c18.x, #0x80000000\n"
     "STORE c19.x, c19.y, #1, #3, r0.x\n",
     false, false, false},
    {"UDivByHighBitShifts", "i32 %x, i32 addrspace(1)* %o",
     "  %r = udiv i32 %x, -2147483648\n"
     "  store i32 %r, i32 addrspace(1)* %o",
     "SHR r0.x <- c18.x, #31\n"
     "STORE c19.x, c19.y, #1, #3, r0.x\n",
     false, false, false},
    {"URemCharGoesThroughWords", "i8 %a, i8 %b, i8 addrspace(1)* %o",
     "  %r = urem i8 %a, %b\n"
     "  store i8 %r, i8 addrspace(1)* %o",
     "MOV r3.x:u32 <- c18.x:u8\n"
     "MOV r4.x:u32 <- c19.x:u8\n"
     "DIVREM r2.x:u32, r1.x:u32 <- r3.x:u32, r4.x:u32\n"
     "MOV r0.x:u8 <- r1.x:u32\n"
     "STORE c20.x:s32, c20.y:s32, #1:u32, #3:u32, r0.x:u8\n",
     false, false, true},
    {"FDivUnderUnsafeMath", "float %a, float %b, float addrspace(1)* %o",
     "  %r = fdiv float %a, %b\n"
     "  store float %r, float addrspace(1)* %o",
     "RECIP r0.x <- c19.x\n"
     "MUL r0.x <- c18.x, r0.x\n"
     "STORE c20.x, c20.y, #1, #3, r0.x\n",
     true, false, false},
    {"FDivGuarded", "float %a, float %b, float addrspace(1)* %o",
     "  %r = fdiv float %a, %b\n"
     "  store float %r, float addrspace(1)* %o",
     "RECIP r0.x <- c19.x\n"
     "ABS r1.x <- r0.x\n"
     "IFNZ r1.x\n"
     "MUL r0.x <- c18.x, r0.x\n"
     "ELSE\n"
     "MUL r1.x <- c18.x, #0x3E800000\n"
     "MUL r0.x <- c19.x, #0x3E800000\n"
     "RECIP r0.x <- r0.x\n"
     "MUL r0.x <- r0.x, r1.x\n"
     "ENDIF\n"
     "STORE c20.x, c20.y, #1, #3, r0.x\n",
     false, false, false},
    {"TruncToCharMasks", "i32 %x, i8 addrspace(1)* %o",
     "  %t = trunc i32 %x to i8\n"
     "  store i8 %t, i8 addrspace(1)* %o",
     "AND r0.x <- c18.x, #255\n"
     "STORE c19.x, c19.y, #1, #3, r0.x\n",
     false, false, false},
    {"TruncOfShiftBy24Aliases", "i32 %x, i8 addrspace(1)* %o",
     "  %s = lshr i32 %x, 24\n"
     "  %t = trunc i32 %s to i8\n"
     "  store i8 %t, i8 addrspace(1)* %o",
     "SHR r0.x <- c18.x, #24\n"
     "STORE c19.x:s32, c19.y:s32, #1:u32, #3:u32, r0.x:u8\n",
     false, false, true},
    {"TruncOfShiftBy16Masks", "i32 %x, i8 addrspace(1)* %o",
     "  %s = lshr i32 %x, 16\n"
     "  %t = trunc i32 %s to i8\n"
     "  store i8 %t, i8 addrspace(1)* %o",
     "SHR r0.x <- c18.x, #16\n"
     "AND r1.x <- r0.x, #255\n"
     "STORE c19.x, c19.y, #1, #3, r1.x\n",
     false, false, false},
    {"TruncToBoolKeepsBitZero", "i32 %x, i32 addrspace(1)* %o",
     "  %t = trunc i32 %x to i1\n"
     "  %s = select i1 %t, i32 5, i32 6\n"
     "  store i32 %s, i32 addrspace(1)* %o",
     "AND r0.x <- c18.x, #1\n"
     "SELECT r1.x <- r0.x, #5, #6\n"
     "STORE c19.x, c19.y, #1, #3, r1.x\n",
     false, false, false},
    {"SExtOfNonComparisonSelects", "i32 %x, i32 addrspace(1)* %o",
     "  %t = trunc i32 %x to i1\n"
     "  %s = sext i1 %t to i32\n"
     "  store i32 %s, i32 addrspace(1)* %o",
     "AND r0.x <- c18.x, #1\n"
     "SELECT r1.x <- r0.x, #0xFFFFFFFF, #0\n"
     "STORE c19.x, c19.y, #1, #3, r1.x\n",
     false, false, false},
    {"ZExtOfVectorComparisonSelects", "<2 x float> %a, <2 x float> %b, <2 x i32> addrspace(1)* %o",
     "  %c = fcmp olt <2 x float> %a, %b\n"
     "  %z = zext <2 x i1> %c to <2 x i32>\n"
     "  store <2 x i32> %z, <2 x i32> addrspace(1)* %o",
     "TESTLT r0.xy <- c18.xy, c19.xy\n"
     "SELECT r1.xy <- r0.xy, #1, #0\n"
     "STORE c20.x, c20.y, #2, #3, r1.xy\n",
     false, false, false},
    {"FPToUIUnderUnsafeMathTruncates", "float %f, i32 addrspace(1)* %o",
     "  %u = fptoui float %f to i32\n"
     "  store i32 %u, i32 addrspace(1)* %o",
     "MOV r0.x:u32 <- c18.x:f32\n"
     "STORE c19.x:s32, c19.y:s32, #1:u32, #3:u32, r0.x:s32\n",
     true, false, true},
    {"SIToFPRoundsToNearest", "i32 %x, float addrspace(1)* %o",
     "  %f = sitofp i32 %x to float\n"
     "  store float %f, float addrspace(1)* %o",
     "MOV_RNE r0.x:f32 <- c18.x:s32\n"
     "STORE c19.x:s32, c19.y:s32, #1:u32, #3:u32, r0.x:f32\n",
     false, false, true},
    {"UIToFPOfBoolSelects", "i32 %a, i32 %b, float addrspace(1)* %o",
     "  %c = icmp eq i32 %a, %b\n"
     "  %f = uitofp i1 %c to float\n"
     "  store float %f, float addrspace(1)* %o",
     "TESTEQ r0.x <- c18.x, c19.x\n"
     "SELECT r0.x <- r0.x, #1, #0\n"
     "SELECT r1.x <- r0.x, #0x3F800000, #0\n"
     "STORE c20.x, c20.y, #1, #3, r1.x\n",
     false, false, false},
    {"PtrToIntOfPrivatePointerIsZero", "i32 %x, i32 addrspace(1)* %o",
     "  %a = alloca i32\n"
     "  store i32 %x, i32* %a\n"
     "  %p = ptrtoint i32* %a to i32\n"
     "  store i32 %p, i32 addrspace(1)* %o",
     "MOV r0.x <- #0\n"
     "MOV r1.x <- r0.x\n"
     "ADD r0.x <- r0.x, #1\n"
     "MOV p0[r1].x <- c18.x\n"
     "MOV r2.x <- #0\n"
     "STORE c19.x, c19.y, #1, #3, r2.x\n",
     false, false, false},
    {"PtrToIntOfGlobalPointerIsLowWord", "i32 addrspace(1)* %o",
     "  %p = ptrtoint i32 addrspace(1)* %o to i32\n"
     "  store i32 %p, i32 addrspace(1)* %o",
     "MOV r0.x <- c18.y\n"
     "STORE c18.x, c18.y, #1, #3, r0.x\n",
     false, false, false},
    {"BitcastFloatToIntMoves", "float %f, i32 addrspace(1)* %o",
     "  %b = bitcast float %f to i32\n"
     "  store i32 %b, i32 addrspace(1)* %o",
     "MOV r0.x <- c18.x\n"
     "STORE c19.x, c19.y, #1, #3, r0.x\n",
     false, false, false},
    {"BitcastCharsToIntPacksLowFirst", "<4 x i8> %v, i32 addrspace(1)* %o",
     "  %b = bitcast <4 x i8> %v to i32\n"
     "  store i32 %b, i32 addrspace(1)* %o",
     "AND r0.x <- c18.x, #255\n"
     "AND r1.x <- c18.y, #255\n"
     "SHL r1.x <- r1.x, #8\n"
     "OR r0.x <- r0.x, r1.x\n"
     "AND r1.x <- c18.z, #255\n"
     "SHL r1.x <- r1.x, #16\n"
     "OR r0.x <- r0.x, r1.x\n"
     "AND r1.x <- c18.w, #255\n"
     "SHL r1.x <- r1.x, #24\n"
     "OR r0.x <- r0.x, r1.x\n"
     "STORE c19.x, c19.y, #1, #3, r0.x\n",
     false, false, false},
    {"BitcastIntToCharsSplitsLowFirst", "i32 %x, <4 x i8> addrspace(1)* %o",
     "  %b = bitcast i32 %x to <4 x i8>\n"
     "  store <4 x i8> %b, <4 x i8> addrspace(1)* %o",
     "SHR r0.x <- c18.x, #0\n"
     "AND r0.x <- r0.x, #255\n"
     "SHR r0.y <- c18.x, #8\n"
     "AND r0.y <- r0.y, #255\n"
     "SHR r0.z <- c18.x, #16\n"
     "AND r0.z <- r0.z, #255\n"
     "SHR r0.w <- c18.x, #24\n"
     "AND r0.w <- r0.w, #255\n"
     "AND r1.x <- r0.x, #255\n"
     "AND r2.x <- r0.y, #255\n"
     "SHL r2.x <- r2.x, #8\n"
     "OR r1.x <- r1.x, r2.x\n"
     "AND r2.x <- r0.z, #255\n"
     "SHL r2.x <- r2.x, #16\n"
     "OR r1.x <- r1.x, r2.x\n"
     "AND r2.x <- r0.w, #255\n"
     "SHL r2.x <- r2.x, #24\n"
     "OR r1.x <- r1.x, r2.x\n"
     "STORE c19.x, c19.y, #1, #3, r1.x\n",
     false, false, false},
    {"BitcastCharsToShortsPacksPairs", "<4 x i8> %v, <2 x i16> addrspace(1)* %o",
     "  %b = bitcast <4 x i8> %v to <2 x i16>\n"
     "  store <2 x i16> %b, <2 x i16> addrspace(1)* %o",
     "AND r0.x <- c18.x, #255\n"
     "AND r1.x <- c18.y, #255\n"
     "SHL r1.x <- r1.x, #8\n"
     "OR r0.x <- r0.x, r1.x\n"
     "AND r0.y <- c18.z, #255\n"
     "AND r1.x <- c18.w, #255\n"
     "SHL r1.x <- r1.x, #8\n"
     "OR r0.y <- r0.y, r1.x\n"
     "AND r2.x <- r0.x, #65535\n"
     "AND r3.x <- r0.y, #65535\n"
     "SHL r3.x <- r3.x, #16\n"
     "OR r2.x <- r2.x, r3.x\n"
     "STORE c19.x, c19.y, #1, #3, r2.x\n",
     false, false, false},
    {"BitcastVectorsOfWordsMoves", "<2 x float> %v, <2 x i32> addrspace(1)* %o",
     "  %b = bitcast <2 x float> %v to <2 x i32>\n"
     "  store <2 x i32> %b, <2 x i32> addrspace(1)* %o",
     "MOV r0.xy <- c18.xy\n"
     "STORE c19.x, c19.y, #2, #3, r0.xy\n",
     false, false, false},
    {"FreezeAndFNeg", "float %f, float addrspace(1)* %o",
     "  %a = freeze float %f\n"
     "  %n = fneg float %a\n"
     "  store float %n, float addrspace(1)* %o",
     "MOV r0.x <- -c18.x\n"
     "STORE c19.x, c19.y, #1, #3, r0.x\n",
     false, false, false},
    {"AddrSpaceCastMovesBothWords", "i32 addrspace(2)* %g, i32 addrspace(1)* %o",
     "  %c = addrspacecast i32 addrspace(2)* %g to i32 addrspace(1)*\n"
     "  %v = load i32, i32 addrspace(1)* %c\n"
     "  store i32 %v, i32 addrspace(1)* %o",
     "MOV r0.xy <- c18.xy\n"
     "LOAD r1.x <- r0.x, r0.y, #0, #3, #1\n"
     "STORE c19.x, c19.y, #1, #3, r1.x\n",
     false, false, false},
    {"TwoAllocas", "i32 %x, i32 addrspace(1)* %o",
     "  %a = alloca [4 x i32]\n"
     "  %b = alloca [4 x <4 x float>]\n"
     "  %p = getelementptr [4 x i32], [4 x i32]* %a, i32 0, i32 %x\n"
     "  store i32 %x, i32* %p\n"
     "  %v = load i32, i32* %p\n"
     "  store i32 %v, i32 addrspace(1)* %o",
     "MOV r0.x <- #0\n"
     "MOV r1.x <- r0.x\n"
     "ADD r0.x <- r0.x, #4\n"
     "MOV r2.x <- r0.x\n"
     "ADD r0.x <- r0.x, #16\n"
     "MAD r3.x <- #4, #0, r1.x\n"
     "MAD r3.x <- #1, c18.x, r3.x\n"
     "MOV p0[r3].x <- c18.x\n"
     "MOV r4.x <- p0[r3].x\n"
     "STORE c19.x, c19.y, #1, #3, r4.x\n",
     false, false, false},
    {"GEPOnGlobalFloat4", "<4 x float> addrspace(1)* %p, i32 %i, <4 x float> addrspace(1)* %o",
     "  %q = getelementptr <4 x float>, <4 x float> addrspace(1)* %p, i32 %i\n"
     "  %v = load <4 x float>, <4 x float> addrspace(1)* %q\n"
     "  store <4 x float> %v, <4 x float> addrspace(1)* %o",
     "MAD64 r0.y, r0.x <- c19.x, #16, c18.y, c18.x\n"
     "LOAD r1.xyzw <- r0.x, r0.y, #0, #3, #4\n"
     "STORE c20.x, c20.y, #4, #3, r1.xyzw\n",
     false, false, false},
    {"GEPOnGlobalFloat3", "<3 x float> addrspace(1)* %p, i32 %i, <3 x float> addrspace(1)* %o",
     "  %q = getelementptr <3 x float>, <3 x float> addrspace(1)* %p, i32 %i\n"
     "  %v = load <3 x float>, <3 x float> addrspace(1)* %q\n"
     "  store <3 x float> %v, <3 x float> addrspace(1)* %o",
     "MAD64 r0.y, r0.x <- c19.x, #16, c18.y, c18.x\n"
     "LOAD r1.xyzw <- r0.x, r0.y, #0, #3, #3\n"
     "STORE c20.x, c20.y, #3, #3, r1.xyzw\n",
     false, false, false},
    {"GEPOnStructField", "{ i8, i32, i32 } addrspace(1)* %p, i32 addrspace(1)* %o",
     "  %q = getelementptr { i8, i32, i32 }, { i8, i32, i32 } addrspace(1)* %p, i32 0, i32 2\n"
     "  %v = load i32, i32 addrspace(1)* %q\n"
     "  store i32 %v, i32 addrspace(1)* %o",
     "MAD64 r0.y, r0.x <- #0, #12, c18.y, c18.x\n"
     "ADD6432 r0.y, r0.x <- r0.y, r0.x, #8\n"
     "LOAD r1.x <- r0.x, r0.y, #0, #3, #1\n"
     "STORE c19.x, c19.y, #1, #3, r1.x\n",
     false, false, false},
    {"GEPWithI64ConstantIndex", "float addrspace(1)* %p, float addrspace(1)* %o",
     "  %q = getelementptr float, float addrspace(1)* %p, i64 -3\n"
     "  %v = load float, float addrspace(1)* %q\n"
     "  store float %v, float addrspace(1)* %o",
     "MAD64 r0.y, r0.x <- #0xFFFFFFFD, #4, c18.y, c18.x\n"
     "LOAD r1.x <- r0.x, r0.y, #0, #3, #1\n"
     "STORE c19.x, c19.y, #1, #3, r1.x\n",
     false, false, false},
    {"LoadCharMasks", "i8 addrspace(1)* %p, i8 addrspace(1)* %o",
     "  %v = load i8, i8 addrspace(1)* %p\n"
     "  store i8 %v, i8 addrspace(1)* %o",
     "LOAD r1.x:s8 <- c18.x:s32, c18.y:s32, #0:u32, #3:u32, #1:u32\n"
     "AND r0.x <- r1.x, #255\n"
     "STORE c19.x:s32, c19.y:s32, #1:u32, #3:u32, r0.x:s8\n",
     false, false, true},
    {"LoadUChar2Unpacks", "<2 x i8> addrspace(1)* %p, <2 x i8> addrspace(1)* %o",
     "  %v = load <2 x i8>, <2 x i8> addrspace(1)* %p\n"
     "  store <2 x i8> %v, <2 x i8> addrspace(1)* %o",
     "LOAD r1.x:u16 <- c18.x:s32, c18.y:s32, #0:u32, #3:u32, #1:u32\n"
     "SHR r0.x <- r1.x, #0\n"
     "AND r0.x <- r0.x, #255\n"
     "SHR r0.y <- r1.x, #8\n"
     "AND r0.y <- r0.y, #255\n"
     "AND r2.x <- r0.x, #255\n"
     "AND r3.x <- r0.y, #255\n"
     "SHL r3.x <- r3.x, #8\n"
     "OR r2.x <- r2.x, r3.x\n"
     "STORE c19.x:s32, c19.y:s32, #1:u32, #3:u32, r2.x:u16\n",
     false, false, true},
    {"LoadStructOfTwoInts", "{ i32, i32 } addrspace(1)* %p, i32 addrspace(1)* %o",
     "  %v = load { i32, i32 }, { i32, i32 } addrspace(1)* %p\n"
     "  %e = extractvalue { i32, i32 } %v, 1\n"
     "  store i32 %e, i32 addrspace(1)* %o",
     "LOAD r1.xy <- c18.x, c18.y, #0, #3, #2\n"
     "MOV r0.x <- r1.x\n"
     "MOV r0.y <- r1.y\n"
     "MOV r2.x <- r0.y\n"
     "STORE c19.x, c19.y, #1, #3, r2.x\n",
     false, false, false},
    {"LoadPrivateFloat4", "<4 x float> %x, <4 x float> addrspace(1)* %o",
     "  %a = alloca <4 x float>\n"
     "  store <4 x float> %x, <4 x float>* %a\n"
     "  %v = load <4 x float>, <4 x float>* %a\n"
     "  store <4 x float> %v, <4 x float> addrspace(1)* %o",
     "MOV r0.x <- #0\n"
     "MOV r1.x <- r0.x\n"
     "ADD r0.x <- r0.x, #4\n"
     "MOV p0[r1].x <- c18.x\n"
     "MOV p0[r1].y <- c18.y\n"
     "MOV p0[r1].z <- c18.z\n"
     "MOV p0[r1].w <- c18.w\n"
     "MOV r2.x <- p0[r1].x\n"
     "MOV r2.y <- p0[r1].y\n"
     "MOV r2.z <- p0[r1].z\n"
     "MOV r2.w <- p0[r1].w\n"
     "STORE c19.x, c19.y, #4, #3, r2.xyzw\n",
     false, false, false},
    {"ExtractConstantIndex", "<4 x float> %v, float addrspace(1)* %o",
     "  %e = extractelement <4 x float> %v, i32 2\n"
     "  store float %e, float addrspace(1)* %o",
     "MOV r0.x <- c18.z\n"
     "STORE c19.x, c19.y, #1, #3, r0.x\n",
     false, false, false},
    {"ExtractDynamicIndexInTemporaryZero", "i32 %i, <4 x float> %v, float addrspace(1)* %o",
     "  %j = add i32 %i, 1\n"
     "  %e = extractelement <4 x float> %v, i32 %j\n"
     "  store float %e, float addrspace(1)* %o",
     "ADD r0.x <- c18.x, #1\n"
     "MOV r2.x <- #0\n"
     "MOV v0[r2].x <- c19.x\n"
     "MOV v0[r2].y <- c19.y\n"
     "MOV v0[r2].z <- c19.z\n"
     "MOV v0[r2].w <- c19.w\n"
     "MOV r1.x <- v0[r0].x\n"
     "STORE c20.x, c20.y, #1, #3, r1.x\n",
     false, false, false},
    {"InsertDynamicIndex", "i32 %i, <4 x float> %v, float %f, <4 x float> addrspace(1)* %o",
     "  %r = insertelement <4 x float> %v, float %f, i32 %i\n"
     "  store <4 x float> %r, <4 x float> addrspace(1)* %o",
     "MOV r0.xyzw <- c19.xyzw\n"
     "MOV r1.x <- #0\n"
     "MOV v0[r1].x <- c19.x\n"
     "MOV v0[r1].y <- c19.y\n"
     "MOV v0[r1].z <- c19.z\n"
     "MOV v0[r1].w <- c19.w\n"
     "MOV r2.x <- c18.x\n"
     "MOV v0[r2].x <- c20.x\n"
     "MOV r0.x <- v0[r1].x\n"
     "MOV r0.y <- v0[r1].y\n"
     "MOV r0.z <- v0[r1].z\n"
     "MOV r0.w <- v0[r1].w\n"
     "STORE c21.x, c21.y, #4, #3, r0.xyzw\n",
     false, false, false},
    {"ShuffleUndefinedLane", "<4 x float> %a, <4 x float> %b, <4 x float> addrspace(1)* %o",
     "  %s = shufflevector <4 x float> %a, <4 x float> %b, <4 x i32> <i32 7, i32 undef, i32 0, i32 5>\n"
     "  store <4 x float> %s, <4 x float> addrspace(1)* %o",
     "MOV r0.x <- c19.w\n"
     "MOV r0.y <- #0\n"
     "MOV r0.z <- c18.x\n"
     "MOV r0.w <- c19.y\n"
     "STORE c20.x, c20.y, #4, #3, r0.xyzw\n",
     false, false, false},
    {"InsertValueIntoStruct", "float %f, float %g, float addrspace(1)* %o",
     "  %a = insertvalue { float, float } undef, float %f, 0\n"
     "  %b = insertvalue { float, float } %a, float %g, 1\n"
     "  %e = extractvalue { float, float } %b, 1\n"
     "  store float %e, float addrspace(1)* %o",
     "MOV r0.xy <- #0\n"
     "MOV r0.x <- c18.x\n"
     "MOV r1.xy <- r0.xy\n"
     "MOV r1.y <- c19.x\n"
     "MOV r2.x <- r1.y\n"
     "STORE c20.x, c20.y, #1, #3, r2.x\n",
     false, false, false},
    {"BranchOnNotZero", "i32 %x, i32 addrspace(1)* %o",
     "  %c = icmp ne i32 %x, 0\n"
     "  br i1 %c, label %t, label %f\n"
     "t:\n"
     "  store i32 1, i32 addrspace(1)* %o\n"
     "  br label %f\n"
     "f:",
     "TESTNE r0.x <- c18.x, #0\n"
     "IFNZ c18.x\n"
     "JUMP L1\n"
     "ELSE\n"
     "JUMP L2\n"
     "ENDIF\n"
     "STORE c19.x, c19.y, #1, #3, #1\n"
     "JUMP L2\n",
     false, false, false},
    {"BranchOnZeroSwaps", "i32 %x, i32 addrspace(1)* %o",
     "  %c = icmp eq i32 %x, 0\n"
     "  br i1 %c, label %t, label %f\n"
     "t:\n"
     "  store i32 1, i32 addrspace(1)* %o\n"
     "  br label %f\n"
     "f:",
     "TESTEQ r0.x <- c18.x, #0\n"
     "IFNZ c18.x\n"
     "JUMP L1\n"
     "ELSE\n"
     "JUMP L2\n"
     "ENDIF\n"
     "STORE c19.x, c19.y, #1, #3, #1\n"
     "JUMP L1\n",
     false, false, false},
    {"BranchOnShortCompareConverts", "i16 %a, i16 %b, i32 addrspace(1)* %o",
     "  %c = icmp slt i16 %a, %b\n"
     "  br i1 %c, label %t, label %f\n"
     "t:\n"
     "  store i32 1, i32 addrspace(1)* %o\n"
     "  br label %f\n"
     "f:",
     "TESTLT r0.x:s16 <- c18.x:s16, c19.x:s16\n"
     "MOV r1.x:u32 <- r0.x:u16\n"
     "IFNZ r1.x\n"
     "JUMP L1\n"
     "ELSE\n"
     "JUMP L2\n"
     "ENDIF\n"
     "STORE c20.x:s32, c20.y:s32, #1:u32, #3:u32, #1:s32\n"
     "JUMP L2\n",
     false, false, true},
    {"BranchOnFloatNotZeroTestsTheComparison", "float %x, i32 addrspace(1)* %o",
     "  %c = fcmp une float %x, 0.0\n"
     "  br i1 %c, label %t, label %f\n"
     "t:\n"
     "  store i32 1, i32 addrspace(1)* %o\n"
     "  br label %f\n"
     "f:",
     "TESTNE r0.x <- c18.x, #0\n"
     "IFNZ r0.x\n"
     "JUMP L1\n"
     "ELSE\n"
     "JUMP L2\n"
     "ENDIF\n"
     "STORE c19.x, c19.y, #1, #3, #1\n"
     "JUMP L2\n",
     false, false, false},
    {"BranchOnNonNullPointerTestsTheComparison", "i32 addrspace(1)* %p, i32 addrspace(1)* %o",
     "  %c = icmp ne i32 addrspace(1)* %p, null\n"
     "  br i1 %c, label %t, label %f\n"
     "t:\n"
     "  store i32 1, i32 addrspace(1)* %o\n"
     "  br label %f\n"
     "f:",
     "TESTNE r1.xy <- c18.xy, #0\n"
     "OR r0.x <- r1.x, r1.y\n"
     "MOV r2.x <- r0.x\n"
     "IFNZ r2.x\n"
     "JUMP L1\n"
     "ELSE\n"
     "JUMP L2\n"
     "ENDIF\n"
     "STORE c19.x, c19.y, #1, #3, #1\n"
     "JUMP L2\n",
     false, false, false},
    {"PhiSwapIsAParallelCopy", "i32 %n, i32 addrspace(1)* %o",
     "  br label %l\n"
     "l:\n"
     "  %a = phi i32 [ 1, %0 ], [ %b, %l ]\n"
     "  %b = phi i32 [ 2, %0 ], [ %a, %l ]\n"
     "  %c = icmp slt i32 %a, %n\n"
     "  br i1 %c, label %l, label %e\n"
     "e:\n"
     "  store i32 %b, i32 addrspace(1)* %o",
     "MOV r1.x <- #1\n"
     "MOV r3.x <- #2\n"
     "MOV r2.x <- r3.x\n"
     "MOV r0.x <- r1.x\n"
     "JUMP L1\n"
     "TESTLT r4.x <- r0.x, c18.x\n"
     "IFNZ r4.x\n"
     "MOV r5.x <- r2.x\n"
     "MOV r6.x <- r0.x\n"
     "MOV r2.x <- r6.x\n"
     "MOV r0.x <- r5.x\n"
     "JUMP L1\n"
     "ELSE\n"
     "JUMP L2\n"
     "ENDIF\n"
     "STORE c19.x, c19.y, #1, #3, r2.x\n",
     false, false, false},
    {"PhiUndefinedIncomingHasNoMove", "i32 %n, i32 addrspace(1)* %o",
     "  %c = icmp slt i32 %n, 0\n"
     "  br i1 %c, label %a, label %e\n"
     "a:\n"
     "  br label %e\n"
     "e:\n"
     "  %p = phi i32 [ undef, %0 ], [ %n, %a ]\n"
     "  store i32 %p, i32 addrspace(1)* %o",
     "TESTLT r0.x <- c18.x, #0\n"
     "IFNZ r0.x\n"
     "JUMP L1\n"
     "ELSE\n"
     "JUMP L2\n"
     "ENDIF\n"
     "MOV r2.x <- c18.x\n"
     "MOV r1.x <- r2.x\n"
     "JUMP L2\n"
     "STORE c19.x, c19.y, #1, #3, r1.x\n",
     false, false, false},
    {"SwitchWithThreeCases", "i32 %x, i32 addrspace(1)* %o",
     "  switch i32 %x, label %d [ i32 1, label %a\n"
     "   i32 2, label %b\n"
     "   i32 7, label %a ]\n"
     "a:\n"
     "  store i32 1, i32 addrspace(1)* %o\n"
     "  br label %d\n"
     "b:\n"
     "  br label %d\n"
     "d:",
     "SWITCH c18.x\n"
     "CASE #1\n"
     "JUMP L1\n"
     "ENDCASE\n"
     "CASE #2\n"
     "JUMP L2\n"
     "ENDCASE\n"
     "CASE #7\n"
     "JUMP L1\n"
     "ENDCASE\n"
     "DEFAULT\n"
     "JUMP L3\n"
     "ENDCASE\n"
     "ENDSWITCH\n"
     "STORE c19.x, c19.y, #1, #3, #1\n"
     "JUMP L3\n"
     "JUMP L3\n",
     false, false, false},
    {"UnreachableIsANop", "i32 %x, i32 addrspace(1)* %o",
     "  %c = icmp eq i32 %x, 3\n"
     "  br i1 %c, label %u, label %e\n"
     "u:\n"
     "  unreachable\n"
     "e:",
     "TESTEQ r0.x <- c18.x, #3\n"
     "IFNZ r0.x\n"
     "JUMP L1\n"
     "ELSE\n"
     "JUMP L2\n"
     "ENDIF\n"
     "NOP\n",
     false, false, false},
};

class LoweringShape : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(LoweringShape, Listing) {
  const ShapeCase &sCase = GetParam();
  std::string sIR = std::string("define spir_kernel void @k(") + sCase.pszArgs +
                    ") {\n" + sCase.pszBody + "\n  ret void\n}\n";
  Options sOpt;
  sOpt.bUnsafeMath = sCase.bUnsafe;
  sOpt.bNoInfs = sCase.bNoInfs;
  auto psModule = WriteIR(sIR, sOpt);
  ASSERT_TRUE(psModule);
  std::string sListing = Listing(Kernel(), sCase.bFormats);
  ASSERT_GE(sListing.size(), 7u);
  ASSERT_EQ(sListing.substr(sListing.size() - 7), "RETURN\n");
  sListing.resize(sListing.size() - 7);
  EXPECT_EQ(sListing, sCase.pszExpected) << sIR;
}

INSTANTIATE_TEST_SUITE_P(Cases, LoweringShape, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ShapeCase> &sInfo) {
                           return std::string(sInfo.param.pszName);
                         });

// A four-component fdiv: one reciprocal, then the nine-instruction guarded
// divide per component.
TEST(LoweringShapes, GuardedFDivPerComponent) {
  auto psModule = WriteIR(R"(
define spir_kernel void @k(<4 x float> %a, <4 x float> %b, <4 x float> addrspace(1)* %o) {
  %r = fdiv <4 x float> %a, %b
  store <4 x float> %r, <4 x float> addrspace(1)* %o
  ret void
}
)");
  ASSERT_TRUE(psModule);
  EXPECT_EQ(Opcodes(Kernel()),
            "RECIP"
            " ABS IFNZ MUL ELSE MUL MUL RECIP MUL ENDIF"
            " ABS IFNZ MUL ELSE MUL MUL RECIP MUL ENDIF"
            " ABS IFNZ MUL ELSE MUL MUL RECIP MUL ENDIF"
            " ABS IFNZ MUL ELSE MUL MUL RECIP MUL ENDIF"
            " STORE RETURN");
}

// Work-item reads: aliases of the ID, coefficient and constant registers,
// the global ID in three instructions, a run-time dimension as a switch.
TEST(LoweringShapes, WorkItemReads) {
  const char *const pszIR = R"(
declare i32 @llvm.zsk.get_global_id(i32)
declare i32 @llvm.zsk.get_local_id(i32)
declare i32 @llvm.zsk.get_group_id(i32)
define spir_kernel void @k(i32 %d, i32 addrspace(1)* %o) {
  %g = call i32 @llvm.zsk.get_global_id(i32 0)
  store i32 %g, i32 addrspace(1)* %o
  %l = call i32 @llvm.zsk.get_local_id(i32 2)
  store i32 %l, i32 addrspace(1)* %o
  %w = call i32 @llvm.zsk.get_group_id(i32 %d)
  store i32 %w, i32 addrspace(1)* %o
  ret void
}
)";
  {
    auto psModule = WriteIR(pszIR);
    ASSERT_TRUE(psModule);
    EXPECT_EQ(Listing(Kernel()), "MOV r1.x <- id0.x\n"
                                 "MAD r0.x <- c4.x, k0.x, r1.x\n"
                                 "ADD r0.x <- r0.x, c10.x\n"
                                 "STORE c19.x, c19.y, #1, #3, r0.x\n"
                                 "SHR r2.x <- id0.y, #16\n"
                                 "STORE c19.x, c19.y, #1, #3, r2.x\n"
                                 "SWITCH c18.x\n"
                                 "CASE #0\n"
                                 "MOV r3.x <- k0.x\n"
                                 "ENDCASE\n"
                                 "CASE #1\n"
                                 "MOV r3.x <- k0.y\n"
                                 "ENDCASE\n"
                                 "CASE #2\n"
                                 "MOV r3.x <- k0.z\n"
                                 "ENDCASE\n"
                                 "DEFAULT\n"
                                 "MOV r3.x <- #0\n"
                                 "ENDCASE\n"
                                 "ENDSWITCH\n"
                                 "STORE c19.x, c19.y, #1, #3, r3.x\n"
                                 "RETURN\n");
  }
  {
    Options sOpt;
    sOpt.sFeatures = "+extra-instances";
    auto psModule = WriteIR(pszIR, sOpt);
    ASSERT_TRUE(psModule);
    // Local ID Z is its own ID register, read with no instruction.
    EXPECT_NE(Listing(Kernel()).find("STORE c19.x, c19.y, #1, #3, id0.z\n"),
              std::string::npos);
  }
}

// Dimensions from 3 on, constant or beyond the switch's cases: sizes 1, IDs
// 0; a run-time global ID switches over the three dimensions.
TEST(LoweringShapes, WorkItemReadsBeyondTheGrid) {
  auto psModule = WriteIR(R"(
declare i32 @llvm.zsk.get_global_id(i32)
declare i32 @llvm.zsk.get_local_id(i32)
declare i32 @llvm.zsk.get_local_size(i32)
define spir_kernel void @k(i32 %d, i32 addrspace(1)* %o) {
  %l = call i32 @llvm.zsk.get_local_id(i32 3)
  store i32 %l, i32 addrspace(1)* %o
  %s = call i32 @llvm.zsk.get_local_size(i32 7)
  store i32 %s, i32 addrspace(1)* %o
  %g = call i32 @llvm.zsk.get_global_id(i32 -1)
  store i32 %g, i32 addrspace(1)* %o
  %v = call i32 @llvm.zsk.get_global_id(i32 %d)
  store i32 %v, i32 addrspace(1)* %o
  ret void
}
)");
  ASSERT_TRUE(psModule);
  EXPECT_EQ(Listing(Kernel()), "MOV r0.x <- #0\n"
                             "STORE c19.x, c19.y, #1, #3, r0.x\n"
                             "MOV r1.x <- #1\n"
                             "STORE c19.x, c19.y, #1, #3, r1.x\n"
                             "MOV r2.x <- #0\n"
                             "STORE c19.x, c19.y, #1, #3, r2.x\n"
                             "SWITCH c18.x\n"
                             "CASE #0\n"
                             "MOV r4.x <- id0.x\n"
                             "MAD r3.x <- c4.x, k0.x, r4.x\n"
                             "ADD r3.x <- r3.x, c10.x\n"
                             "ENDCASE\n"
                             "CASE #1\n"
                             "AND r5.x <- id0.y, #65535\n"
                             "MAD r3.x <- c5.x, k0.y, r5.x\n"
                             "ADD r3.x <- r3.x, c11.x\n"
                             "ENDCASE\n"
                             "CASE #2\n"
                             "SHR r6.x <- id0.y, #16\n"
                             "MAD r3.x <- c6.x, k0.z, r6.x\n"
                             "ADD r3.x <- r3.x, c12.x\n"
                             "ENDCASE\n"
                             "DEFAULT\n"
                             "MOV r3.x <- #0\n"
                             "ENDCASE\n"
                             "ENDSWITCH\n"
                             "STORE c19.x, c19.y, #1, #3, r3.x\n"
                             "RETURN\n");
}

struct FatalCase {
  const char *pszName;
  const char *pszIR;
  const char *pszMessage;
};

class LoweringFatalDeathTest : public ::testing::TestWithParam<FatalCase> {};

TEST_P(LoweringFatalDeathTest, Reports) {
  EXPECT_DEATH(WriteIR(GetParam().pszIR), GetParam().pszMessage);
}

const FatalCase kFatalCases[] = {
    {"PrivatePointerToGlobal", R"(
define spir_kernel void @k(i32 addrspace(1)* %o) {
  %a = alloca i32
  %c = addrspacecast i32* %a to i32 addrspace(1)*
  store i32 1, i32 addrspace(1)* %c
  ret void
}
)",
     "Unsupported address space cast"},
    {"DynamicAlloca", R"(
define spir_kernel void @k(i32 %n, i32 addrspace(1)* %o) {
entry:
  br label %b
b:
  %a = alloca i32, i32 %n
  store i32 1, i32* %a
  ret void
}
)",
     "Dynamic allocations are not supported."},
    {"AlwaysTrueComparison", R"(
define spir_kernel void @k(float %x, i32 addrspace(1)* %o) {
  %c = fcmp true float %x, %x
  %z = zext i1 %c to i32
  store i32 %z, i32 addrspace(1)* %o
  ret void
}
)",
     "Unhandled comparison predicate"},
    {"FloatRemainder", R"(
define spir_kernel void @k(float %x, float addrspace(1)* %o) {
  %r = frem float %x, 2.0
  store float %r, float addrspace(1)* %o
  ret void
}
)",
     "Unsupported operation"},
    {"StructStoredToGlobal", R"(
define spir_kernel void @k({ i32, i32 } %s, { i32, i32 } addrspace(1)* %o) {
  store { i32, i32 } %s, { i32, i32 } addrspace(1)* %o
  ret void
}
)",
     "Implemented"},
};

INSTANTIATE_TEST_SUITE_P(Cases, LoweringFatalDeathTest, ::testing::ValuesIn(kFatalCases),
                         [](const ::testing::TestParamInfo<FatalCase> &sInfo) {
                           return std::string(sInfo.param.pszName);
                         });

} // namespace
