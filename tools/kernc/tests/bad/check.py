#!/usr/bin/env python3
"""Runs kernc over bad and odd input and checks how each run ends.

For every input: an exit status of 0 or 1 (70 only for a file whose name
has "planted" in it: a deliberately planted internal error), never a signal;
on failure exactly one line on standard error, naming the file (OpenCL C that
clang rejects may add clang's own diagnostic lines after it); within the time
limit. A .case file runs with kernc --run; anything else is compiled.

usage: check.py --kernc PATH [--jobs N] [--timeout S] [--quiet] [--sizes small|full]
                [--mutants KIND:COUNT --seed N --llvm-as PATH --sources DIR...] [INPUT|DIR...]
With --sizes, first writes the large kernels of sizes.py and checks those
too. With --resources (needs GNU time), prints each run's time and peak
memory.
With --mutants, first makes COUNT mutants of the kind (mutate.py; every kind
in turn when KIND is empty) from the .ll files under the --sources folders
into a temporary folder and checks those (--source-suffix .case mutates run
cases; --copy-beside puts the .cl files of a folder next to them).
Prints the count of each ending and exits 1 when any input broke a rule.
"""
import argparse
import collections
import concurrent.futures
import os
import shutil
import signal
import subprocess
import sys
import tempfile


INPUT_SUFFIXES = ('.cl', '.ll', '.bc', '.case')


def inputs_of(paths):
    """A folder stands for the inputs in it (a folder named like an input,
    "x.cl", is itself an input)."""
    out = []
    for p in paths:
        if os.path.isdir(p) and not p.endswith(INPUT_SUFFIXES):
            out += [os.path.join(p, n) for n in sorted(os.listdir(p)) if n.endswith(INPUT_SUFFIXES)]
        else:
            out.append(p)
    return out


def expectations(path):
    """EXPECT: TEXT (in the first error line), EXPECT-STATUS: N and
    EXPECT-OUT: TEXT (in standard output), from the file's first lines."""
    want = {}
    try:
        with open(path, 'rb') as f:
            head = f.read(4096).decode(errors='replace').splitlines()[:8]
    except OSError:
        return want
    for line in head:
        for key in ('EXPECT-STATUS:', 'EXPECT-OUT:', 'EXPECT:'):
            i = line.find(key)
            if i >= 0:
                want[key] = line[i + len(key):].strip()
                break
    return want


