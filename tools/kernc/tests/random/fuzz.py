#!/usr/bin/env python3
"""Runs random programs (gen.py) through kernc --run and clrun and compares.

fuzz.py --seeds A-B [-j N] [--keep DIR] [--without F,G] [--with F,G] [--only F,G]
fuzz.py --reduce SEED [--keep DIR]

Each seed is classified as one of
  match        both ran, runcmp agrees
  rejected     kernc stopped with an error (the reason is counted)
  internal     kernc reported an internal error or an LLVM ERROR, or ended
               with an exit status other than 0, 1 and 70
  signal       kernc ended by a signal
  timeout      kernc took longer than --timeout
  run-error    the simulator stopped the run (a fault, the step limit) or
               found a data race: the programs have neither
  mismatch     both ran, the outputs differ
  pocl-failed  kernc ran, clrun failed (the program or POCL is at fault)
  pocl-timeout kernc ran, clrun took longer than --timeout
A table of counts and the seeds of every class but match is printed; the
files of every failing seed are kept under --keep. The exit status is 1 when
any seed was internal, signal, timeout, run-error or mismatch, or was
rejected for another reason than what the target does not have (64-bit
integers, double, 3-D images) where the program uses it.

--reduce SEED regenerates the seed's program and shrinks it with cvise while
its failure stays the same (for a mismatch: kernc --run and clrun still
differ, and Oclgrind still sides with the one it sided with at first).

clrun runs with POCL_WORK_GROUP_METHOD=loops unless it is set: to see a
kept seed's reference output by hand, set it the same way.
"""
import argparse
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import gen  # noqa: E402

TOP = os.path.abspath(os.path.join(HERE, '..', '..', '..', '..'))
FAILING = ('internal', 'signal', 'timeout', 'run-error', 'mismatch')
# What the target does not have: the only acceptable rejections, and only
# where the source itself has the type (64-bit integers that the optimiser
# makes of a copy are the code generator's to handle).
ALLOWED_REJECT = re.compile(r'64-bit|double|3-D image|image3d', re.I)
LACKING_TYPES = re.compile(r'\b(u?long[0-9]*|double[0-9]*|image3d_t)\b')


def env_for(cache):
    e = dict(os.environ)
    e.setdefault('POCL_DEVICES', 'basic')
    # POCL's default work-group method vectorises the loop over the
    # work-items of a kernel with barriers, and there reorders stores to the
    # per-work-item copies of private arrays (seeds 573, 3358, 5186, 5490:
    # values checked by hand, Oclgrind agrees with kernc). Its plain loops
    # compute them right.
    e.setdefault('POCL_WORK_GROUP_METHOD', 'loops')
    e['POCL_CACHE_DIR'] = cache
    if os.path.exists('/etc/OpenCL/vendors/pocl.icd'):
        e.setdefault('OCL_ICD_VENDORS', '/etc/OpenCL/vendors/pocl.icd')
    return e


def run(cmd, timeout, env=None):
    """(status, stderr): status is the exit code, -SIG for a signal, None on timeout."""
    p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env, start_new_session=True)
    try:
        _, err = p.communicate(timeout=timeout)
        return p.returncode, err.decode('utf-8', 'replace')
    except subprocess.TimeoutExpired:
        # The whole session: POCL starts a linker of its own.
        try:
            os.killpg(p.pid, 9)
        except ProcessLookupError:
            pass
        _, err = p.communicate()
        return None, (err or b'').decode('utf-8', 'replace')


def first_line(err, key):
    for l in err.splitlines():
        if key in l:
            return l.strip()
    ls = [l for l in err.splitlines() if l.strip()]
    return ls[-1].strip() if ls else ''


def reason_of(line):
    """A message without the file name and the numbers, so that like failures count together."""
    line = re.sub(r'^\S*kernc: \S+: ', '', line)
    line = re.sub(r'/\S*/k\.(cl|case)', 'k.\1', line)
    # Widths and dimensions stay: they tell the classes apart (64-bit, 3-D).
    line = re.sub(r'\b\d+\b(?!-bit|-D)', 'N', line)
    return line[:160]


