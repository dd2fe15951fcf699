#!/usr/bin/python3
"""What a few conversions of open values cost beside the json module doing the same job:
long non-ASCII strs set as an attribute (a new str each call, as a program that reads them from
somewhere has), and many short values made a literal.

usage: /usr/bin/python3 bench/conversion_costs.py [BUILD_DIR ...] [--processes N] [--rows "NAME|..."]
           [--freed MB]

BUILD_DIR is a build directory (its python/ holds vok_dsl*.so); it defaults to build/. Each row is
timed in a fresh interpreter per build and per process (N of them, default 3), the builds' and
json's interpreters taking turns; each figure is the best of 7 rounds of calls on objects made for
that round, and the table gives the median over the processes and, per build after the first and
for json, the median ratio to the first build. json does the same job: json.dumps(value,
sort_keys=True) for a value set or made a literal. Wall-clock times: pin it to a core nothing else
uses (`taskset -c N`; the interpreters it starts inherit the pinning).

What a call costs may depend on what the process did before it: glibc hands the top of its heap
back to the system once more than twice its mmap threshold is free there, and the next call
faults those pages in afresh. The threshold starts at 128 KiB and rises to the size of a mapped
block the program frees, up to 32 MiB. --freed MB frees a block of that size at the start of each
interpreter, as a program that has worked with one has.
"""

import os
import statistics
import subprocess
import sys

ROUNDS = 7
CALLS_A_ROUND = 5

# Per row: how the value of one call is made (fresh for each call), and which call takes it.
ROWS = {
    'set "ü" * 10,000,000': ("set", '"ü" * 10_000_000'),
    "set 100 strs of 100,000 Latin-1 characters": (
        "set", '[chr(0xE0 + i % 20) * 100_000 for i in range(100)]'),
    "literal of 2,000,000 short strs": ("literal", "[f'value {i}' for i in range(2_000_000)]"),
    "literal of 100,000 None": ("literal", "[None] * 100_000"),
}

CHILD = r"""
import gc, json, sys, time
who, call, make, freed = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
if freed:
    bytearray(freed << 20)
if who != "json":
    sys.path.insert(0, who)
    import vok_dsl
    entity = vok_dsl.Entity("E")
    run = {"set": lambda v: entity.set_attribute("v", v),
           "literal": vok_dsl.Expression.literal}[call]
else:
    run = lambda v: json.dumps(v, sort_keys=True)
best = float("inf")
for _ in range(ROUNDS):
    made = [eval(make) for _ in range(CALLS)]
    gc.collect()
    start = time.perf_counter()
    for value in made:
        run(value)
    best = min(best, (time.perf_counter() - start) / CALLS)
    del made, value
print(best)
""".replace("ROUNDS", str(ROUNDS)).replace("CALLS", str(CALLS_A_ROUND))


def module_dir(build):
    inner = os.path.join(build, "python")
    return inner if os.path.isdir(inner) else build


def main():
    args = sys.argv[1:]
    processes, names, builds, freed = 3, list(ROWS), [], 0
    while args:
        arg = args.pop(0)
        if arg == "--processes":
            processes = int(args.pop(0))
        elif arg == "--freed":
            freed = int(args.pop(0))
        elif arg == "--rows":
            names = args.pop(0).split("|")
        else:
            builds.append(arg)
    builds = builds or ["build"]
    whos = [module_dir(build) for build in builds] + ["json"]
    header = ["row"] + [b for b in builds] + ["json.dumps"]
    print(" | ".join(header) + "   (ms, median of %d processes; ratio to the first build)" % processes)
    for name in names:
        call, make = ROWS[name]
        times = {who: [] for who in whos}
        for _ in range(processes):
            for who in whos:
                done = subprocess.run([sys.executable, "-c", CHILD, who, call, make, str(freed)],
                                      capture_output=True, text=True, check=True)
                times[who].append(float(done.stdout))
        first = times[whos[0]]
        cells = [name]
        for who in whos:
            ms = statistics.median(times[who]) * 1e3
            cell = f"{ms:.2f}"
            if who != whos[0]:
                ratio = statistics.median(t / f for t, f in zip(times[who], first))
                cell += f" ({ratio:.2f})"
            cells.append(cell)
        print(" | ".join(cells), flush=True)


if __name__ == "__main__":
    main()
