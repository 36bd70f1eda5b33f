#!/usr/bin/env python3
"""Runs kernc over bad and odd input and checks how each run ends.

For every input: an exit status of 0 or 1 (70 only for a file whose name
has "planted" in it: a deliberately planted internal error), never a signal;
on failure exactly one line on standard error, naming the file (OpenCL C that
clang rejects may add clang's own diagnostic lines after it); within the time
limit. A .case file runs with kernc --run; anything else is compiled.

usage: check.py --kernc PATH [--jobs N] [--timeout S] [--quiet] INPUT|DIR...
Prints the count of each ending and exits 1 when any input broke a rule.
"""
import argparse
import collections
import concurrent.futures
import os
import signal
import subprocess
import sys


def inputs_of(paths):
    out = []
    for p in paths:
        if os.path.isdir(p) and not p.endswith('.dir'):
            out += [os.path.join(p, n) for n in sorted(os.listdir(p)) if not n.startswith('.')]
        else:
            out.append(p)
    return out


def check_one(kernc, path, timeout):
    is_case = path.endswith('.case')
    argv = [kernc, '--run', path] if is_case else [kernc, path, '-o', os.devnull]
    try:
        r = subprocess.run(argv, capture_output=True, timeout=timeout, stdin=subprocess.DEVNULL)
    except subprocess.TimeoutExpired:
        return 'timeout', ['took longer than %g s' % timeout]
    rc = r.returncode
    err = r.stderr.decode(errors='replace').splitlines()
    problems = []
    if rc < 0:
        ending = 'signal %s' % signal.Signals(-rc).name
        problems.append('ended by %s' % signal.Signals(-rc).name)
    else:
        ending = 'exit %d' % rc
        allowed = (0, 1, 70) if 'planted' in os.path.basename(path) else (0, 1)
        if rc not in allowed:
            problems.append('exit status %d' % rc)
    name = os.path.basename(path)
    if rc != 0:
        clang = len(err) > 1 and 'rejected by the OpenCL C front end' in err[0]
        if not err:
            problems.append('no error line')
        elif len(err) != 1 and not clang:
            problems.append('%d lines on standard error' % len(err))
        if err and not (err[0].startswith('kernc: ') and name in err[0]):
            problems.append('the error line does not name the file')
    else:
        for line in err:
            if not line.startswith('kernc: ') or name not in line:
                problems.append('stray line on standard error')
                break
    return ending, problems + (['stderr: ' + ' | '.join(err[:4])] if problems else [])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--kernc', required=True)
    ap.add_argument('--jobs', type=int, default=os.cpu_count() or 4)
    ap.add_argument('--timeout', type=float, default=60)
    ap.add_argument('--quiet', action='store_true')
    ap.add_argument('paths', nargs='+')
    args = ap.parse_args()
    files = inputs_of(args.paths)
    if not files:
        sys.exit('check.py: no inputs')
    counts = collections.Counter()
    bad = 0
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        results = pool.map(lambda f: (f, check_one(args.kernc, f, args.timeout)), files)
        for f, (ending, problems) in results:
            counts[ending] += 1
            if problems:
                bad += 1
                print('FAIL %s: %s' % (f, '; '.join(problems)))
            elif not args.quiet:
                print('ok   %s: %s' % (f, ending))
    print('%d inputs: %s' % (len(files), ', '.join('%s: %d' % kv for kv in sorted(counts.items()))))
    sys.exit(1 if bad else 0)


if __name__ == '__main__':
    main()
