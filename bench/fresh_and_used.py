#!/usr/bin/python3
"""Times the module's whole-document calls in a fresh process and in a used one, build beside build.

usage: fresh_and_used.py [BUILD_DIR ...] [--processes N] [--calls "NAME|NAME..."]

BUILD_DIR is a build directory (its python/ holds vok_dsl*.so); it defaults to build/. Given two
or more, their processes take turns call by call (A B A B ...) and each build after the first gets
a column of its ratio to the first: the median of the ratios of the processes that ran side by
side, their range in brackets.

The calls: Graph.parse, Graph.parse_to_ast_json, format_source and export_calm of the generated
model of 1,000 blocks (3.1 MB, bench/generate_model.py); compute_pack_hash, sign_pack,
verify_pack_signature, validate_semantic_pack and diff_packs of the pack of bench/pack_hash.py
(20,000 concepts, 10 MB); validate_graph_with_pack and resolve_concept of its pack of 100,000
concepts; build_semantic_pack of bench/pack_build.py's input of 20,000 concepts.

Each call is timed in two kinds of process, each a fresh interpreter:
- fresh: the process makes the call's inputs and nothing else, then times the call (best of 15);
- used: the process first makes the module's other calls three times over (parse, format, CALM
  export, pack hash, signing and validation), as an editor or a CI job that has run for a while
  has, then times the call (best of 5).
A call that writes a large text (a syntax tree, a CALM export) may find glibc's heap trimmed under
it in a used process, and fault in its whole output afresh; the two rows show that.

Run it pinned to one core that nothing else uses (`taskset -c 7 /usr/bin/python3
bench/fresh_and_used.py build ../old/build`; the processes inherit the pinning): on one core
Graph.parse starts no workers. With the defaults (3 processes, two builds) it runs about 10
minutes.
"""

import gc
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "bench"))

FRESH_ROUNDS = 15
USED_ROUNDS = 5


def model_source():
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "model.vok")
        subprocess.run([sys.executable, os.path.join(ROOT, "bench", "generate_model.py"), path,
                        "1000"], check=True)
        with open(path, encoding="utf-8") as f:
            return f.read()


def keys():
    from interrupt_latency import PRIVATE_KEY, PUBLIC_KEY  # noqa: E402
    return PRIVATE_KEY, PUBLIC_KEY


def pack(concepts=20_000):
    from pack_hash import generate  # noqa: E402
    return generate(concepts)


def next_pack(text):
    from run_all import next_version  # noqa: E402
    return next_version(text)


# Each call: the inputs it needs (made once per process, outside the timing) and the call itself.
def inputs_and_call(vok_dsl, name):
    if name in ("Graph.parse", "Graph.parse_to_ast_json", "format_source", "export_calm"):
        source = model_source()
        if name == "Graph.parse":
            return lambda: vok_dsl.Graph.parse(source)
        if name == "Graph.parse_to_ast_json":
            return lambda: vok_dsl.Graph.parse_to_ast_json(source)
        if name == "format_source":
            return lambda: vok_dsl.format_source(source)
        graph = vok_dsl.Graph.parse(source)
        return graph.export_calm
    if name == "validate_graph_with_pack":
        text = pack(100_000)
        return lambda: vok_dsl.validate_graph_with_pack(text, "s", "{}")
    if name == "resolve_concept":
        text = pack(100_000)
        return lambda: vok_dsl.resolve_concept("Alias 50", text, "{}")
    if name == "build_semantic_pack":
        from pack_build import generate  # noqa: E402
        document = generate(20_000)
        return lambda: vok_dsl.build_semantic_pack(document)
    text = pack()
    private_key, public_key = keys()
    if name == "compute_pack_hash":
        return lambda: vok_dsl.compute_pack_hash(text)
    if name == "sign_pack":
        return lambda: vok_dsl.sign_pack(text, private_key)
    if name == "verify_pack_signature":
        signed = vok_dsl.sign_pack(text, private_key)
        return lambda: vok_dsl.verify_pack_signature(signed, public_key)
    if name == "validate_semantic_pack":
        return lambda: vok_dsl.validate_semantic_pack(text)
    if name == "diff_packs":
        newer = next_pack(text)
        return lambda: vok_dsl.diff_packs(text, newer)
    raise SystemExit(f"unknown call {name}")


CALLS = ("Graph.parse", "Graph.parse_to_ast_json", "format_source", "export_calm",
         "compute_pack_hash", "sign_pack", "verify_pack_signature", "validate_semantic_pack",
         "diff_packs", "validate_graph_with_pack", "resolve_concept", "build_semantic_pack")


def use_the_module(vok_dsl):
    """The module's other calls, three rounds, their results dropped as a long-running user's are."""
    source = model_source()
    text = pack()
    private_key, _ = keys()
    for _ in range(3):
        graph = vok_dsl.Graph.parse(source)
        vok_dsl.format_source(source)
        graph.export_calm()
        del graph
        vok_dsl.compute_pack_hash(text)
        vok_dsl.sign_pack(text, private_key)
        vok_dsl.validate_semantic_pack(text)


def child(build, name, kind):
    sys.path.insert(0, os.path.join(build, "python"))
    import vok_dsl  # noqa: E402  (the build's module)

    if kind == "used":
        use_the_module(vok_dsl)
    call = inputs_and_call(vok_dsl, name)
    gc.collect()
    best = float("inf")
    for _ in range(FRESH_ROUNDS if kind == "fresh" else USED_ROUNDS):
        start = time.perf_counter()
        call()
        best = min(best, time.perf_counter() - start)
    print(best)


def measure(build, name, kind):
    out = subprocess.run([sys.executable, os.path.abspath(__file__), "--child", build, name, kind],
                         check=True, capture_output=True, text=True).stdout
    return float(out.split()[-1])


def main(argv):
    if argv[:1] == ["--child"]:
        child(*argv[1:4])
        return
    builds, processes, calls = [], 3, CALLS
    rest = list(argv)
    while rest:
        arg = rest.pop(0)
        if arg == "--processes":
            processes = int(rest.pop(0))
        elif arg == "--calls":
            calls = tuple(rest.pop(0).split("|"))
        else:
            builds.append(os.path.abspath(arg))
    builds = builds or [os.path.join(ROOT, "build")]
    times = {}
    for name in calls:
        for kind in ("fresh", "used"):
            for _ in range(processes):
                for build in builds:
                    times.setdefault((name, kind, build), []).append(measure(build, name, kind))
            print_row(name, kind, builds, times)


def print_row(name, kind, builds, times):
    first = times[(name, kind, builds[0])]
    cells = []
    for index, build in enumerate(builds):
        seconds = times[(name, kind, build)]
        cell = f"{min(seconds) * 1000:.1f}-{max(seconds) * 1000:.1f} ms"
        if index > 0:
            ratios = [b / a for a, b in zip(first, seconds)]
            cell += (f" {statistics.median(ratios):.2f} "
                     f"({min(ratios):.2f}-{max(ratios):.2f})")
        cells.append(cell)
    print(f"| {name} | {kind} | " + " | ".join(cells) + " |", flush=True)


if __name__ == "__main__":
    main(sys.argv[1:])
