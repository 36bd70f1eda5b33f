#!/usr/bin/env python3
"""Writes kernels that are large in one direction each: many statements,
deep nesting, many arguments, long names, a switch with many cases.

usage: sizes.py --out DIR [--full]
Without --full the sizes are small enough for CTest; with --full they are
those kernc must survive (20,000 statements, nesting 300 deep, 200 arguments,
100,000-character names, 5,000 cases), each to compile or give one error
within 60 s and 1 GiB.
"""
import argparse
import os


def write(out, name, text):
    with open(os.path.join(out, name), 'w') as f:
        f.write(text)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--out', required=True)
    ap.add_argument('--full', action='store_true')
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)
    full = args.full
    statements, depth, arguments, name, cases = (20000, 300, 200, 100000, 5000) if full else (2000, 40, 200, 5000, 500)

    body = ['__kernel void k(__global int *p) {', '  int a = p[0], b = p[1];']
    for i in range(statements):
        body.append('  a = a * %d + (b ^ %d); b += a >> %d;' % (i % 97 + 1, i, i % 7) if i % 2 == 0
                    else '  p[%d] = a - b;' % (i % 64))
    write(args.out, 'size-statements.cl', '\n'.join(body + ['  p[2] = a + b;', '}', '']))

    # Nesting by blocks, by loops and by parentheses.
    text = '__kernel void k(__global int *p) {\n  int a = p[0];\n'
    text += ''.join('  if (a > %d) {\n  a += p[%d];\n' % (i, i % 16) for i in range(depth))
    text += '  p[1] = a;\n' + '  }\n' * depth + '}\n'
    write(args.out, 'size-nested-ifs.cl', text)
    text = '__kernel void k(__global int *p) {\n  int a = 0;\n'
    text += ''.join('  for (int i%d = 0; i%d < (p[%d] & 1); ++i%d) {\n' % (i, i, i % 16, i) for i in range(depth))
    text += '  a += 1;\n' + '  }\n' * depth + '  p[1] = a;\n}\n'
    write(args.out, 'size-nested-loops.cl', text)
    write(args.out, 'size-nested-parens.cl',
          '__kernel void k(__global int *p) { p[0] = ' + '(p[1] + ' * depth + '1' + ')' * depth + '; }\n')

    write(args.out, 'size-arguments.cl',
          '__kernel void k(__global int *p' + ''.join(', int a%d' % i for i in range(arguments - 1)) +
          ') {\n  p[0] = 0' + ''.join(' + a%d' % i for i in range(arguments - 1)) + ';\n}\n')

    fn, var = 'k' + 'x' * (name - 1), 'v' + 'y' * (name - 1)
    write(args.out, 'size-names.cl',
          'int %s_f(int %s) { return %s + 1; }\n'
          '__kernel void %s(__global int *p) { int %s = p[0]; p[1] = %s_f(%s); }\n' % (fn, var, var, fn, var, fn, var))

    text = '__kernel void k(__global int *p) {\n  int r = 0;\n  switch (p[0]) {\n'
    text += ''.join('  case %d: r = %d; break;\n' % (i * 3, (i * 7919) % 10007) for i in range(cases))
    text += '  default: r = -1;\n  }\n  p[1] = r;\n}\n'
    write(args.out, 'size-switch.cl', text)


if __name__ == '__main__':
    main()
