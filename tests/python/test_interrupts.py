"""Long calls answer Ctrl-C, and running out of memory or reading an endless file ends in a clear
exception."""

import concurrent.futures
import importlib.util
import json
import os
import signal
import subprocess
import sys
import textwrap
import time
import uuid
from pathlib import Path

import pytest

import _vok_testhooks as hooks
import vok_dsl
from authority_documents import config, fact, policy, request

ROOT = Path(__file__).resolve().parents[2]
SANITIZED = "asan" in os.environ.get("LD_PRELOAD", "")
SCALE = float(os.environ.get("VOK_TEST_EXAMPLE_SCALE", "1"))
# From the signal to KeyboardInterrupt, stopping included: what is dropped on the way out is freed
# before the exception leaves, and the sanitized build frees far more slowly.
LATENCY_BOUND = 0.5 if SANITIZED else 0.2

# About 30 MB of declarations: parsing, formatting or writing the tree of this takes seconds.
LARGE_SOURCE = "\n".join(f'Entity "E{i}" v1.0.0 in d{i % 7}' for i in range(1_000_000))


@pytest.fixture
def interrupting_alarm():
    """SIGALRM raises KeyboardInterrupt, as Ctrl-C does, while the test runs."""

    def raise_interrupt(signum, frame):
        raise KeyboardInterrupt

    previous = signal.signal(signal.SIGALRM, raise_interrupt)
    try:
        yield
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)


@pytest.mark.parametrize(
    "call",
    [
        vok_dsl.Graph.parse,
        vok_dsl.Graph.parse_to_ast_json,
        vok_dsl.format_source,
        vok_dsl.check_format,
    ],
    ids=lambda f: f.__name__,
)
def test_long_source_calls_stop_on_interrupt(call, interrupting_alarm):
    # The profiler tells a call that stopped with the exception from one that ran to its end
    # (after which the interrupt would be raised as well).
    endings = []

    def profiler(frame, event, arg):
        if event in ("c_return", "c_exception") and getattr(arg, "__name__", "") == call.__name__:
            endings.append(event)

    sys.setprofile(profiler)
    try:
        with pytest.raises(KeyboardInterrupt):
            signal.setitimer(signal.ITIMER_REAL, 0.2)
            call(LARGE_SOURCE)
    finally:
        sys.setprofile(None)
    assert endings == ["c_exception"]


def test_registry_file_has_a_size_cap(tmp_path):
    # A sparse file just over the cap: read up to the cap, then refused.
    path = tmp_path / "huge.toml"
    with open(path, "wb") as file:
        file.truncate((1 << 20) + 1)
    with pytest.raises(RuntimeError, match=r"^Registry file too large: .*huge\.toml \(more than 1048576 bytes\)$"):
        vok_dsl.NamespaceRegistry.from_file(str(path))
    # An endless device is not read at all.
    with pytest.raises(
        RuntimeError,
        match=r"^Registry path is not a regular file: /dev/zero \(a character device\)$",
    ):
        vok_dsl.NamespaceRegistry.from_file("/dev/zero")


@pytest.mark.skipif(
    "asan" in os.environ.get("LD_PRELOAD", ""),
    reason="the sanitizer's allocator does not survive a capped address space",
)
def test_memory_error_names_the_operation():
    # In a child whose address space is capped, so that parsing runs out of memory quickly.
    script = textwrap.dedent(
        """
        import resource
        import vok_dsl
        source = "\\n".join(f'Entity "E{i}"' for i in range(1_500_000))
        # 64 MB beyond what the process maps already: far less than the graph alone needs.
        with open("/proc/self/status") as status:
            mapped = next(int(l.split()[1]) for l in status if l.startswith("VmSize:")) * 1024
        limit = mapped + (64 << 20)
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
        try:
            vok_dsl.Graph.parse(source)
        except MemoryError as error:
            print("MemoryError:", error)
        """
    )
    result = subprocess.run(
        [sys.executable, "-c", script], capture_output=True, text=True, timeout=300
    )
    assert result.stdout.strip() == "MemoryError: Out of memory in Graph.parse", result.stderr