def classify(tools, d, timeout, env):
    """Runs the case in d; returns (class, detail)."""
    case = os.path.join(d, 'k.case')
    rc, err = run([tools['kernc'], '--run', case, '-o', os.path.join(d, 'sim.out')], timeout, env)
    with open(os.path.join(d, 'kernc.err'), 'w') as f:
        f.write(err)
    if rc is None:
        return 'timeout', 'kernc --run'
    if rc < 0:
        return 'signal', 'signal %d: %s' % (-rc, reason_of(first_line(err, 'rror')))
    if rc == 70 or (rc != 0 and ('internal error' in err or 'LLVM ERROR' in err)):
        return 'internal', reason_of(first_line(err, 'internal error') if 'internal error' in err
                                     else first_line(err, 'LLVM ERROR'))
    if rc not in (0, 1):
        # Tools end with 0, 1 or 70 (design 6a): anything else is a fault.
        return 'internal', 'exit status %d: %s' % (rc, reason_of(first_line(err, 'rror')))
    if rc == 1 and ('run error:' in err or 'data race on' in err):
        # The simulator ran the program and stopped it: the generated programs
        # stay inside their objects, end and have no races.
        key = 'run error:' if 'run error:' in err else 'data race on'
        return 'run-error', reason_of(first_line(err, key))
    if rc != 0:
        reason = reason_of(first_line(err, 'error:'))
        if 'not compiled' in err:
            # The import's warning says why there is no kernel.
            reason += ': ' + reason_of(first_line(err, 'not compiled'))
        # A rejection is kernc's whatever POCL makes of the program.
        return 'rejected', reason
    crc, cerr = run([tools['clrun'], case, '-o', os.path.join(d, 'ocl.out')], timeout, env)
    with open(os.path.join(d, 'clrun.err'), 'w') as f:
        f.write(cerr)
    if crc is None:
        return 'pocl-timeout', ''
    if crc < 0:
        return 'pocl-failed', 'clrun ended by signal %d' % -crc
    if crc != 0:
        return 'pocl-failed', reason_of(first_line(cerr, 'rror'))
    mrc, merr = run([tools['runcmp'], case, os.path.join(d, 'ocl.out'), os.path.join(d, 'sim.out')], timeout)
    if mrc == 0:
        return 'match', ''
    with open(os.path.join(d, 'runcmp.err'), 'w') as f:
        f.write(merr)
    return 'mismatch', merr.strip().splitlines()[0][:200] if merr.strip() else ''


def one_seed(args):
    seed, feats, tools, work, keep, timeout = args
    d = os.path.join(work, str(seed))
    os.makedirs(d, exist_ok=True)
    try:
        cl, case = gen.generate(seed, feats)
    except Exception as ex:  # a generator fault: counted, never hidden
        return seed, 'generator', repr(ex)[:160], True
    with open(os.path.join(d, 'k.cl'), 'w') as f:
        f.write(cl)
    with open(os.path.join(d, 'k.case'), 'w') as f:
        f.write(case)
    env = env_for(os.path.join(work, 'pocl-cache'))
    cls, detail = classify(tools, d, timeout, env)
    failing = is_failure(cls, detail, cl)
    if cls != 'match' and keep:
        dst = os.path.join(keep, 'seed-%d' % seed)
        shutil.rmtree(dst, ignore_errors=True)
        shutil.copytree(d, dst)
        with open(os.path.join(dst, 'class'), 'w') as f:
            f.write('%s\n%s\n' % (cls, detail))
    shutil.rmtree(d, ignore_errors=True)
    return seed, cls, detail, failing


def parse_seeds(s):
    out = []
    for part in s.split(','):
        if '-' in part:
            a, b = part.split('-', 1)
            out += list(range(int(a), int(b) + 1))
        elif part:
            out.append(int(part))
    return out


def tools_from(a):
    b = a.bin or os.path.join(os.environ.get('ZORVI_BUILD_DIR', os.path.join(TOP, 'build')), 'bin')
    t = {k: os.path.join(b, k) for k in ('kernc', 'clrun', 'runcmp')}
    for k, p in t.items():
        if not os.access(p, os.X_OK):
            raise SystemExit('fuzz: %s not found (build first, or give --bin)' % p)
    return t


def is_failure(cls, detail, source):
    if cls in FAILING or cls == 'generator':
        return True
    return cls == 'rejected' and not (ALLOWED_REJECT.search(detail) and LACKING_TYPES.search(source))


