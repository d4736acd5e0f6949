#!/usr/bin/env python3
"""smaps_breakdown.py PID TRACK_FRAMES

Splits a process's resident memory (kB) by what holds it, from /proc/PID/smaps (or a saved copy):
- decoded: anonymous mappings of a decoded track (2 channels x TRACK_FRAMES float samples),
- stems: anonymous mappings of a stem buffer (8 channels x TRACK_FRAMES floats),
- large_other: other anonymous mappings of 8 MB and more (separator work, cache decodes),
- arenas: glibc's per-thread malloc arenas (anonymous heaps that start on a 64 MB boundary),
- heap: the main malloc arena ([heap]),
- shm: shared memory (JACK's segments, /dev/shm, memfd, SysV),
- code: file-backed mappings (the program and its libraries),
- other_anon: the rest (thread stacks, small mmaps, GL).
Every large buffer the decoder or the separator allocates is one mmap of malloc's own, but the
kernel merges neighbouring anonymous mappings into one, so the large ones are walked chunk by
chunk through /proc/PID/mem: each mmapped chunk starts with malloc's header, whose size field
names the buffer (2 or 8 channels x TRACK_FRAMES floats, with a few per cent of slack for the
decoder's padding). A chunk counts as resident as far as its mapping's Rss reaches.
"""
import re
import sys

ARENA_ALIGN = 64 << 20
LARGE_KB = 8 << 10


def mappings(text):
    cur = None
    for line in text.splitlines():
        m = re.match(r'^([0-9a-f]+)-([0-9a-f]+) (\S+) \S+ \S+ \S+\s*(.*)$', line)
        if m:
            if cur:
                yield cur
            cur = {'start': int(m.group(1), 16), 'end': int(m.group(2), 16), 'perms': m.group(3),
                   'name': m.group(4).strip(), 'rss': 0}
        elif cur and line.startswith('Rss:'):
            cur['rss'] = int(line.split()[1])
    if cur:
        yield cur


def walk_chunks(mem, m, frames):
    """Splits a large anonymous mapping into malloc's mmapped chunks: {label: [kB, chunks]}."""
    out = {}
    frame_kb = frames * 4 / 1024.0
    pos, left = m['start'], m['rss']
    while pos + 16 <= m['end'] and left > 0:
        try:
            mem.seek(pos)
            header = mem.read(16)
        except OSError:
            break
        field = int.from_bytes(header[8:16], 'little')
        size = field & ~7
        if not field & 2 or size < 4096 or pos + size > m['end']:
            break  # not malloc's mmapped chunk: the rest stays unnamed
        label = 'large_other'
        for name, channels in (('decoded', 2), ('stems', 8)):
            expected = channels * frame_kb
            if expected * 0.98 <= size / 1024.0 <= expected * 1.03:
                label = name
        kb = min(size >> 10, left)
        kb_n = out.setdefault(label, [0, 0])
        kb_n[0] += kb
        kb_n[1] += 1
        left -= kb
        pos += size
    if left > 0:
        out.setdefault('large_other', [0, 0])[0] += left
    return out


def classify(m, frames):
    name = m['name']
    size_kb = (m['end'] - m['start']) >> 10
    if name.startswith('/dev/shm') or 'jack' in name or name.startswith('/memfd') or 'SYSV' in name:
        return 'shm'
    if name == '[heap]':
        return 'heap'
    if name.startswith('/'):
        return 'code'
    if name.startswith('['):
        return 'other_anon'
    if m['start'] % ARENA_ALIGN == 0 and size_kb <= ARENA_ALIGN >> 10:
        return 'arenas'
    if size_kb >= LARGE_KB:
        return 'large'
    return 'other_anon'


def breakdown(pid, frames):
    totals = {}
    counts = {}
    with open('/proc/%s/smaps' % pid) as f:
        text = f.read()
    with open('/proc/%s/mem' % pid, 'rb', buffering=0) as mem:
        for m in mappings(text):
            k = classify(m, frames)
            parts = walk_chunks(mem, m, frames) if k == 'large' else {k: [m['rss'], 1 if m['rss'] else 0]}
            for label, (kb, n) in parts.items():
                totals[label] = totals.get(label, 0) + kb
                counts[label] = counts.get(label, 0) + n
    return totals, counts


def main():
    pid, frames = sys.argv[1], int(sys.argv[2])
    totals, counts = breakdown(pid, frames)
    order = ['decoded', 'stems', 'large_other', 'arenas', 'heap', 'shm', 'code', 'other_anon']
    print('total_kb %d' % sum(totals.values()))
    for k in order:
        print('%s_kb %d (%d)' % (k, totals.get(k, 0), counts.get(k, 0)))


if __name__ == '__main__':
    main()
