#!/usr/bin/env python3
"""Compile-speed benchmark: kernc against POCL's warm clBuildProgram and
against clang + opt-14 -O3 + llc-14 -march=amdgcn, on the examples, the
run-suite kernels and generated kernels (gen.py). Run on demand by
scripts/bench; never by CI.

The contenders are interleaved file by file in every repetition. Printed:
per file the median and minimum seconds of each contender and kernc's ratio
to POCL; per generated family the growth from 1,000 to 5,000 statements;
the peak resident sizes; and the goals.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(HERE)
FAMILIES = ["straight", "loop", "helpers", "math"]


def case_options(path):
    case = path[:-3] + ".case"
    if not os.path.exists(case):
        return ""
    with open(case) as f:
        for line in f:
            if line.startswith("options "):
                return line[len("options "):].split("#")[0].strip()
    return ""


def run_timed(argv, env=None):
    """Seconds and exit status of one process."""
    t0 = time.perf_counter()
    p = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    t1 = time.perf_counter()
    return t1 - t0, p.returncode


def peak_of(argv, env=None):
    """Peak resident KB of a command through GNU time."""
    p = subprocess.run(["/usr/bin/time", "-f", "%M"] + argv, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE, env=env, text=True)
    try:
        return int(p.stderr.strip().splitlines()[-1])
    except (ValueError, IndexError):
        return -1


class Pocl:
    def __init__(self, helper):
        env = dict(os.environ, POCL_KERNEL_CACHE="0")
        self.p = subprocess.Popen([helper], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=env)

    def build(self, path, opts):
        self.p.stdin.write(f"{path}\t{opts}\n")
        self.p.stdin.flush()
        return float(self.p.stdout.readline())

    def peak(self):
        self.p.stdin.write("peak\n")
        self.p.stdin.flush()
        return int(self.p.stdout.readline())

    def close(self):
        self.p.stdin.close()
        self.p.wait()


def clang_chain(path, opts, tmp):
    """clang -> opt-14 -O3 -> llc-14 -march=amdgcn, as three processes: seconds, peak KB."""
    bc, obc = os.path.join(tmp, "k.bc"), os.path.join(tmp, "k.opt.bc")
    o = [w for w in opts.split() if w != "-cl-denorms-are-zero"]
    steps = [["clang-14", "-cc1", "-triple", "amdgcn-amd-amdhsa", "-cl-std=CL1.2", "-finclude-default-header",
              "-cl-kernel-arg-info", "-O0", "-disable-O0-optnone", "-emit-llvm-bc", "-x", "cl"] + o +
             ["-o", bc, path],
             ["opt-14", "-O3", bc, "-o", obc],
             ["llc-14", "-march=amdgcn", "-mcpu=gfx900", obc, "-o", os.devnull]]
    total = 0.0
    for argv in steps:
        t, rc = run_timed(argv)
        total += t
        if rc:
            return -1.0
    return total


def kernels(args, tmp):
    files = []
    for d in (os.path.join(TOP, "examples"), os.path.join(TOP, "tools/kernc/tests/run")):
        for n in sorted(os.listdir(d)):
            if n.endswith(".cl"):
                p = os.path.join(d, n)
                files.append((os.path.relpath(p, TOP), p, case_options(p)))
    gen = os.path.join(tmp, "gen")
    os.makedirs(gen, exist_ok=True)
    for fam in FAMILIES:
        for n in args.sizes:
            p = os.path.join(gen, f"{fam}_{n}.cl")
            with open(p, "w") as f:
                subprocess.run([sys.executable, os.path.join(HERE, "gen.py"), fam, str(n)], stdout=f, check=True)
            files.append((f"gen/{fam}_{n}", p, ""))
    return files


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=os.environ.get("ZORVI_BUILD_DIR", os.path.join(TOP, "build")))
    ap.add_argument("--reps", type=int, default=5)
    ap.add_argument("--sizes", type=int, nargs="+", default=[1000, 5000, 20000])
    ap.add_argument("--baseline", help="another kernc to measure beside this one (e.g. an older build)")
    ap.add_argument("--baseline-libs", help="LD_LIBRARY_PATH for --baseline")
    ap.add_argument("--no-clang", action="store_true", help="leave out clang + opt + llc")
    ap.add_argument("--only", help="only files whose name holds this text")
    args = ap.parse_args()

    kernc = os.path.join(args.build, "bin", "kernc")
    helper = os.path.join(args.build, "bin", "bench_clbuild")
    for p in (kernc, helper):
        if not os.path.exists(p):
            sys.exit(f"bench: {p} is missing (scripts/build first)")
    base_env = dict(os.environ)
    if args.baseline_libs:
        base_env["LD_LIBRARY_PATH"] = args.baseline_libs

    tmp = tempfile.mkdtemp(prefix="zorvi-bench-")
    files = kernels(args, tmp)
    if args.only:
        files = [f for f in files if args.only in f[0]]
    names = [f[0] for f in files]
    fixed = [f for f in files if not f[0].startswith("gen/") and not f[2]]
    times = {c: {n: [] for n in names} for c in ("kernc", "pocl", "clang", "baseline")}
    peaks = {c: {} for c in ("kernc", "baseline", "clang")}
    all_in_one = []
    failed = set()
    pocl = Pocl(helper)
    # Warm: the implementation's own start-up is no part of a build.
    pocl.build(files[0][1], files[0][2])
    for rep in range(args.reps):
        for i, (name, path, opts) in enumerate(files):
            kargv = [kernc, path] + opts.split()
            order = ["kernc", "pocl", "clang", "baseline"]
            # Rotate who goes first, so that no one always runs on a warm cache.
            order = order[(rep + i) % len(order):] + order[:(rep + i) % len(order)]
            for c in order:
                if c == "kernc":
                    t, rc = run_timed(kargv)
                    if rc:
                        failed.add((c, name))
                elif c == "pocl":
                    t = pocl.build(path, opts)
                    if t < 0:
                        failed.add((c, name))
                elif c == "clang":
                    if args.no_clang:
                        continue
                    t = clang_chain(path, opts, tmp)
                    if t < 0:
                        failed.add((c, name))
                else:
                    if not args.baseline:
                        continue
                    t, rc = run_timed([args.baseline, path] + opts.split(), env=base_env)
                    if rc:
                        failed.add((c, name))
                times[c][name].append(t)
        # One kernc process for the fixed files (the examples and the run
        # suite; those with build options need a process of their own).
        if fixed:
            t, _ = run_timed([kernc] + [p for (_, p, _) in fixed])
            all_in_one.append(t / len(fixed))
        print(f"repetition {rep + 1}/{args.reps} done", file=sys.stderr)
    for name, path, opts in files:
        peaks["kernc"][name] = peak_of([kernc, path] + opts.split())
        if args.baseline:
            peaks["baseline"][name] = peak_of([args.baseline, path] + opts.split(), env=base_env)
    pocl_peak = pocl.peak()
    pocl.close()

    def med(c, n):
        v = [x for x in times[c][n] if x >= 0]
        return statistics.median(v) if v else float("nan")

    def mn(c, n):
        v = [x for x in times[c][n] if x >= 0]
        return min(v) if v else float("nan")

    cols = ["kernc", "pocl"] + ([] if args.no_clang else ["clang"]) + (["baseline"] if args.baseline else [])
    print(f"# {args.reps} repetitions, interleaved; seconds: median / minimum")
    hdr = f"{'file':44s}" + "".join(f"{c:>18s}" for c in cols) + f"{'kernc/pocl':>11s}" + \
        f"{'peak KB':>9s}" + (f"{'base KB':>9s}" if args.baseline else "")
    print(hdr)
    ratios = []
    for n in names:
        row = f"{n:44s}" + "".join(f"{med(c, n):9.4f}/{mn(c, n):8.4f}" for c in cols)
        r = med("kernc", n) / med("pocl", n)
        ratios.append(r)
        row += f"{r:11.2f}{peaks['kernc'][n]:9d}"
        if args.baseline:
            row += f"{peaks['baseline'][n]:9d}"
        print(row)
    print()
    per_file_kernc = statistics.median([med("kernc", n) for n in names])
    per_file_pocl = statistics.median([med("pocl", n) for n in names])
    print(f"median over files, one kernc process per file: {per_file_kernc:.4f} s; POCL warm: {per_file_pocl:.4f} s")
    print(f"median of the per-file ratios kernc/POCL: {statistics.median(ratios):.2f} (goal <= 0.80)")
    if fixed:
        one = statistics.median(all_in_one)
        sep = statistics.mean([med("kernc", f[0]) for f in fixed])
        print(f"one kernc process for the {len(fixed)} example and run-suite files: {one:.4f} s a file; a process a file: "
              f"{sep:.4f} s a file (mean of medians); ratio {one / sep:.2f} (goal <= 0.50)")
    if args.baseline:
        b = statistics.median([med("baseline", n) for n in names])
        print(f"baseline kernc, median over files: {b:.4f} s")
    print()
    if 1000 in args.sizes and 5000 in args.sizes:
        print("growth from 1,000 to 5,000 statements (medians; goal <= 4x for kernc):")
        for fam in FAMILIES:
            a, b = f"gen/{fam}_1000", f"gen/{fam}_5000"
            if a in names and b in names:
                line = f"  {fam:10s}" + "".join(f"{c}: {med(c, b) / med(c, a):5.2f}x  " for c in cols)
                print(line)
        print()
    kp = max(peaks["kernc"].values())
    print(f"peak resident size: kernc largest {kp} KB, median {statistics.median(peaks['kernc'].values()):.0f} KB; "
          f"POCL's warm process {pocl_peak} KB")
    if args.baseline:
        bp = max(peaks["baseline"].values())
        worse = [n for n in names if peaks["kernc"][n] > peaks["baseline"][n]]
        print(f"baseline kernc largest {bp} KB, median {statistics.median(peaks['baseline'].values()):.0f} KB; "
              f"files where kernc's peak is above the baseline's: {len(worse)} {' '.join(worse[:8])}")
    if failed:
        print("failed: " + ", ".join(f"{c} {n}" for c, n in sorted(failed)))


if __name__ == "__main__":
    main()