def run_seeds(a, feats, tools):
    seeds = parse_seeds(a.seeds)
    work = tempfile.mkdtemp(prefix='zorvi-fuzz-')
    keep = a.keep
    if keep:
        os.makedirs(keep, exist_ok=True)
    t0 = time.time()
    results = []
    jobs = [(s, feats, tools, work, keep, a.timeout) for s in seeds]
    with concurrent.futures.ThreadPoolExecutor(max_workers=a.jobs) as ex:
        for i, r in enumerate(ex.map(one_seed, jobs)):
            results.append(r)
            if a.progress and (i + 1) % 100 == 0:
                print('fuzz: %d/%d seeds, %.0f s' % (i + 1, len(seeds), time.time() - t0), file=sys.stderr, flush=True)
    shutil.rmtree(work, ignore_errors=True)
    dt = time.time() - t0
    counts, by = {}, {}
    for seed, cls, detail, failing in results:
        counts[cls] = counts.get(cls, 0) + 1
        if cls != 'match':
            # Mismatches differ in their values: one line for all of them.
            by.setdefault((cls, 'outputs differ' if cls == 'mismatch' else detail, failing), []).append(seed)
    print('seeds %s (%d) in %.0f s with %d jobs' % (a.seeds, len(seeds), dt, a.jobs))
    print('features off: %s' % (', '.join(sorted(set(gen.FEATURES) - feats)) or '-'))
    order = ['match', 'rejected', 'internal', 'signal', 'timeout', 'run-error', 'mismatch', 'pocl-failed',
             'pocl-timeout', 'generator']
    print('%-13s %6s' % ('class', 'count'))
    for c in order:
        if counts.get(c):
            print('%-13s %6d' % (c, counts[c]))
    bad = False
    for (cls, detail, f), ss in sorted(by.items(), key=lambda kv: (order.index(kv[0][0]), -len(kv[1]))):
        bad = bad or f
        shown = ' '.join(map(str, ss[:20])) + (' ...' if len(ss) > 20 else '')
        print('%s%s (%d): %s\n    seeds: %s' % ('FAIL ' if f else '', cls, len(ss), detail, shown))
    if keep and by:
        print('files of the failing seeds: %s/seed-N' % keep)
    return 1 if bad else 0


INTEREST = r'''#!/bin/bash
# cvise's test: 0 while the reduced program still fails the same way.
kernc=%(kernc)s; clrun=%(clrun)s; runcmp=%(runcmp)s
export POCL_DEVICES=basic POCL_CACHE_DIR=%(cache)s POCL_WORK_GROUP_METHOD=${POCL_WORK_GROUP_METHOD:-loops}
t=%(timeout)d
# cvise runs this in a copy of k.cl alone.
[ -f k.case ] || cp %(case)s k.case
clang-14 -cc1 -triple spir-unknown-unknown -cl-std=CL1.2 -finclude-default-header -cl-ext=-cl_khr_fp64 \
  -fsyntax-only -Werror=uninitialized -Werror=sometimes-uninitialized -Werror=return-type \
  -Werror=implicit-function-declaration -Werror=array-bounds -Werror=shift-count-overflow \
  -Werror=division-by-zero -Werror=conditional-uninitialized -Werror=implicit-int -Werror=int-conversion -Werror=pointer-to-int-cast -Werror=int-to-pointer-cast -Werror=null-dereference -Werror=array-bounds-pointer-arithmetic k.cl 2>/dev/null || exit 1
# A variable left without its initialiser (a structure or array read
# element by element) is read indeterminate: clang does not see it and
# Oclgrind not always. Structure members are m0, m1, ...
grep -E '^[[:space:]]*(volatile[[:space:]]+)?(struct[[:space:]]+)?[A-Za-z_][A-Za-z0-9_]*([[:space:]]|\*)+[A-Za-z_][A-Za-z0-9_]*[[:space:]]*(\[[^]]*\][[:space:]]*)*;' k.cl \
  | grep -Evq '^[[:space:]]*(return|goto)[[:space:]]|[[:space:]]m[0-9]+[[:space:]]*(\[[^]]*\][[:space:]]*)*;' && exit 1
# The buffers are only indexed (or offset for vloadN): a buffer pointer
# used as a value (cvise makes `(char3)(in)`) depends on where it lies.
grep -v '__kernel\|__global' k.cl | grep -Eq '(^|[^A-Za-z0-9_])(in|fin)[[:space:]]*([^A-Za-z0-9_[:space:][+]|$)' && exit 1
timeout $t $kernc --run k.case -o sim.out 2> kernc.err; rc=$?
case %(cls)s in
  internal) [ $rc -eq 70 ] || grep -q "LLVM ERROR" kernc.err || exit 1
            grep -qF -- %(key)s kernc.err || exit 1 ;;
  signal) [ $rc -gt 128 ] && [ $rc -ne 124 ] || exit 1
          grep -qF -- %(key)s kernc.err || exit 1 ;;
  timeout) [ $rc -eq 124 ] || exit 1 ;;
  rejected) [ $rc -eq 1 ] || exit 1; grep -qF -- %(key)s kernc.err || exit 1 ;;
  run-error)
    [ $rc -eq 1 ] || exit 1; grep -qF -- %(key)s kernc.err || exit 1
    # Only where the program stays valid: the reference runs it, and
    # Oclgrind finds nothing wrong in it.
    timeout $t $clrun k.case -o ocl.out 2>/dev/null || exit 1
    if [ %(grind)d != 0 ]; then
      timeout $((t * 4)) oclgrind %(grindopts)s $clrun k.case -o grind.out 2> grind.err || exit 1
      grep -qi "error\|uninitiali\|unreachable\|invalid" grind.err && exit 1
    fi ;;
  mismatch)
    [ $rc -eq 0 ] || exit 1
    timeout $t $clrun k.case -o ocl.out 2>/dev/null || exit 1
    $runcmp k.case ocl.out sim.out >/dev/null 2>&1 && exit 1
    # A third opinion, which also reports undefined behaviour the reduction
    # brings in; it keeps siding with the side it took in the original.
    # Where it agrees with neither side, its checks alone still keep the
    # reduced program valid.
    if [ %(grind)d != 0 ]; then
      timeout $((t * 4)) oclgrind %(grindopts)s $clrun k.case -o grind.out 2> grind.err || exit 1
      grep -qi "error\|uninitiali\|unreachable\|invalid" grind.err && exit 1
      [ %(grind)d = 2 ] || $runcmp k.case %(grindside)s grind.out >/dev/null 2>&1 || exit 1
    fi ;;
  pocl-failed|pocl-timeout)
    # The reference's failure, for a report of its own: kernc runs it.
    [ $rc -eq 0 ] || exit 1
    timeout $t $clrun k.case -o ocl.out 2> clrun.err; crc=$?
    case %(cls)s in
      pocl-timeout) [ $crc -eq 124 ] || exit 1 ;;
      *) [ $crc -eq %(crc)d ] || exit 1; grep -qF -- %(key)s clrun.err || exit 1 ;;
    esac ;;
  *) exit 1 ;;
esac
exit 0
'''


