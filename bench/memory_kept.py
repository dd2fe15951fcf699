#!/usr/bin/python3
"""What a process keeps after a large call: resident memory above where it started once the
result of Graph.parse_to_ast_json of a large model (about 100 MB of syntax tree for the default
5,500 blocks of bench/generate_model.py) is dropped, beside json.dumps of a value of the same size.

usage: /usr/bin/python3 bench/memory_kept.py [BUILD_DIR ...] [--blocks N] [--processes N]

BUILD_DIR is a build directory (its python/ holds vok_dsl*.so); it defaults to build/. Each row
runs in fresh interpreters (N of them, default 3), which make the source first and then measure:
- "calling thread": the call on the main thread, its result dropped;
- "1 pool thread": the call on a concurrent.futures pool of one thread, its result dropped, read
  while the thread lives and again after the pool's shutdown;
- "8 pool threads": eight calls at once on a pool of eight, likewise.
The json rows do the same with json.dumps of a list of dicts whose text is as long as the tree.
Figures are MB of resident size above the start (the source and the interpreter itself are in
the start); the table gives the lowest and highest over the interpreters.
"""

import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

CHILD = r"""
import concurrent.futures, gc, json, os, sys
sys.path.insert(0, sys.argv[1])
sys.path.insert(0, os.path.join(sys.argv[5], "bench"))
import vok_dsl, generate_model

how, where, blocks = sys.argv[2], sys.argv[3], int(sys.argv[4])

def rss():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") / 1e6

out = []
generate_model.header(out)
for i in range(blocks):
    generate_model.block(i, out)
source = "".join(out)
if how == "json":
    size = 100_000_000 * blocks // 5_500
    record = {"kind": "Entity", "name": "Site_0_0", "span": [1, 2, 3], "flag": True}
    per = len(json.dumps(record)) + 2
    value = [dict(record, name=f"Site_{i}") for i in range(size // per)]
    work = lambda _: len(json.dumps(value))
else:
    work = lambda _: len(vok_dsl.Graph.parse_to_ast_json(source))
gc.collect()
start = rss()
if where == "calling thread":
    work(0)
    gc.collect()
    print(f"{rss() - start:.0f}")
else:
    threads = 1 if where == "1 pool thread" else 8
    pool = concurrent.futures.ThreadPoolExecutor(threads)
    list(pool.map(work, range(threads)))
    gc.collect()
    alive = rss() - start
    pool.shutdown()
    gc.collect()
    print(f"{alive:.0f} / {rss() - start:.0f}")
"""


def main():
    args = sys.argv[1:]
    blocks, processes = 5_500, 3
    builds = []
    while args:
        arg = args.pop(0)
        if arg == "--blocks":
            blocks = int(args.pop(0))
        elif arg == "--processes":
            processes = int(args.pop(0))
        else:
            builds.append(arg)
    builds = builds or ["build"]
    rows = [(how, where) for how in ["vok"] for where in
            ("calling thread", "1 pool thread", "8 pool threads")]
    rows += [("json", where) for where in ("calling thread", "1 pool thread", "8 pool threads")]
    print(f"MB kept above the start, {blocks} blocks, {processes} interpreters each")
    for how, where in rows:
        for build in builds if how == "vok" else builds[:1]:
            module = os.path.join(build, "python") if os.path.isdir(
                os.path.join(build, "python")) else build
            seen = []
            for _ in range(processes):
                done = subprocess.run([sys.executable, "-c", CHILD, module, how, where,
                                       str(blocks), ROOT], capture_output=True, text=True)
                if done.returncode != 0:
                    sys.exit(done.stderr)
                seen.append(done.stdout.strip())
            name = "json.dumps" if how == "json" else build
            print(f"{where:16} {name:28} {' | '.join(seen)}")


if __name__ == "__main__":
    main()
