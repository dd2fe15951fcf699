#!/usr/bin/python3
"""How late a Ctrl-C is acted on: the worst wait of a signal across each long call, and the time
from a signal part-way through the call to the exception.

usage: /usr/bin/python3 bench/interrupt_latency.py [BUILD_DIR] [--rounds N] [CASE ...]

Each case runs in fresh interpreters (ROUNDS of them, default 3), so that what one case leaves in
the process (registered units, memory kept by the allocator) does not weigh on the next. In each,
the call runs once with SIGALRM every 5 ms whose handler only notes the time: the longest stretch
between two handled signals (less the 5 ms) is how late a Ctrl-C at the worst moment of the call
would be noticed. Then the call runs again with a signal raising KeyboardInterrupt at 40% and at
90% of its length; the later of the two times from the signal to the exception is reported,
dropping what the call had built included. Both are wall-clock figures: run on a quiet machine.
The table gives the lowest and highest over the rounds.

The first cases are places where answering promptly takes work of its own: a namespace
registry of 0.9 MB of long patterns (read with from_file and with discover), a file declaring
200,000 units after 1,000,000 units are registered, 54 MB of non-ASCII text for
normalize_lookup_key, the CALM and protobuf exports of 240,000 flows, and the conversions of
open values (8,000,000 ints each way and as a literal, 2,000,000 small lists read back, during
which the collector's passes over what was made cannot stop for a signal, a bytes of 100 MB,
a range of 40,000,000 and one of 10**8 set as attributes, values whose stop leaves much to free:
8,000,000 tuples, list(range(25,000,000)), a dict of 2,000,000 keys, an ASCII str of 330 million
characters, two ranges of 25,000,000, a memoryview and an array.array of 100 MB, array('d') of
10,000,000 and every other byte of 100 MB through a memoryview set, 600,000 seven-key records
read back, values of few long elements (a thousand ASCII strs of 4 MB set, 300 made a literal,
a dict of 1,000 keys of 1 MB set, strs of 4 MB and CJK strs of 1 MB read back, 300 Latin-1 strs
of 4 MB set), and texts of 100 and 400 million non-ASCII characters set and read back). The rest are the long
calls of every entry family, on the inputs of tests/python/test_interrupts.py (which judges
promptness in CPU time, so that load cannot fail it, and leaves the figures in seconds to this
script).
"""

import json
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TICK = 0.005

# The example key pair of RFC 8410, section 10.
PRIVATE_KEY = ("-----BEGIN PRIVATE KEY-----\n"
               "MC4CAQAwBQYDK2VwBCIEINTuctv5E1hK1bbY8fdp+K06/nwoy/HU++CXqI9EdVhC\n"
               "-----END PRIVATE KEY-----\n")
PUBLIC_KEY = ("-----BEGIN PUBLIC KEY-----\n"
              "MCowBQYDK2VwAyEAGb9ECWmEzf6FQbrBZ9w7lshQhqowtrbLDFw4rXAxZuE=\n"
              "-----END PUBLIC KEY-----\n")


# --- inputs (tests/python/test_interrupts.py builds its own from these) -------------------------