def shell_quote(s):
    return "'" + s.replace("'", "'\\''") + "'"


def reduce(a, feats, tools):
    seed = a.reduce
    keep = a.keep or os.path.join(os.getcwd(), 'fuzz-failures')
    d = os.path.join(keep, 'reduce-%d' % seed)
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(d)
    cl, case = gen.generate(seed, feats)
    with open(os.path.join(d, 'k.cl'), 'w') as f:
        f.write(cl)
    with open(os.path.join(d, 'k.case'), 'w') as f:
        f.write(case)
    cache = os.path.join(d, 'pocl-cache')
    cls, detail = classify(tools, d, a.timeout, env_for(cache))
    print('seed %d: %s %s' % (seed, cls, detail))
    if cls not in ('internal', 'signal', 'timeout', 'rejected', 'run-error', 'mismatch', 'pocl-failed',
                   'pocl-timeout'):
        print('fuzz: nothing to reduce')
        return 1
    key = ''
    err = open(os.path.join(d, 'kernc.err')).read()
    if cls in ('internal', 'signal', 'rejected', 'run-error'):
        # The message without its numbers and file name.
        line = first_line(err, 'internal error' if 'internal error' in err else 'LLVM ERROR' if 'LLVM ERROR' in err
                          else 'not compiled' if 'not compiled' in err else 'run error:' if 'run error:' in err
                          else 'data race on' if 'data race on' in err else 'rror')
        line = re.sub(r'^\S*kernc: \S+: ', '', line)
        key = max(re.split(r'[0-9]+|%[a-z0-9._]+|@[A-Za-z0-9._]+', line), key=len).strip()
    crc = 0
    if cls == 'pocl-failed':
        m = re.match(r'clrun ended by signal (\d+)', detail)
        if m:
            crc = 128 + int(m.group(1))
        else:
            crc = 1
            line = first_line(open(os.path.join(d, 'clrun.err')).read(), 'rror')
            key = max(re.split(r'[0-9]+|%[a-z0-9._]+|@[A-Za-z0-9._]+', line), key=len).strip()
    shutil.copy(os.path.join(d, 'k.cl'), os.path.join(d, 'k.orig.cl'))
    grind, grindside, grindopts = 0, 'ocl.out', '--data-races'
    if cls in ('mismatch', 'run-error'):
        # Oclgrind as a third opinion where it runs the original: the
        # reduction keeps it on the side it takes there (with POCL: kernc's
        # fault; with kernc: the reference's, to be confirmed by hand). A
        # run error has no side: its checks alone keep the program valid.
        kc = os.path.join(d, 'k.case')
        g, _ = run(['oclgrind', '--data-races', tools['clrun'], kc, '-o', os.path.join(d, 'grind.out')],
                   a.timeout * 4, env_for(cache))
        if g == 0:
            for side, name in ((('ocl.out', 'POCL'), ('sim.out', 'kernc --run'))
                               if cls == 'mismatch' else ()):
                m, _ = run([tools['runcmp'], kc, os.path.join(d, side), os.path.join(d, 'grind.out')], a.timeout)
                if m == 0:
                    grind, grindside = 1, side
                    print('fuzz: Oclgrind agrees with %s' % name)
                    break
            else:
                # Oclgrind has faults of its own: a switch on x & 3 with
                # cases 0-2 and a default (narrowed to i2 by clang) takes the
                # default for x >= 4.
                grind = 2
                print('fuzz: %sreducing with its checks only' %
                      ('Oclgrind agrees with neither; ' if cls == 'mismatch' else ''))
            # Its check of uninitialised values fails on some programs of its own accord.
            u, _ = run(['oclgrind', '--uninitialized', '--data-races', tools['clrun'], kc,
                        '-o', os.path.join(d, 'grind2.out')], a.timeout * 4, env_for(cache))
            if u == 0:
                grindopts = '--uninitialized --data-races'
        else:
            print('fuzz: Oclgrind does not run the program (%s); reducing without it' % g)
    test = os.path.join(d, 'interesting.sh')
    with open(test, 'w') as f:
        f.write(INTEREST % dict(kernc=shell_quote(tools['kernc']), clrun=shell_quote(tools['clrun']),
                                runcmp=shell_quote(tools['runcmp']), cache=shell_quote(cache),
                                timeout=int(a.timeout), cls=cls, grind=grind, grindside=grindside,
                                grindopts=grindopts, crc=crc,
                                case=shell_quote(os.path.join(d, 'k.case')), key=shell_quote(key or 'error')))
    os.chmod(test, 0o755)
    # cvise runs the test in copies of the folder: the case must sit beside it.
    p = subprocess.run([test], cwd=d)
    if p.returncode != 0:
        print('fuzz: the failure does not hold under the test script (%s)' % test)
        return 1
    cmd = ['cvise', '--n', str(a.jobs), '--timeout', str(int(a.timeout * 6)), test, 'k.cl']
    print('fuzz: %s (in %s)' % (' '.join(cmd), d))
    p = subprocess.run(cmd, cwd=d, stdout=subprocess.DEVNULL if not a.progress else None)
    print('reduced: %s/k.cl (the original is k.orig.cl)' % d)
    return p.returncode


def main():
    ap = argparse.ArgumentParser(description='Random programs against POCL.')
    ap.add_argument('--seeds', help='A-B, or a comma-separated list of seeds and ranges')
    ap.add_argument('--reduce', type=int, metavar='SEED', help='shrink the failing program of SEED with cvise')
    ap.add_argument('-j', '--jobs', type=int, default=os.cpu_count() or 4)
    ap.add_argument('--keep', help='folder for the files of failing seeds')
    ap.add_argument('--timeout', type=float, default=60, help='seconds per tool run')
    ap.add_argument('--without', default='', help='generator features to leave out')
    ap.add_argument('--with', dest='with_', default='', help='generator features to add')
    ap.add_argument('--only', default='', help='only these generator features (then --with, --without)')
    ap.add_argument('--bin', help='folder of kernc, clrun and runcmp (default: build/bin)')
    ap.add_argument('--progress', action='store_true')
    a = ap.parse_args()
    feats = gen.features(a.without, a.only, a.with_)
    tools = tools_from(a)
    if a.reduce is not None:
        return reduce(a, feats, tools)
    if not a.seeds:
        ap.error('--seeds or --reduce is needed')
    return run_seeds(a, feats, tools)


if __name__ == '__main__':
    sys.exit(main())