def check_one(kernc, path, timeout, mutant, resources=False):
    is_case = path.endswith('.case')
    argv = [kernc, '--run', path] if is_case else [kernc, path, '-o', os.devnull]
    usage = None
    if resources:
        fd, usage = tempfile.mkstemp(prefix='kernc-usage-')
        os.close(fd)
        argv = ['/usr/bin/time', '-f', '%e s, %M KiB', '-o', usage] + argv
    # A mutant keeps its source's comments, not what they promised.
    want = {} if mutant else expectations(path)
    try:
        r = subprocess.run(argv, capture_output=True, timeout=timeout, stdin=subprocess.DEVNULL)
    except subprocess.TimeoutExpired:
        return 'timeout', ['took longer than %g s' % timeout]
    rc = r.returncode
    # Lines end at newlines only (a flipped byte may be another line break to Python).
    err = r.stderr.decode(errors='replace').rstrip('\n').split('\n') if r.stderr else []
    problems = []
    if usage:
        with open(usage) as f:
            lines = [l.strip() for l in f if l.strip()]
        os.unlink(usage)
        if lines and lines[0].startswith('Command terminated by signal'):
            rc = -int(lines[0].split()[-1])
        print('%s: %s' % (path, lines[-1] if lines else '?'))
    if rc < 0:
        ending = 'signal %s' % signal.Signals(-rc).name
        problems.append('ended by %s' % signal.Signals(-rc).name)
    else:
        ending = 'exit %d' % rc
        allowed = (0, 1, 70) if 'planted' in os.path.basename(path) and not mutant else (0, 1)
        if rc not in allowed:
            problems.append('exit status %d' % rc)
    names = [os.path.basename(path)]
    if is_case:
        # An error in the kernel a case runs is that source file's.
        try:
            with open(path, 'rb') as f:
                for line in f.read().decode(errors='replace').split('\n'):
                    w = line.split()
                    if len(w) == 2 and w[0] == 'file':
                        names.append(os.path.basename(w[1]))
        except OSError:
            pass
    if rc != 0:
        clang = len(err) > 1 and 'rejected by the OpenCL C front end' in err[0]
        if not err:
            problems.append('no error line')
        elif len(err) != 1 and not clang:
            problems.append('%d lines on standard error' % len(err))
        if err and not (err[0].startswith('kernc: ') and any(n in err[0] for n in names)):
            problems.append('the error line does not name the file')
    else:
        for line in err:
            if not line.startswith('kernc: ') or not any(n in line for n in names):
                problems.append('stray line on standard error')
                break
    if 'EXPECT-STATUS:' in want and str(rc) != want['EXPECT-STATUS:']:
        problems.append('exit status %d, not %s' % (rc, want['EXPECT-STATUS:']))
    if 'EXPECT:' in want and not (err and want['EXPECT:'] in err[0]):
        problems.append('the error line does not say "%s"' % want['EXPECT:'])
    if 'EXPECT-OUT:' in want and want['EXPECT-OUT:'] not in r.stdout.decode(errors='replace'):
        problems.append('the output does not have "%s"' % want['EXPECT-OUT:'])
    return ending, problems + (['stderr: ' + ' | '.join(err[:4])] if problems else [])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--kernc', required=True)
    ap.add_argument('--jobs', type=int, default=os.cpu_count() or 4)
    ap.add_argument('--timeout', type=float, default=60)
    ap.add_argument('--quiet', action='store_true')
    ap.add_argument('--mutants', default='')
    ap.add_argument('--seed', type=int, default=1)
    ap.add_argument('--llvm-as', default='')
    ap.add_argument('--sources', nargs='*', default=[])
    ap.add_argument('--source-suffix', default='.ll')
    ap.add_argument('--copy-beside', nargs='*', default=[])
    ap.add_argument('--sizes', choices=['small', 'full'])
    ap.add_argument('--resources', action='store_true')
    ap.add_argument('paths', nargs='*')
    args = ap.parse_args()
    paths = list(args.paths)
    tmp = None
    if args.sizes:
        tmp = tempfile.mkdtemp(prefix='kernc-sizes-')
        subprocess.run([sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)), 'sizes.py'),
                        '--out', tmp] + (['--full'] if args.sizes == 'full' else []), check=True)
        paths.append(tmp)
    if args.mutants:
        kind, count = args.mutants.split(':')
        sources = sorted(os.path.join(d, n) for top in args.sources for d, _, ns in os.walk(top)
                         for n in ns if n.endswith(args.source_suffix))
        tmp = tmp or tempfile.mkdtemp(prefix='kernc-mutants-')
        argv = [sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)), 'mutate.py'),
                '--seed', str(args.seed), '--count', count, '--out', tmp] + (['--kinds', kind] if kind else [])
        if args.llvm_as:
            argv += ['--llvm-as', args.llvm_as]
        subprocess.run(argv + sources, check=True)
        paths += inputs_of([tmp])
        # Mutated run cases find their kernel files beside them (not inputs themselves).
        for top in args.copy_beside:
            for n in os.listdir(top):
                if n.endswith('.cl'):
                    shutil.copy(os.path.join(top, n), tmp)
    files = inputs_of(paths)
    if not files:
        sys.exit('check.py: no inputs')
    counts = collections.Counter()
    bad = 0
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        results = pool.map(lambda f: (f, check_one(args.kernc, f, args.timeout,
                                                   bool(tmp) and f.startswith(tmp), args.resources)), files)
        for f, (ending, problems) in results:
            counts[ending] += 1
            if problems:
                bad += 1
                print('FAIL %s: %s' % (f, '; '.join(problems)))
            elif not args.quiet:
                print('ok   %s: %s' % (f, ending))
    print('%d inputs: %s' % (len(files), ', '.join('%s: %d' % kv for kv in sorted(counts.items()))))
    if tmp:
        shutil.rmtree(tmp, ignore_errors=True)
    sys.exit(1 if bad else 0)


if __name__ == '__main__':
    main()
