"""Long calls answer Ctrl-C, and running out of memory or reading an endless file ends in a clear
exception.

How promptly a call answers is judged in the CPU time of its thread (poll_gaps.py), so that a busy
machine cannot fail these tests; bench/interrupt_latency.py reports the latencies in seconds."""

import array
import concurrent.futures
import functools
import gc
import importlib.util
import json
import os
import random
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
from poll_gaps import SANITIZED, TRIES, allowance, check_polls, interrupt, longest_poll_gap

ROOT = Path(__file__).resolve().parents[2]
SCALE = float(os.environ.get("VOK_TEST_EXAMPLE_SCALE", "1"))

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


@pytest.mark.skipif(
    SANITIZED, reason="the sanitizer's allocator does not survive a capped address space",
)
def test_memory_error_of_an_array_names_the_call():
    # Arrays read straight from a bytes, bytearray, range or buffer fail as every other
    # conversion does when their room cannot be had, and the previous value stays.
    script = textwrap.dedent(
        """
        import array, resource
        import vok_dsl
        values = {"bytes": b"\\x01" * 10**7, "bytearray": bytearray(10**7), "range": range(10**7),
                  "memoryview": memoryview(b"\\x01" * 10**7),
                  "array": array.array("B", bytes(10**7)), "nested": [1, b"\\x01" * 10**7]}
        entity = vok_dsl.Entity("E")
        entity.set_attribute("k", "before")
        with open("/proc/self/status") as status:
            mapped = next(int(l.split()[1]) for l in status if l.startswith("VmSize:")) * 1024
        limit = mapped + (64 << 20)
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
        for name, value in values.items():
            try:
                entity.set_attribute("k", value)
                print(name, "stored")
            except MemoryError as error:
                print(name, repr(error), entity.get_attribute("k"))
        """
    )
    result = subprocess.run(
        [sys.executable, "-c", script], capture_output=True, text=True, timeout=300
    )
    assert result.stdout.splitlines() == [
        f"{name} MemoryError('Out of memory in Entity.set_attribute') before"
        for name in ("bytes", "bytearray", "range", "memoryview", "array", "nested")
    ], result.stderr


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


# The inputs of the latency benchmark, which reports in seconds what these tests bound.
INPUTS = _bench_module("interrupt_latency")


@pytest.fixture(scope="module")
def large(tmp_path_factory):
    """Inputs of a few tens of megabytes (a tenth of that under the sanitizer), built once."""
    registry = tmp_path_factory.mktemp("registry")
    # Long patterns: compiling them is most of the reading.
    (registry / ".vok-registry.toml").write_text(INPUTS.registry_text(scaled(370)))
    (registry / "src").mkdir()
    graph = vok_dsl.Graph.parse(INPUTS.chain(scaled(30_000)))
    # Exported, a document large enough that building and dropping it are long stretches.
    export_graph = vok_dsl.Graph.parse(INPUTS.chain(scaled(120_000)))
    pack = _bench_module("pack_hash").generate(scaled(60_000))
    # A twentieth of the concepts deprecated: the diff has entries to sort and write.
    next_pack = pack.replace('"status":"active"', '"status":"deprecated"', scaled(3_000))
    square = max(50, int(2_500 * SCALE ** 0.5))
    allow_read = config([policy("allow-read", "Permission", 0, {"action": "read"})])
    environment = vok_dsl.AuthorityEnvironment(allow_read)
    environment.validate()
    return {
        "graph": graph,
        "export_graph": export_graph,
        "calm": graph.export_calm(),
        "small_graph": vok_dsl.Graph.parse(INPUTS.chain(square)),
        "policy": INPUTS.forall_exists(),
        "text": "Plain Words, Written Out " * scaled(800_000),
        "non_ascii_text": INPUTS.non_ascii_text(scaled(27_000_000)),
        "registry": registry,
        "pack": pack,
        "next_pack": next_pack,
        "signed": vok_dsl.sign_pack(pack, INPUTS.PRIVATE_KEY),
        "build_input": _bench_module("pack_build").generate(scaled(30_000)),
        "config": allow_read,
        "environment": environment,
        # Long paths, each written twice into the trace: writing the documents is a good part of
        # the evaluation.
        "facts": json.dumps([fact(path=f"customer.{'k' * 200}{i}")
                             for i in range(scaled(60_000))]),
    }