def registry_text(namespaces, patterns=10, length=300):
    """A registry of `namespaces` namespaces, each with `patterns` patterns of about `length`
    characters: long literal directory names with a wildcard or two."""
    lines = ["version = 1", 'default_namespace = "other"', ""]
    for n in range(namespaces):
        lines.append("[[namespaces]]")
        lines.append(f'namespace = "n{n}"')
        items = []
        for p in range(patterns):
            stem = f"src/{n}/{p}/" + "/".join(f"part{k}-{n}-{p}" for k in range(length // 16))
            items.append(f'"{stem[:length]}/**/*.vok"')
        lines.append("patterns = [" + ", ".join(items) + "]")
        lines.append("")
    return "\n".join(lines)


def unit_source(count, tag):
    """A file declaring `count` units of its own (symbols made unique by `tag`)."""
    return "\n".join(f'Unit "{tag}u{i}" of "Time" factor {i + 1} base "s"' for i in range(count))


def non_ascii_text(size):
    """About `size` bytes of words in several scripts with accents, some written decomposed."""
    words = "Grüße Über Ölpreis Café naïve Ελληνικά Кириллица Nguyễn e\u0301te\u0301 A\u030A "
    unit = words * 64
    return unit * max(1, size // len(unit.encode()))


def chain(count):
    """`count` entities, resources and flows, each flow from one entity to the next."""
    return "\n".join(f'Entity "E{i}" in d{i % 7}\nResource "R{i}" kg\n'
                     f'Flow "R{i}" from "E{i}" to "E{(i + 1) % count}" quantity {i}'
                     for i in range(count))


def large_source(count=1_000_000):
    """About 30 MB of declarations."""
    return "\n".join(f'Entity "E{i}" v1.0.0 in d{i % 7}' for i in range(count))


def forall_exists():
    """A policy whose evaluation takes time in proportion to the square of the entity count."""
    member = lambda obj, name: {"MemberAccess": {"object": obj, "member": name}}  # noqa: E731
    return json.dumps({
        "id": "07342664-9f2f-5afc-8222-ce5de9c154bf", "name": "p", "namespace": "default",
        "version": {"major": 1, "minor": 0, "patch": 0}, "modality": "Obligation",
        "kind": "Constraint", "priority": 0, "tags": [],
        "expression": {"Quantifier": {
            "quantifier": "ForAll", "variable": "e", "collection": {"Variable": "entities"},
            "condition": {"Quantifier": {
                "quantifier": "Exists", "variable": "f", "collection": {"Variable": "flows"},
                "condition": {"Binary": {"op": "Equal", "left": member("f", "from_entity"),
                                         "right": member("e", "id")}}}}}},
    })


def pattern_source(count, symbol):
    """A file whose lowering (a pattern compiled per line) is its long part."""
    return f'Unit "{symbol}" of "Time" factor 7 base "s"\n' + "\n".join(
        f'Pattern "P{i}" matches "^x{i}[a-z]+$"' for i in range(count))


# --- measuring ----------------------------------------------------------------------------------

def longest_wait(call):
    """Runs `call` with a signal every TICK seconds whose handler notes the time; returns the
    longest a signal waited for its handler, up to the call's return, and the call's length."""
    import signal
    import time

    handled = []
    previous = signal.signal(signal.SIGALRM, lambda s, f: handled.append(time.perf_counter()))
    try:
        start = time.perf_counter()
        signal.setitimer(signal.ITIMER_REAL, TICK, TICK)
        call()
        end = time.perf_counter()
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
    moments = [start] + [t for t in handled if t <= end] + [end]
    return max(b - a for a, b in zip(moments, moments[1:])) - TICK, end - start


def latency(call, delay):
    """Seconds from a KeyboardInterrupt signal `delay` seconds into `call` to the exception, or
    None when the call ended before the signal came."""
    import signal
    import time

    def interrupt(signum, frame):
        raise KeyboardInterrupt

    previous = signal.signal(signal.SIGALRM, interrupt)
    start = time.perf_counter()
    try:
        signal.setitimer(signal.ITIMER_REAL, delay)
        call()
        signal.setitimer(signal.ITIMER_REAL, 0)
        return None
    except KeyboardInterrupt:
        return time.perf_counter() - start - delay
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)


def measure_call(call, fresh=None):
    """(worst wait, seconds from a signal to the exception, the call's length). `fresh`, when
    given, makes the call anew before each run (for calls whose effects a second run would see)."""
    make = fresh or (lambda: call)
    waited, whole = longest_wait(make())
    latencies = [latency(make(), whole * fraction) for fraction in (0.4, 0.9)]
    return waited, max((x for x in latencies if x is not None), default=None), whole


# --- the cases, each run in a child interpreter ------------------------------------------------

def case_registry(vok, discover):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, ".vok-registry.toml")
        with open(path, "w", encoding="utf-8") as f:
            f.write(registry_text(370))
        if discover:
            os.makedirs(os.path.join(tmp, "src"))
            return measure_call(lambda: vok.NamespaceRegistry.discover(os.path.join(tmp, "src")))
        return measure_call(lambda: vok.NamespaceRegistry.from_file(path))


def case_units(vok):
    for n in range(5):
        vok.Graph.parse(unit_source(200_000, f"r{n}x"))
    tags = iter(range(100))
    return measure_call(None, fresh=lambda: (
        lambda source=unit_source(200_000, f"f{next(tags)}x"): vok.Graph.parse(source)))


def case_graph(vok, export):
    graph = vok.Graph.parse(chain(240_000))
    if export == "calm":
        return measure_call(lambda: graph.export_calm())
    return measure_call(lambda: graph.export_protobuf("p", include_services=True))


def case_conversion(vok, call):
    """The four conversions of the conversion rows: 8,000,000 ints set as an attribute, made a
    literal and read back, and 2,000,000 [int, str] pairs read back (nothing else held, so that
    a collection while they are made walks only what the call made)."""
    entity = vok.Entity("E")
    if call == "pairs":
        entity.set_attribute("v", [[i, str(i)] for i in range(2_000_000)])
        return measure_call(lambda: entity.get_attribute("v"))
    ints = list(range(8_000_000))
    if call == "get":
        entity.set_attribute("v", ints)
        del ints
        return measure_call(lambda: entity.get_attribute("v"))
    if call == "set":
        return measure_call(lambda: entity.set_attribute("v", ints))
    return measure_call(lambda: vok.Expression.literal(ints))


def case_array(vok, kind):
    """set_attribute of a bytes of 100 MB, or of a range of 40,000,000 or 10**8 ints: read straight
    into their array, not through list(). Each run sets a fresh entity, dropped between runs."""
    data = {"bytes": lambda: bytes(range(256)) * 400_000, "range": lambda: range(40_000_000),
            "large range": lambda: range(10**8)}[kind]()
    return measure_call(None, fresh=lambda: (
        lambda entity=vok.Entity("E"): entity.set_attribute("v", data)))


def case_stopped_late(vok, kind):
    """A conversion whose stop leaves much to drop, or whose value is long to copy: set_attribute
    of 8,000,000 tuples, of list(range(25,000,000)), of a dict of 2,000,000 keys, of an ASCII str
    of 330,000,000 characters, of two ranges of 25,000,000 (the stop in the second), of a 100 MB
    memoryview or array.array('B'), of array.array('d') of 10,000,000 and of a memoryview of
    every other byte of 100 MB, and reading back 600,000 seven-key records. Each run sets a fresh
    entity that holds a previous value, which a stop keeps."""
    import array

    if kind == "records":
        entity = vok.Entity("E")
        entity.set_attribute("v", [
            {"id": i, "name": "n", "score": i * 1.5, "tags": ["a"], "open": True,
             "owner": f"owner {i % 100}", "rank": i % 7} for i in range(600_000)])
        return measure_call(lambda: entity.get_attribute("v"))
    data = {"tuples": lambda: [(i,) for i in range(8_000_000)],
            "list": lambda: list(range(25_000_000)),
            "dict": lambda: {f"k{i}": i for i in range(2_000_000)},
            "ASCII text": lambda: "ASCII text " * 30_000_000,
            "doubles": lambda: array.array("d", range(10_000_000)),
            "strided view": lambda: memoryview(bytes(range(256)) * 400_000)[::2],
            "two ranges": lambda: [range(25_000_000), range(25_000_000)],
            "memoryview": lambda: memoryview(bytes(range(256)) * 400_000),
            "array": lambda: array.array("B", bytes(range(256)) * 400_000)}[kind]()

    def fresh():
        entity = vok.Entity("E")
        entity.set_attribute("v", "before")
        return lambda: entity.set_attribute("v", data)
    return measure_call(None, fresh=fresh)


def case_long_text(vok, call):
    """A str of 100 million non-ASCII characters set as an attribute (a fresh str each run, which
    has no UTF-8 form cached), and one of 400 million read back."""
    unit = "Ελληνικά Кириллица € "
    if call == "get":
        entity = vok.Entity("E")
        entity.set_attribute("v", unit * (400_000_000 // len(unit)))
        return measure_call(lambda: entity.get_attribute("v"))
    text = unit * (100_000_000 // len(unit))

    def fresh():
        entity = vok.Entity("E")
        entity.set_attribute("v", "before")
        return lambda value=text[1:] + text[:1]: entity.set_attribute("v", value)
    return measure_call(None, fresh=fresh)


def case_long_elements(vok, kind):
    """Values of few elements, each long: the poll after each element counts the bytes it wrote,
    so a signal waits for one element at most. set_attribute of a list of 1,000 ASCII strs of
    4,000,000 characters, of 300 Latin-1 strs of as many, and of a dict of 1,000 keys of
    1,000,000 characters; Expression.literal of 300 ASCII strs of 4,000,000 characters; reading
    back a list of 500 ASCII strs of 4,000,000 characters and one of 300 strs of 1,000,000 CJK
    characters. Each run sets a fresh entity that holds a previous value, which a stop keeps."""
    def texts(count, length, first=0x41):
        return [f"{i:04d}" + chr(first + i % 20) * (length - 4) for i in range(count)]

    if kind.startswith("get"):
        entity = vok.Entity("E")
        entity.set_attribute("v", texts(500, 4_000_000) if kind == "get ASCII"
                             else texts(300, 1_000_000, 0x4E00))
        return measure_call(lambda: entity.get_attribute("v"))
    data = {"ASCII": lambda: texts(1_000, 4_000_000), "literal": lambda: texts(300, 4_000_000),
            "Latin-1": lambda: texts(300, 4_000_000, 0xE0),
            "keys": lambda: {text: i for i, text in enumerate(texts(1_000, 1_000_000))}}[kind]()
    if kind == "literal":
        return measure_call(lambda: vok.Expression.literal(data))

    def fresh():
        entity = vok.Entity("E")
        entity.set_attribute("v", "before")
        return lambda: entity.set_attribute("v", data)
    return measure_call(None, fresh=fresh)


def bench_module(name):
    import importlib.util

    spec = importlib.util.spec_from_file_location(name, os.path.join(ROOT, "bench", f"{name}.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def entry_point(vok, name):
    """The call of one entry point of tests/python/test_interrupts.py, on its inputs."""
    sys.path.insert(0, os.path.join(ROOT, "tests", "python"))
    from authority_documents import config, fact, policy, request  # noqa: E402

    if name in ("parse", "parse_to_ast_json", "format_source", "check_format"):
        source = large_source()
        call = {"parse": vok.Graph.parse, "parse_to_ast_json": vok.Graph.parse_to_ast_json,
                "format_source": vok.format_source, "check_format": vok.check_format}[name]
        return lambda: call(source)
    if name == "parse_patterns":
        import uuid

        source = pattern_source(150_000, "intr" + uuid.uuid4().hex[:8])
        return lambda: vok.Graph.parse(source)
    if name in ("import_calm", "export_calm", "export_protobuf"):
        graph = vok.Graph.parse(chain(30_000))
        calm = graph.export_calm()
        return {"import_calm": lambda: vok.Graph.import_calm(calm),
                "export_calm": lambda: graph.export_calm(),
                "export_protobuf": lambda: graph.export_protobuf("p", include_services=True)}[name]
    if name == "normalize_lookup_key":
        text = "Plain Words, Written Out " * 800_000
        return lambda: vok.normalize_lookup_key(text)
    if name == "evaluate_policy":
        graph = vok.Graph.parse(chain(2_500))
        text = forall_exists()
        return lambda: graph.evaluate_policy(text)
    if name in ("evaluate", "evaluate_authority"):
        allow_read = config([policy("allow-read", "Permission", 0, {"action": "read"})])
        facts = json.dumps([fact(path=f"customer.{'k' * 200}{i}") for i in range(60_000)])
        if name == "evaluate_authority":
            return lambda: vok.evaluate_authority(allow_read, request(), facts)
        environment = vok.AuthorityEnvironment(allow_read)
        environment.validate()
        return lambda: environment.evaluate(request(), facts)
    if name == "build_semantic_pack":
        text = bench_module("pack_build").generate(30_000)
        return lambda: vok.build_semantic_pack(text)
    pack = bench_module("pack_hash").generate(60_000)
    if name == "compute_pack_hash":
        return lambda: vok.compute_pack_hash(pack)
    if name == "sign_pack":
        return lambda: vok.sign_pack(pack, PRIVATE_KEY)
    if name == "verify_pack_signature":
        signed = vok.sign_pack(pack, PRIVATE_KEY)
        return lambda: vok.verify_pack_signature(signed, PUBLIC_KEY)
    if name == "diff_packs":
        next_pack = pack.replace('"status":"active"', '"status":"deprecated"', 3_000)
        return lambda: vok.diff_packs(pack, next_pack)
    if name == "validate_semantic_pack":
        return lambda: vok.validate_semantic_pack(pack)
    if name == "validate_graph_with_pack":
        return lambda: vok.validate_graph_with_pack(pack, "s", '{"mode":"strict"}')
    if name == "resolve_concept":
        return lambda: vok.resolve_concept("Alias 50", pack, "{}")
    raise SystemExit(f"unknown case {name}")


# The four places first, labelled with their size; then the test's entry points.
PLACES = {
    "NamespaceRegistry.from_file, 0.9 MB": lambda vok: case_registry(vok, discover=False),
    "NamespaceRegistry.discover, 0.9 MB": lambda vok: case_registry(vok, discover=True),
    "Graph.parse, 200,000 units after 1M": case_units,
    "normalize_lookup_key, 54 MB non-ASCII":
        lambda vok: measure_call(lambda text=non_ascii_text(54_000_000):
                                 vok.normalize_lookup_key(text)),
    "export_calm, 240,000 flows": lambda vok: case_graph(vok, "calm"),
    "export_protobuf, 240,000 flows": lambda vok: case_graph(vok, "protobuf"),
    "set_attribute, 8,000,000 ints": lambda vok: case_conversion(vok, "set"),
    "Expression.literal, 8,000,000 ints": lambda vok: case_conversion(vok, "literal"),
    "get_attribute, 8,000,000 ints": lambda vok: case_conversion(vok, "get"),
    "get_attribute, 2,000,000 pairs": lambda vok: case_conversion(vok, "pairs"),
    "set_attribute, 100 MB bytes": lambda vok: case_array(vok, "bytes"),
    "set_attribute, range(40,000,000)": lambda vok: case_array(vok, "range"),
    "set_attribute, range(10**8)": lambda vok: case_array(vok, "large range"),
    "set_attribute, 8,000,000 tuples": lambda vok: case_stopped_late(vok, "tuples"),
    "set_attribute, list(range(25,000,000))": lambda vok: case_stopped_late(vok, "list"),
    "set_attribute, dict of 2,000,000 keys": lambda vok: case_stopped_late(vok, "dict"),
    "set_attribute, 330M ASCII characters": lambda vok: case_stopped_late(vok, "ASCII text"),
    "set_attribute, two range(25,000,000)": lambda vok: case_stopped_late(vok, "two ranges"),
    "set_attribute, 100 MB memoryview": lambda vok: case_stopped_late(vok, "memoryview"),
    "set_attribute, 100 MB array('B')": lambda vok: case_stopped_late(vok, "array"),
    "set_attribute, array('d') of 10,000,000": lambda vok: case_stopped_late(vok, "doubles"),
    "set_attribute, 100 MB memoryview [::2]":
        lambda vok: case_stopped_late(vok, "strided view"),
    "get_attribute, 600,000 records": lambda vok: case_stopped_late(vok, "records"),
    "set_attribute, 1,000 ASCII strs of 4M characters":
        lambda vok: case_long_elements(vok, "ASCII"),
    "Expression.literal, 300 ASCII strs of 4M characters":
        lambda vok: case_long_elements(vok, "literal"),
    "set_attribute, dict of 1,000 keys of 1M characters":
        lambda vok: case_long_elements(vok, "keys"),
    "get_attribute, 500 ASCII strs of 4M characters":
        lambda vok: case_long_elements(vok, "get ASCII"),
    "get_attribute, 300 strs of 1M CJK characters": lambda vok: case_long_elements(vok, "get CJK"),
    "set_attribute, 300 Latin-1 strs of 4M characters":
        lambda vok: case_long_elements(vok, "Latin-1"),
    "set_attribute, 100M non-ASCII characters": lambda vok: case_long_text(vok, "set"),
    "get_attribute, 400M non-ASCII characters": lambda vok: case_long_text(vok, "get"),
}
ENTRY_POINTS = [
    "parse", "parse_to_ast_json", "format_source", "check_format", "parse_patterns",
    "import_calm", "export_calm", "export_protobuf", "normalize_lookup_key", "compute_pack_hash",
    "sign_pack", "verify_pack_signature", "diff_packs", "validate_semantic_pack",
    "validate_graph_with_pack", "resolve_concept", "build_semantic_pack", "evaluate",
    "evaluate_authority", "evaluate_policy",
]
CASES = list(PLACES) + ENTRY_POINTS


def child(build, case):
    sys.path.insert(0, os.path.join(build, "python"))
    import vok_dsl  # noqa: E402  (the build's module)

    if case in PLACES:
        result = PLACES[case](vok_dsl)
    else:
        result = measure_call(entry_point(vok_dsl, case))
    print(json.dumps(result))


def measure(build, cases=CASES, rounds=3):
    """Rows (case, [worst waits], [latencies], [lengths]) over `rounds` fresh interpreters."""
    rows = []
    for case in cases:
        results = []
        for _ in range(rounds):
            out = subprocess.run([sys.executable, os.path.abspath(__file__), "--child", build, case],
                                 check=True, capture_output=True, text=True).stdout
            results.append(json.loads(out))
        rows.append((case, [r[0] for r in results], [r[1] for r in results if r[1] is not None],
                     [r[2] for r in results]))
    return rows


def spread(values):
    if not values:
        return "-"
    low, high = min(values), max(values)
    return f"{low:.3f}" if f"{low:.3f}" == f"{high:.3f}" else f"{low:.3f}-{high:.3f}"


def table(rows):
    lines = [f"{'call':<40} {'worst wait s':>13} {'to exception s':>15} {'call s':>12}"]
    for case, waits, latencies, lengths in rows:
        lines.append(f"{case:<40} {spread(waits):>13} {spread(latencies):>15} "
                     f"{spread(lengths):>12}")
    return "\n".join(lines)


def main():
    args = sys.argv[1:]
    if args[:1] == ["--child"]:
        child(os.path.abspath(args[1]), args[2])
        return
    rounds = 3
    if "--rounds" in args:
        at = args.index("--rounds")
        rounds = int(args[at + 1])
        del args[at:at + 2]
    build = os.path.abspath(args[0] if args else os.path.join(ROOT, "build"))
    cases = args[1:] or CASES
    print(table(measure(build, cases, rounds)))


if __name__ == "__main__":
    main()