CAPPED_PARSE = textwrap.dedent(
    """
    import resource, sys
    import vok_dsl
    with open(sys.argv[1], encoding="utf-8") as file:
        source = file.read()
    with open("/proc/self/status") as status:
        mapped = next(int(l.split()[1]) for l in status if l.startswith("VmSize:")) * 1024
    limit = mapped + (int(sys.argv[2]) << 20)
    resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    try:
        print("ok", vok_dsl.Graph.parse(source).entity_count())
    except MemoryError as error:
        print("MemoryError:", error)
    """
)


@pytest.mark.skipif(
    SANITIZED, reason="the sanitizer's allocator does not survive a capped address space"
)
@pytest.mark.parametrize("kind", ["declarations", "model"])
def test_no_memory_cap_ends_the_process(kind, tmp_path):
    # Files that start worker threads where there are cores: 4,000 declarations (nodes built
    # ahead of the lowering) and a model over 512 KiB (also read in parts). Every cap, from none
    # beyond what the process maps to more than the parse needs, gives the graph or MemoryError;
    # the process never ends on its own.
    path = tmp_path / "source.vok"
    if kind == "model":
        generator = ROOT / "bench" / "generate_model.py"
        subprocess.run([sys.executable, str(generator), str(path), "200"], check=True)
        assert path.stat().st_size >= 512 << 10
    else:
        path.write_text("".join(
            f'Entity "E{i}"\nResource "R{i}" units\n'
            f'Flow "R{i}" from "E{i}" to "E{i}" quantity {i}\n'
            f"Policy p{i} as: forall f in flows: (f.quantity > {i})\n" for i in range(1000)))

    def capped_parse(headroom):
        result = subprocess.run([sys.executable, "-c", CAPPED_PARSE, str(path), str(headroom)],
                                capture_output=True, text=True, timeout=300)
        return headroom, result

    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        results = list(pool.map(capped_parse, range(0, 132, 4)))
    for headroom, result in results:
        assert result.returncode == 0, (headroom, result.stderr)
        assert result.stdout.startswith(("ok ", "MemoryError: Out of memory in Graph.parse")), (
            headroom, result.stdout, result.stderr)
    # The caps reach from too little to enough.
    assert results[0][1].stdout.startswith("MemoryError")
    assert results[-1][1].stdout.startswith("ok")


def scaled(count):
    return max(1, int(count * SCALE))


