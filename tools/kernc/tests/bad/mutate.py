#!/usr/bin/env python3
"""Makes broken and odd modules from the repository's own .ll files.

Each mutant is one change to one source module: truncated, bytes flipped,
instructions swapped, a line dropped, metadata removed, a wrong target triple
or data layout, pointers moved to other address spaces, a type or a value
replaced; bitcode mutants are the assembled source, truncated or with bytes
flipped. The same seed gives the same mutants.

usage: mutate.py --seed N --count N --out DIR [--llvm-as PATH] [--kinds K,...] [--suffix .S] SOURCE...
Text mutants keep the suffix of their source (.ll, .cl, .case).
"""
import argparse
import os
import random
import re
import subprocess
import sys

TRIPLES = ['spir64-unknown-unknown', 'x86_64-pc-linux-gnu', 'zsk', 'spir-unknown-unknown-extra',
           'spirv32-unknown-unknown', '', 'nvptx-nvidia-cuda', 'spir']
LAYOUTS = ['e-p:64:64', 'E-p:32:32', 'e-p:32:32-i64:32', 'e-p:16:16', 'e-m:e-i64:64-n32:64',
           'e-p:32:32-A5', 'e-p1:64:64-p3:16:16', 'x-nonsense', 'e-i32:0', 'e-p:32:32-v16:7']
ADDRSPACES = ['0', '1', '2', '3', '4', '5', '6', '7', '255', '65535']
TYPES = [('i32', 'i64'), ('i32', 'i16'), ('float', 'double'), ('float', 'half'), ('i32', '<4 x i32>'),
         ('float', '<3 x float>'), ('i32', 'i1'), ('i8', 'i128'), ('float', 'i32')]


def instruction_lines(lines):
    return [i for i, l in enumerate(lines) if l.startswith('  ') and not l.strip().startswith(';')]


def mutate_text(rng, kind, text):
    lines = text.split('\n')
    if kind == 'truncate':
        return text[:rng.randrange(1, max(2, len(text)))]
    if kind == 'flip':
        b = bytearray(text.encode())
        for _ in range(rng.randint(1, 4)):
            b[rng.randrange(len(b))] = rng.randrange(256)
        return bytes(b)
    if kind == 'swap':
        ins = instruction_lines(lines)
        if len(ins) < 2:
            return None
        a, b = rng.sample(ins, 2)
        lines[a], lines[b] = lines[b], lines[a]
        return '\n'.join(lines)
    if kind == 'dropline':
        ins = instruction_lines(lines) or list(range(len(lines)))
        del lines[rng.choice(ins)]
        return '\n'.join(lines)
    if kind == 'metadata':
        md = [i for i, l in enumerate(lines) if l.startswith('!') or ', !' in l]
        if not md:
            return None
        i = rng.choice(md)
        if lines[i].startswith('!'):
            if rng.random() < 0.5:
                del lines[i]
            else:
                # One operand of the node goes.
                lines[i] = re.sub(r'![0-9]+, ', '', lines[i], count=1) if ', ' in lines[i] else lines[i] + ' '
        else:
            lines[i] = re.sub(r', ![A-Za-z._0-9]+ ![0-9]+', '', lines[i], count=1)
        return '\n'.join(lines)
    if kind == 'triple':
        new = 'target triple = "%s"' % rng.choice(TRIPLES)
        for i, l in enumerate(lines):
            if l.startswith('target triple'):
                lines[i] = new
                return '\n'.join(lines)
        return new + '\n' + text
    if kind == 'layout':
        new = 'target datalayout = "%s"' % rng.choice(LAYOUTS)
        for i, l in enumerate(lines):
            if l.startswith('target datalayout'):
                lines[i] = new
                return '\n'.join(lines)
        return new + '\n' + text
    if kind == 'addrspace':
        spots = [m for m in re.finditer(r'addrspace\((\d+)\)', text)]
        if spots and rng.random() < 0.7:
            picked = rng.sample(spots, min(len(spots), rng.randint(1, 3)))
            out = text
            for m in sorted(picked, key=lambda m: -m.start()):
                out = out[:m.start()] + 'addrspace(%s)' % rng.choice(ADDRSPACES) + out[m.end():]
            return out
        stars = [m for m in re.finditer(r'(i8|i16|i32|float|<4 x float>)\*', text)]
        if not stars:
            return None
        m = rng.choice(stars)
        return text[:m.end() - 1] + ' addrspace(%s)*' % rng.choice(ADDRSPACES) + text[m.end():]
    if kind == 'type':
        a, b = rng.choice(TYPES)
        spots = [m for m in re.finditer(r'\b%s\b' % re.escape(a), text)]
        if not spots:
            return None
        m = rng.choice(spots)
        return text[:m.start()] + b + text[m.end():]
    if kind == 'value':
        # An operand replaced by another value, undef, poison or a constant.
        spots = [m for m in re.finditer(r'(?<=[ ,(])%[A-Za-z0-9._]+(?=[ ,)\n])', text)]
        if not spots:
            return None
        m = rng.choice(spots)
        others = [s.group(0) for s in spots]
        repl = rng.choice(others + ['undef', 'poison', '0', '-1', 'null', 'zeroinitializer'])
        return text[:m.start()] + repl + text[m.end():]
    raise ValueError(kind)


TEXT_KINDS = ['truncate', 'flip', 'swap', 'dropline', 'metadata', 'triple', 'layout', 'addrspace',
              'type', 'value']
BITCODE_KINDS = ['bc-truncate', 'bc-flip']


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--seed', type=int, required=True)
    ap.add_argument('--count', type=int, required=True)
    ap.add_argument('--out', required=True)
    ap.add_argument('--llvm-as', default='')
    ap.add_argument('--kinds', default='')
    ap.add_argument('sources', nargs='+')
    args = ap.parse_args()
    kinds = args.kinds.split(',') if args.kinds else TEXT_KINDS + (BITCODE_KINDS if args.llvm_as else [])
    rng = random.Random(args.seed)
    os.makedirs(args.out, exist_ok=True)
    sources = sorted(args.sources)
    texts = {s: open(s, encoding='utf-8', errors='replace').read() for s in sources}
    bitcode = {}
    made = 0
    tries = 0
    while made < args.count and tries < args.count * 50:
        tries += 1
        kind = kinds[made % len(kinds)]
        src = rng.choice(sources)
        stem = os.path.splitext(os.path.basename(src))[0]
        name = os.path.join(args.out, 'm%03d-%s-%s' % (made, kind, stem))
        if kind.startswith('bc-'):
            if src not in bitcode:
                r = subprocess.run([args.llvm_as, '-o', '-', src], capture_output=True)
                bitcode[src] = r.stdout if r.returncode == 0 else None
            data = bitcode[src]
            if not data:
                continue
            b = bytearray(data)
            if kind == 'bc-truncate':
                b = b[:rng.randrange(1, len(b))]
            else:
                for _ in range(rng.randint(1, 6)):
                    b[rng.randrange(len(b))] = rng.randrange(256)
            out, name = bytes(b), name + '.bc'
        else:
            out = mutate_text(rng, kind, texts[src])
            if out is None:
                continue
            if isinstance(out, str):
                out = out.encode()
            name += os.path.splitext(src)[1] or '.ll'
        with open(name, 'wb') as f:
            f.write(out)
        made += 1
    if made < args.count:
        sys.exit('mutate.py: made only %d mutants' % made)


if __name__ == '__main__':
    main()