# By the name of the function called, with what sets a case apart after a blank.
ENTRY_POINTS = {
    "import_calm": lambda x: vok_dsl.Graph.import_calm(x["calm"]),
    "export_calm": lambda x: x["export_graph"].export_calm(),
    "export_protobuf": lambda x: x["export_graph"].export_protobuf("p", include_services=True),
    "normalize_lookup_key": lambda x: vok_dsl.normalize_lookup_key(x["text"]),
    "normalize_lookup_key non-ASCII": lambda x: vok_dsl.normalize_lookup_key(x["non_ascii_text"]),
    "from_file": lambda x: vok_dsl.NamespaceRegistry.from_file(
        str(x["registry"] / ".vok-registry.toml")),
    "discover": lambda x: vok_dsl.NamespaceRegistry.discover(str(x["registry"] / "src")),
    "compute_pack_hash": lambda x: vok_dsl.compute_pack_hash(x["pack"]),
    "sign_pack": lambda x: vok_dsl.sign_pack(x["pack"], INPUTS.PRIVATE_KEY),
    "verify_pack_signature":
        lambda x: vok_dsl.verify_pack_signature(x["signed"], INPUTS.PUBLIC_KEY),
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


@pytest.mark.parametrize("entry", list(ENTRY_POINTS))
def test_every_entry_point_answers_interrupt_promptly(entry, large):
    # Stopped part-way, with whatever it built so far to drop.
    check_polls(lambda: ENTRY_POINTS[entry](large), entry.split()[0])


def test_interrupted_lowering_registers_no_units():
    # Compiling each pattern makes lowering, not parsing, the long part of this file.
    symbol = "intr" + uuid.uuid4().hex[:8]
    source = f'Unit "{symbol}" of "Time" factor 7 base "s"\n' + "\n".join(
        f'Pattern "P{i}" matches "^x{i}[a-z]+$"' for i in range(scaled(150_000)))
    gap, whole, process = longest_poll_gap(lambda: vok_dsl.Graph.parse(source), "parse")
    assert gap <= allowance(whole)
    # As late as the parse is still running: a parse that ends first registers its unit.
    for fraction in (0.7, 0.5, 0.3):
        other = "intr" + uuid.uuid4().hex[:8]
        stopped = source.replace(symbol, other, 1)
        interrupted, unwinding, _ = interrupt(
            lambda: vok_dsl.Graph.parse(stopped), "parse", process * fraction)
        if interrupted:
            break
    assert interrupted
    assert unwinding <= allowance(whole)
    # Declared only in the stopped parse, the symbol is free for another meaning.
    vok_dsl.Graph.parse(f'Unit "{other}" of "Mass" factor 2 base "kg"')


def test_unit_commit_polls_however_many_units_are_registered():
    # In a child, whose registry the units leave: a file of many units after files of as many
    # again, so that registering them cannot hide in the parse; stopped late, none is registered.
    script = textwrap.dedent(
        """
        import json, sys
        sys.path[:0] = [sys.argv[1], sys.argv[2]]
        import vok_dsl
        from interrupt_latency import unit_source
        from poll_gaps import longest_poll_gap, interrupt
        count = int(sys.argv[3])
        for n in range(2):
            vok_dsl.Graph.parse(unit_source(count, f"r{n}x"))
        gap, whole, process = longest_poll_gap(
            lambda: vok_dsl.Graph.parse(unit_source(count, "fx")), "parse")
        # As late as the parse is still running: a parse that ends first registers its units.
        for fraction in (0.8, 0.6, 0.4):
            tag = f"l{int(fraction * 10)}x"
            late = unit_source(count, tag)
            interrupted, unwinding, _ = interrupt(
                lambda: vok_dsl.Graph.parse(late), "parse", process * fraction)
            if interrupted:
                break
        # Had any of the stopped file's units been registered, this would conflict.
        vok_dsl.Graph.parse(f'Unit "{tag}u0" of "Mass" factor 3 base "kg"')
        print(json.dumps([gap, whole, interrupted, unwinding]))
        """
    )
    result = subprocess.run(
        [sys.executable, "-c", script, str(ROOT / "bench"), str(Path(__file__).parent),
         str(scaled(200_000))],
        capture_output=True, text=True, timeout=600)
    assert result.returncode == 0, result.stderr
    gap, whole, interrupted, unwinding = json.loads(result.stdout)
    assert gap <= allowance(whole), f"{gap:.3f} s of {whole:.3f} s CPU without a poll"
    assert interrupted
    assert unwinding <= allowance(whole)


def test_a_failed_parse_registers_no_units():
    symbol = "fail" + uuid.uuid4().hex[:8]
    with pytest.raises(ValueError, match="Undefined entity: A"):
        vok_dsl.Graph.parse(f'Unit "{symbol}" of "Time" factor 7 base "s"\n'
                            'Flow "X" from "A" to "B"')
    # Had the first file's unit stayed registered, this would be a conflicting declaration.
    vok_dsl.Graph.parse(f'Unit "{symbol}" of "Mass" factor 2 base "kg"')


def test_interrupted_evaluation_stores_no_trace(large):
    environment = large["environment"]
    call = lambda: environment.evaluate(request(), large["facts"])  # noqa: E731
    stored = hooks.evidence_store_size(environment)
    # A busy machine can stretch the runs that measure the call's length, so that the signals
    # come after it ends: measured again, up to TRIES times, until two of them stop it.
    interruptions = 0
    for _ in range(TRIES):
        # The shorter of two runs: a first run may take longer than the ones after it.
        lengths = []
        for _ in range(2):
            start = time.process_time()
            call()
            lengths.append(time.process_time() - start)
            stored += 1
        whole = min(lengths)
        assert hooks.evidence_store_size(environment) == stored
        # Late in the call the decision is made and its documents are being written; a call
        # that ran to its end before the signal stored its trace.
        interruptions = 0
        for fraction in (0.5, 0.6, 0.7, 0.8, 0.85, 0.9, 0.95):
            interrupted, _, _ = interrupt(call, "evaluate", whole * fraction)
            interruptions += interrupted
            stored += not interrupted
            assert hooks.evidence_store_size(environment) == stored, fraction
        if interruptions >= 2:
            break
    assert interruptions >= 2


@pytest.fixture(scope="module")
def converted():
    """Values whose conversion to Python takes a few tenths of a second: many ints (a tenth as
    many under the sanitizer), many small lists, each made in turn while the collector runs
    (most of that time is the interpreter's, which the sanitizer does not slow), a long non-ASCII
    text and many records. They are held as
    the module's values only, so that a collection while the pairs are made (which cannot stop
    for a signal) has no Python list of millions of ints to walk."""
    holder = vok_dsl.Entity("E")
    holder.set_attribute("ints", list(range(scaled(8_000_000))))
    holder.set_attribute("pairs", [[i, str(i)] for i in range(200_000)])
    holder.set_attribute("text", long_text())
    holder.set_attribute("long texts", long_texts("A"))
    holder.set_attribute("CJK texts", long_texts("\u4e00", 1_000_000))
    # Stopped, reading these back leaves the records made so far to be freed before the exception.
    holder.set_attribute("records", [
        {"id": i, "name": "n", "score": i * 1.5, "tags": ["a"], "open": True, "rank": i % 7,
         "owner": f"owner {i % 100}"} for i in range(scaled(600_000))])
    return holder


# About 200 MB of UTF-8 (a tenth under the sanitizer, still over the 2**23 characters beyond which
# a text is converted in pieces): CPython converts it either way in well over a tenth of a second
# that no signal interrupts.
@functools.cache
def long_text():
    return "Ελληνικά Кириллица € " * (max(1 << 23, int(100_000_000 * SCALE)) // 21 + 1)


# Few elements, each long: a poll after each element would not be enough unless it counts the
# bytes the element wrote (4 MB an ASCII str, 3 MB of UTF-8 a CJK one).
def long_texts(letter, length=4_000_000, count=60):
    return [f"{i:04d}" + letter * (length - 4) for i in range(max(scaled(count), 6))]


# What the calls below make (entities set, literals, values read back), kept until the test ends:
# dropped inside the measured call, an array of millions of elements would be a stretch of
# freeing that no poll is in (a dealloc cannot stop), longer the more the kernel takes to unmap
# what it held.
KEPT = []


def set_on_a_kept_entity(holder, value):
    KEPT.append(vok_dsl.Entity("E"))
    KEPT[-1].set_attribute("v", value)


def kept(make):
    return lambda holder, value: KEPT.append(make(holder, value))


CONVERSIONS = {
    "set_attribute": set_on_a_kept_entity,
    "literal": kept(lambda holder, value: vok_dsl.Expression.literal(value)),
    "get_attribute": kept(lambda holder, value: holder.get_attribute("ints")),
    "get_attribute pairs": kept(lambda holder, value: holder.get_attribute("pairs")),
    # Read straight from the object, not through list(), a loop that no signal stops.
    "set_attribute bytes": set_on_a_kept_entity,
    "set_attribute range": set_on_a_kept_entity,
    "set_attribute long text": set_on_a_kept_entity,
    # Copied in pieces, with polls between them: a dict's copy of its keys and values, and the
    # characters of a long ASCII str.
    "set_attribute dict": set_on_a_kept_entity,
    # Keys that share their first bytes, sorted with a buffer made between polls.
    "set_attribute prefixed dict": set_on_a_kept_entity,
    "set_attribute ASCII text": set_on_a_kept_entity,
    "get_attribute long text": kept(lambda holder, value: holder.get_attribute("text")),
    "set_attribute memoryview": set_on_a_kept_entity,
    "set_attribute array": set_on_a_kept_entity,
    "set_attribute array('d')": set_on_a_kept_entity,
    "set_attribute strided view": set_on_a_kept_entity,
    "set_attribute long ASCII strs": set_on_a_kept_entity,
    "literal long ASCII strs": kept(lambda holder, value: vok_dsl.Expression.literal(value)),
    "set_attribute long keys": set_on_a_kept_entity,
    "get_attribute long ASCII strs": kept(lambda holder, value: holder.get_attribute("long texts")),
    "get_attribute long CJK strs": kept(lambda holder, value: holder.get_attribute("CJK texts")),
}

# The value each conversion is given, made afresh for its test. About as many elements each, so
# that list() of the range alone would be a stretch over the allowance.
ARGUMENTS = {
    "set_attribute": lambda: list(range(scaled(8_000_000))),
    "literal": lambda: list(range(scaled(8_000_000))),
    "set_attribute bytes": lambda: bytes(range(256)) * scaled(32_000),
    "set_attribute range": lambda: range(-5, 3 * scaled(8_000_000), 3),
    "set_attribute long text": long_text,
    "set_attribute dict": lambda: {f"k{i}": i for i in range(scaled(2_000_000))},
    "set_attribute prefixed dict": lambda: {
        f"customer_id_{i}": i for i in range(scaled(2_000_000))},
    "set_attribute ASCII text": lambda: "ASCII text " * (max(1 << 23, scaled(100_000_000)) // 11),
    # Large enough that list() of them alone is over the allowance.
    "set_attribute memoryview": lambda: memoryview(bytes(range(256)) * scaled(80_000)),
    "set_attribute array": lambda: array.array("H", range(1_000, 1_256)) * scaled(80_000),
    "set_attribute array('d')": lambda: array.array("d", range(250)) * scaled(40_000),
    "set_attribute strided view": lambda: memoryview(bytes(range(256)) * scaled(160_000))[::2],
    "set_attribute long ASCII strs": lambda: long_texts("A"),
    "literal long ASCII strs": lambda: long_texts("A"),
    "set_attribute long keys": lambda: dict.fromkeys(long_texts("K", 1_000_000), 1),
}


@pytest.mark.parametrize("conversion", list(CONVERSIONS))
def test_conversions_answer_interrupt_promptly(conversion, converted):
    value = ARGUMENTS.get(conversion, lambda: None)()
    # The collector's passes while the pairs are made walk what the call made, not what the test
    # process holds besides (frozen out of its reach meanwhile).
    gc.collect()
    gc.freeze()
    try:
        check_polls(lambda: CONVERSIONS[conversion](converted, value), conversion.split()[0])
    finally:
        gc.unfreeze()
        KEPT.clear()


# Values whose conversion, stopped late, leaves much to free: millions of small arrays converted
# (core values, freed on a thread of their own), the copy of a long list with them (references
# dropped on the calling thread), or the records read back so far (freed on the calling thread).
STOPPED_LATE = {
    "set_attribute tuples": lambda: [(i,) for i in range(scaled(8_000_000))],
    "set_attribute list": lambda: list(range(scaled(25_000_000))),
    "get_attribute records": None,
}


@pytest.mark.parametrize("conversion", list(STOPPED_LATE))
def test_a_stopped_conversion_does_not_wait_for_its_freeing(conversion, converted):
    # The exception follows the signal within the allowance, measured in the calling thread's CPU
    # time: the core values go to a thread of their own, and the Python objects freed here are
    # few beside the call. (A whole run is not
    # checked for gaps: the value it stores, dropped when the next try starts, is a long stretch
    # of freeing of its own that no poll is in.)
    name = conversion.split()[0]
    if name == "get_attribute":
        call = lambda: converted.get_attribute("records")  # noqa: E731
    else:
        value = STOPPED_LATE[conversion]()
        call = lambda: converted.set_attribute("late", value)  # noqa: E731
    gc.collect()
    gc.freeze()
    try:
        converted.set_attribute("late", None)
        start = time.thread_time()
        call()
        # The calling thread's time: the process's counts the freeing threads of earlier tests too.
        whole = time.thread_time() - start
        shortest = None
        # Late, then earlier: the last two come again should a run to the end show `whole` long.
        for fraction in (0.9, 0.7, 0.5, 0.3, 0.5, 0.3):
            converted.set_attribute("late", None)
            start = time.thread_time()
            interrupted, unwinding, _ = interrupt(call, name, whole * fraction)
            if interrupted:
                shortest = unwinding if shortest is None else min(shortest, unwinding)
            else:
                # The first run may have been stretched (fresh memory faulted in, a busy host),
                # putting the signal after the call's end: this run measured the call afresh.
                whole = min(whole, time.thread_time() - start)
            if shortest is not None and shortest <= allowance(whole):
                break
    finally:
        gc.unfreeze()
        converted.set_attribute("late", None)
    assert shortest is not None, f"{conversion} ran to its end"
    assert shortest <= allowance(whole), f"{conversion}: {shortest:.3f} s CPU after the signal"


# A long list is made at its full length, its array zeroed by calloc and left unmapped where no
# slot is written yet: the list read back and the copy of a list set. Stopped early, the call
# frees the slots it filled and reads none of the rest, which would fault in every page of it (a
# tenth of a second for 8,000,000 slots where faults are slow).
@pytest.mark.parametrize("conversion", ["get_attribute", "set_attribute list"])
def test_a_stopped_conversion_reads_no_slot_it_did_not_fill(conversion, converted):
    if conversion == "get_attribute":
        call = lambda: converted.get_attribute("ints")  # noqa: E731
    else:
        value = list(range(scaled(25_000_000)))
        call = lambda: vok_dsl.Entity("E").set_attribute("v", value)  # noqa: E731
    faults = []
    delay = 0.02
    for _ in range(2 * TRIES):
        interrupted, _, faulted = interrupt(call, conversion.split()[0], delay)
        if interrupted:
            faults.append(faulted)
        delay /= 2
    assert faults, f"{conversion} ran to its end"
    # A few pages for the exception and its traceback; 15,000 when the unfilled part is read. The
    # sanitizer marks the whole of a freed array in its shadow memory, an eighth of its size.
    assert min(faults) <= (1_024 if SANITIZED else 256), (conversion, faults)


def recursion_room():
    """How deep Python code can recurse from here."""
    depth = 0

    def down():
        nonlocal depth
        depth += 1
        down()

    try:
        down()
    except RecursionError:
        pass
    return depth


def test_a_stopped_conversion_leaves_nothing_behind():
    # Interrupted part-way, set_attribute keeps the value before it, and a stopped conversion of a
    # nested value gives back its levels of the recursion budget and frees what it had made.
    entity = vok_dsl.Entity("E")
    # Under the sanitizer too, more than a conversion converts before its first poll (8 MB).
    nested = [[[i, [str(i)]]] for i in range(max(scaled(300_000), 150_000))]
    entity.set_attribute("nested", nested)
    # Keys made in pieces, with polls between them, each in a record of its own.
    entity.set_attribute("long keys", [{f"{i}" + "k" * (1 << 23): i} for i in range(6)])
    room = recursion_room()
    two_ranges = [range(scaled(8_000_000)), range(scaled(8_000_000))]
    view = memoryview(b"\x01" * scaled(8_000_000))
    calls = {"set_attribute": lambda: entity.set_attribute("v", nested),
             "get_attribute": lambda: entity.get_attribute("nested"),
             "get_attribute long keys": lambda: entity.get_attribute("long keys"),
             "set_attribute bytes": lambda: entity.set_attribute("v", b"\x01" * scaled(8_000_000)),
             "set_attribute range": lambda: entity.set_attribute("v", range(scaled(8_000_000))),
             "set_attribute ranges": lambda: entity.set_attribute("v", two_ranges),
             "set_attribute memoryview": lambda: entity.set_attribute("v", view)}
    for name, call in calls.items():
        start = time.process_time()
        call()
        delay = (time.process_time() - start) * 0.5
        for _ in range(TRIES):
            # A try whose signal comes after the call's end (a busy machine stretches the run
            # that measured it) stores the new value: each try starts from the one before.
            entity.set_attribute("v", "before")
            gc.collect()
            blocks = sys.getallocatedblocks()
            interrupted, _, _ = interrupt(call, name.split()[0], delay)
            if interrupted:
                break
            delay /= 2
        assert interrupted, name
        assert entity.get_attribute("v") == "before", name
        assert recursion_room() == room, name
        # The Python objects a stopped conversion made or copied are freed before its exception.
        gc.collect()
        assert sys.getallocatedblocks() < blocks + 1000, name


# Keys of 36 characters are each a block of their own, a million of them freed in random order:
# a stop while they are sorted must not leave the caller waiting for that.
def uuid_dict():
    draw = random.Random(5)
    return {str(uuid.UUID(int=draw.getrandbits(128))): i for i in range(scaled(1_000_000))}


@pytest.mark.parametrize("conversion", ["set_attribute", "literal"])
def test_a_stopped_wide_dict_does_not_wait_for_its_keys(conversion):
    # Late in the call the keys are sorted. Every stop there reaches the caller within the
    # allowance, in the calling thread's CPU time, and set_attribute keeps the value before it.
    value = uuid_dict()
    entity = vok_dsl.Entity("E")
    # A literal is kept until the try is over: dropped inside the call, it would be a stretch of
    # freeing after the conversion's last poll, where a signal is acted on only once it returns.
    literals = []
    if conversion == "set_attribute":
        call = lambda: entity.set_attribute("v", value)  # noqa: E731
    else:
        call = lambda: literals.append(vok_dsl.Expression.literal(value))  # noqa: E731
    gc.collect()
    gc.freeze()
    try:
        whole = None
        for _ in range(2):
            start = time.thread_time()
            call()
            whole = min(whole or 1e9, time.thread_time() - start)
            literals.clear()
        for fraction in (0.6, 0.75, 0.9):
            shortest = None
            for _ in range(2 * TRIES):
                entity.set_attribute("v", "before")
                start = time.thread_time()
                interrupted, unwinding, _ = interrupt(call, conversion, whole * fraction)
                if not interrupted:
                    # A busy host stretched the runs that measured the call: this one measured
                    # it afresh, and the signal comes earlier the next time.
                    whole = min(whole, time.thread_time() - start)
                literals.clear()
                # The keys freed elsewhere take CPU time of the process, which the next signal
                # is timed in.
                time.sleep(0.3)
                if not interrupted:
                    assert entity.get_attribute("v") == value or conversion == "literal"
                    continue
                assert entity.get_attribute("v") == "before"
                shortest = unwinding if shortest is None else min(shortest, unwinding)
                if shortest <= allowance(whole):
                    break
            assert shortest is not None, f"{conversion} ran to its end at {fraction}"
            assert shortest <= allowance(whole), (
                f"{conversion} at {fraction}: {shortest:.3f} s CPU after the signal")
    finally:
        gc.unfreeze()


# A value whose conversion runs Python code: a sequence of one element, 7, read through list()
# (the attribute rules), and an int through __index__ (the literal rules). Each reading calls back.
class CallingBack:
    def __init__(self, back): self.back = back
    def __len__(self): return 1
    def __getitem__(self, i):
        if i:
            raise IndexError
        return self.__index__()
    def __index__(self):
        self.back()
        return 7


# A dict's conversion holds a reference to each entry it has not converted yet, and lets go of
# each as it is converted: Python code run part-way (here, in the first entry's conversion) finds
# the last key held once more than before, and none of the converted keys held at all.
@pytest.mark.parametrize("conversion", ["set_attribute", "literal"])
def test_a_dicts_conversion_holds_what_it_has_yet_to_convert(conversion):
    seen = []
    earlier = "key converted before the first"
    data = {earlier: 0, "first": CallingBack(
        lambda: seen.append((sys.getrefcount(earlier), sys.getrefcount(last_key))))}
    data.update((f"key {i:06d} of a wide dict", i) for i in range(100_000))
    last_key = next(reversed(data))
    expected = (sys.getrefcount(earlier), sys.getrefcount(last_key) + 1)
    if conversion == "set_attribute":
        entity = vok_dsl.Entity("E")
        entity.set_attribute("v", data)
        assert entity.get_attribute("v")["first"] == [7]
    else:
        vok_dsl.Expression.literal(data)
    assert seen == [expected]


# Python code that changes a dict while it is converted does not change what it converts to: the
# dict as it was when its conversion began, each entry's value as it was converted.
@pytest.mark.parametrize("changes", [1, "every time"])
def test_a_dict_changed_while_it_is_converted_is_stored_as_it_was(changes):
    def change():
        if changes == "every time" or not added:
            data[f"added {len(added)}"] = len(added)
            del data[f"key {len(added)}"]
            added.append(True)
    added = []
    data = {"first": CallingBack(change)}
    data.update((f"key {i}", i) for i in range(100_000))
    entity = vok_dsl.Entity("E")
    entity.set_attribute("v", data)
    stored = entity.get_attribute("v")
    assert len(added) == 1
    assert stored == {"first": [7], **{f"key {i}": i for i in range(100_000)}}


# A list's copy lets go of the elements converted so far as it goes: Python code run late in the
# conversion finds no reference of the copy's to the first element, and a stop late in a long
# list has only the rest of the copy to let go of.
def test_a_lists_copy_lets_go_of_what_it_has_converted():
    seen = []
    first = "an element of the list, converted first"
    value = [first] + list(range(20_000)) + [CallingBack(lambda: seen.append(sys.getrefcount(first)))]
    expected = sys.getrefcount(first)
    entity = vok_dsl.Entity("E")
    entity.set_attribute("v", value)
    assert seen == [expected]
    assert entity.get_attribute("v") == value[:-1] + [[7]]


# A stop lands between two elements of a value converted in a few milliseconds, wherever in it the
# signal comes: the call raises KeyboardInterrupt and has stored nothing, the previous value
# staying. The signal is placed by the call's wall time, the shortest of three: a busy machine
# only stretches the calls after it. Each signal that comes after the call has ended makes the
# next come sooner, so that some land inside it whatever the load.
def test_a_stop_in_a_short_conversion_stores_nothing():
    value = list(range(200_000))
    entity = vok_dsl.Entity("E")
    timed = []
    for _ in range(3):
        start = time.perf_counter()
        entity.set_attribute("v", value)
        timed.append(time.perf_counter() - start)
    whole = min(timed)
    scale = whole
    draw = random.Random(9)
    stopped = 0
    previous = signal.signal(signal.SIGALRM, _raise_interrupt)
    try:
        for _ in range(300):
            entity.set_attribute("v", "before")
            ended = []
            sys.setprofile(lambda frame, event, arg: ended.append(event) if (
                event in ("c_return", "c_exception")
                and getattr(arg, "__name__", "") == "set_attribute") else None)
            try:
                signal.setitimer(signal.ITIMER_REAL, max(1e-6, scale * draw.uniform(0.2, 0.8)))
                entity.set_attribute("v", value)
                signal.setitimer(signal.ITIMER_REAL, 0)
                time.sleep(whole)  # a signal that came after the call's end is handled here
            except KeyboardInterrupt:
                pass
            finally:
                sys.setprofile(None)
                signal.setitimer(signal.ITIMER_REAL, 0)
            if ended[:1] == ["c_exception"]:
                stopped += 1
                assert entity.get_attribute("v") == "before"
            else:
                scale *= 0.95
            if stopped >= 10:
                break
    finally:
        signal.signal(signal.SIGALRM, previous)
    assert stopped > 0


def _raise_interrupt(signum, frame):
    raise KeyboardInterrupt