def _bench_module(name):
    spec = importlib.util.spec_from_file_location(name, ROOT / "bench" / f"{name}.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


# The example key pair of RFC 8410, section 10.
PRIVATE_KEY = ("-----BEGIN PRIVATE KEY-----\n"
               "MC4CAQAwBQYDK2VwBCIEINTuctv5E1hK1bbY8fdp+K06/nwoy/HU++CXqI9EdVhC\n"
               "-----END PRIVATE KEY-----\n")
PUBLIC_KEY = ("-----BEGIN PUBLIC KEY-----\n"
              "MCowBQYDK2VwAyEAGb9ECWmEzf6FQbrBZ9w7lshQhqowtrbLDFw4rXAxZuE=\n"
              "-----END PUBLIC KEY-----\n")


def _forall_exists(entities):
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


def _chain(count):
    return "\n".join(f'Entity "E{i}" in d{i % 7}\nResource "R{i}" kg\n'
                     f'Flow "R{i}" from "E{i}" to "E{(i + 1) % count}" quantity {i}'
                     for i in range(count))


@pytest.fixture(scope="module")
def large():
    """Inputs of a few tens of megabytes (a tenth of that under the sanitizer), built once."""
    graph = vok_dsl.Graph.parse(_chain(scaled(30_000)))
    pack = _bench_module("pack_hash").generate(scaled(60_000))
    # A twentieth of the concepts deprecated: the diff has entries to sort and write.
    next_pack = pack.replace('"status":"active"', '"status":"deprecated"', scaled(3_000))
    square = max(50, int(2_500 * SCALE ** 0.5))
    allow_read = config([policy("allow-read", "Permission", 0, {"action": "read"})])
    environment = vok_dsl.AuthorityEnvironment(allow_read)
    environment.validate()
    return {
        "graph": graph,
        "calm": graph.export_calm(),
        "small_graph": vok_dsl.Graph.parse(_chain(square)),
        "policy": _forall_exists(square),
        "text": "Plain Words, Written Out " * scaled(800_000),
        "pack": pack,
        "next_pack": next_pack,
        "signed": vok_dsl.sign_pack(pack, PRIVATE_KEY),
        "build_input": _bench_module("pack_build").generate(scaled(30_000)),
        "config": allow_read,
        "environment": environment,
        # Long paths, each written twice into the trace: writing the documents is a good part of
        # the evaluation.
        "facts": json.dumps([fact(path=f"customer.{'k' * 200}{i}")
                             for i in range(scaled(60_000))]),
    }


ENTRY_POINTS = {
    "import_calm": lambda x: vok_dsl.Graph.import_calm(x["calm"]),
    "export_calm": lambda x: x["graph"].export_calm(),
    "export_protobuf": lambda x: x["graph"].export_protobuf("p", include_services=True),
    "normalize_lookup_key": lambda x: vok_dsl.normalize_lookup_key(x["text"]),
    "compute_pack_hash": lambda x: vok_dsl.compute_pack_hash(x["pack"]),
    "sign_pack": lambda x: vok_dsl.sign_pack(x["pack"], PRIVATE_KEY),
    "verify_pack_signature": lambda x: vok_dsl.verify_pack_signature(x["signed"], PUBLIC_KEY),
    "diff_packs": lambda x: vok_dsl.diff_packs(x["pack"], x["next_pack"]),
    "validate_semantic_pack": lambda x: vok_dsl.validate_semantic_pack(x["pack"]),
    "validate_graph_with_pack":
        lambda x: vok_dsl.validate_graph_with_pack(x["pack"], "s", '{"mode":"strict"}'),
    "resolve_concept": lambda x: vok_dsl.resolve_concept("Alias 50", x["pack"], "{}"),
    "build_semantic_pack": lambda x: vok_dsl.build_semantic_pack(x["build_input"]),
    "evaluate": lambda x: x["environment"].evaluate(request(), x["facts"]),
    "evaluate_authority": lambda x: vok_dsl.evaluate_authority(x["config"], request(), x["facts"]),
    "evaluate_policy": lambda x: x["small_graph"].evaluate_policy(x["policy"]),
}


def longest_wait_for_a_signal(call):
    """Runs `call` with a signal every 5 ms whose handler only notes the time, and returns the
    longest time a signal waited for its handler: how late a Ctrl-C at the worst moment of the
    call would be noticed, up to the call's return."""
    tick = 0.005
    handled = []
    previous = signal.signal(signal.SIGALRM,
                             lambda signum, frame: handled.append(time.perf_counter()))
    try:
        start = time.perf_counter()
        signal.setitimer(signal.ITIMER_REAL, tick, tick)
        call()
        end = time.perf_counter()
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
    moments = [start] + [t for t in handled if t <= end] + [end]
    return max(b - a for a, b in zip(moments, moments[1:])) - tick, end - start


def interrupt(call, name, delay):
    """Calls `call` with a KeyboardInterrupt signal `delay` seconds in. Returns whether the call
    itself ended with the exception (rather than running to its end, the exception following it)
    and the seconds from the signal to the exception."""
    endings = []

    # A call that returns with the signal pending has the exception raised as this function
    # starts, before it records anything.
    def profiler(frame, event, arg):
        if event in ("c_return", "c_exception") and getattr(arg, "__name__", "") == name:
            endings.append(event)

    sys.setprofile(profiler)
    try:
        with pytest.raises(KeyboardInterrupt):
            start = time.perf_counter()
            signal.setitimer(signal.ITIMER_REAL, delay)
            call()
            # Done before the signal came: it interrupts the wait instead.
            time.sleep(delay + 5)
        stopped = time.perf_counter()
    finally:
        sys.setprofile(None)
        signal.setitimer(signal.ITIMER_REAL, 0)
    return endings == ["c_exception"], stopped - start - delay


def latency_of_interrupt(call, name, delay):
    """Seconds from a KeyboardInterrupt signal `delay` seconds into `call` to the exception, after
    checking that the call itself ended with it."""
    interrupted, latency = interrupt(call, name, delay)
    assert interrupted, f"{name} ran to its end"
    return latency


@pytest.mark.parametrize("name", list(ENTRY_POINTS))
def test_every_entry_point_answers_interrupt_promptly(name, large, interrupting_alarm):
    call = lambda: ENTRY_POINTS[name](large)  # noqa: E731
    waited, whole = longest_wait_for_a_signal(call)
    assert waited < LATENCY_BOUND, f"{name}: a signal waited {waited:.3f} s of {whole:.2f} s"
    # Stopped part-way, with whatever it built so far to drop.
    latency = latency_of_interrupt(call, name, whole * 0.4)
    assert latency < LATENCY_BOUND, f"{name}: stopped {latency:.3f} s after the signal"


def test_interrupted_lowering_registers_no_units(interrupting_alarm):
    # Compiling each pattern makes lowering, not parsing, the long part of this file.
    symbol = "intr" + uuid.uuid4().hex[:8]
    source = f'Unit "{symbol}" of "Time" factor 7 base "s"\n' + "\n".join(
        f'Pattern "P{i}" matches "^x{i}[a-z]+$"' for i in range(scaled(150_000)))
    waited, whole = longest_wait_for_a_signal(lambda: vok_dsl.Graph.parse(source))
    assert waited < LATENCY_BOUND
    other = "intr" + uuid.uuid4().hex[:8]
    stopped = source.replace(symbol, other, 1)
    latency = latency_of_interrupt(lambda: vok_dsl.Graph.parse(stopped), "parse", whole * 0.7)
    assert latency < LATENCY_BOUND
    # Declared only in the stopped parse, the symbol is free for another meaning.
    vok_dsl.Graph.parse(f'Unit "{other}" of "Mass" factor 2 base "kg"')


def test_a_failed_parse_registers_no_units():
    symbol = "fail" + uuid.uuid4().hex[:8]
    with pytest.raises(ValueError, match="Undefined entity: A"):
        vok_dsl.Graph.parse(f'Unit "{symbol}" of "Time" factor 7 base "s"\n'
                            'Flow "X" from "A" to "B"')
    # Had the first file's unit stayed registered, this would be a conflicting declaration.
    vok_dsl.Graph.parse(f'Unit "{symbol}" of "Mass" factor 2 base "kg"')


def test_interrupted_evaluation_stores_no_trace(large, interrupting_alarm):
    environment = large["environment"]
    call = lambda: environment.evaluate(request(), large["facts"])  # noqa: E731
    stored = hooks.evidence_store_size(environment)
    start = time.perf_counter()
    call()
    whole = time.perf_counter() - start
    stored += 1
    assert hooks.evidence_store_size(environment) == stored
    # Late in the call the decision is made and its documents are being written; a call that
    # ran to its end before the signal stored its trace.
    interruptions = 0
    for fraction in (0.6, 0.7, 0.8, 0.85, 0.9, 0.95):
        interrupted, _ = interrupt(call, "evaluate", whole * fraction)
        interruptions += interrupted
        stored += not interrupted
        assert hooks.evidence_store_size(environment) == stored, fraction
    assert interruptions >= 2
