#!/usr/bin/python3
"""What freeing a large value costs: the previous value that set_attribute replaces, and the
entity that holds such a value when it is dropped.

usage: /usr/bin/python3 bench/freeing.py [BUILD_DIR] [--processes N] [CASE ...]

BUILD_DIR defaults to build/; its python/ holds the vok_dsl module measured.

The values (CASE names one; all by default): an array of 10,000,000 ints, 8,000,000 one-element
tuples (each a small array) and a dict of 1,000,000 UUID keys (str(uuid.UUID) of 128 seeded
random bits: 36 bytes, so each key is a block of its own). Each is measured in fresh interpreters
(N of them, default 3), three rounds each: the value is set as an attribute of a new entity and
replaced by 0, which frees it within the call, timed; then set again on another entity, which is
dropped, timed. Python's own copy of the value is freed before the timing starts. The table gives
the best round of each interpreter, the lowest and highest over the interpreters, in seconds and
per million elements (keys for the dict). Wall-clock times: pin it to a core that nothing else
uses (`taskset -c N`; the interpreters it starts inherit the pinning).
"""

import json
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# The elements of each value, by name: what the per-million figures count.
CASES = {
    "10,000,000 ints": 10_000_000,
    "8,000,000 one-element tuples": 8_000_000,
    "1,000,000 UUID keys": 1_000_000,
}

CHILD = r"""
import gc, json, random, sys, time, uuid
sys.path.insert(0, sys.argv[1])
import vok_dsl

case = sys.argv[2]

def value():
    if case == "10,000,000 ints":
        return list(range(10_000_000))
    if case == "8,000,000 one-element tuples":
        return [(i,) for i in range(8_000_000)]
    draw = random.Random(7)
    return {str(uuid.UUID(int=draw.getrandbits(128))): i for i in range(1_000_000)}

def holding():
    entity = vok_dsl.Entity("E")
    made = value()
    entity.set_attribute("k", made)
    del made
    gc.collect()
    return entity

replace = drop = float("inf")
for _ in range(3):
    entity = holding()
    start = time.perf_counter()
    entity.set_attribute("k", 0)
    replace = min(replace, time.perf_counter() - start)
    del entity
    entity = holding()
    start = time.perf_counter()
    del entity
    drop = min(drop, time.perf_counter() - start)
print(json.dumps([replace, drop]))
"""


def measure(build, cases, processes):
    """{case: [(replace seconds, drop seconds) per interpreter]}."""
    results = {}
    for case in cases:
        results[case] = [
            json.loads(subprocess.run([sys.executable, "-c", CHILD, os.path.join(build, "python"), case],
                                      check=True, capture_output=True, text=True).stdout)
            for _ in range(processes)]
    return results


def spread(seconds, elements):
    """Lowest-highest in seconds, and the same per million elements in milliseconds."""
    low, high = min(seconds), max(seconds)
    return f"{low:.3f}-{high:.3f}", f"{low * 1e9 / elements:.0f}-{high * 1e9 / elements:.0f}"


def main():
    args = sys.argv[1:]
    processes = 3
    if "--processes" in args:
        at = args.index("--processes")
        processes = int(args[at + 1])
        del args[at:at + 2]
    build = os.path.abspath(args[0] if args else os.path.join(ROOT, "build"))
    cases = args[1:] or list(CASES)
    unknown = [case for case in cases if case not in CASES]
    if unknown:
        sys.exit(f"unknown cases {unknown}; the cases are {list(CASES)}")
    print(f"{'value':<30} {'replaced, s':>13} {'ms/million':>11} {'dropped, s':>13} "
          f"{'ms/million':>11}")
    for case, figures in measure(build, cases, processes).items():
        replaced = spread([r for r, _ in figures], CASES[case])
        dropped = spread([d for _, d in figures], CASES[case])
        print(f"{case:<30} {replaced[0]:>13} {replaced[1]:>11} {dropped[0]:>13} {dropped[1]:>11}")


if __name__ == "__main__":
    main()
