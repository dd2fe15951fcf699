"""Repeated calls, successful and failing, do not grow memory or leak references."""

import concurrent.futures
import gc
import json
import os
import subprocess
import sys
import threading
import tracemalloc
from pathlib import Path

import pytest
import vok_dsl
from authority_documents import READ_WRITE, fact, request

WAREHOUSE = "07342664-9f2f-5afc-8222-ce5de9c154bf"
SOURCE = """
@namespace "shop"
Entity "A"
Entity "B"
Resource "Money" USD
Flow "Money" from "A" to "B" quantity 12.50
Role "Buyer"
Role "Seller"
Relation "Pays" subject: "Buyer" predicate: "pays" object: "Seller"
Policy p as: forall f in flows: (f.quantity > 0)
"""
POLICY = (
    '{"id":"' + WAREHOUSE + '","name":"p","namespace":"n","version":[1,0,0],'
    '"expression":{"Variable":"x"},"modality":"Obligation","kind":"Constraint",'
    '"priority":0,"tags":[]}'
)
PACK = (Path(__file__).resolve().parents[1] / "golden" / "pack" / "full.json").read_text(
    encoding="utf-8"
)
# The example keys of RFC 8410 (section 10).
PRIVATE_KEY = (
    "-----BEGIN PRIVATE KEY-----\n"
    "MC4CAQAwBQYDK2VwBCIEINTuctv5E1hK1bbY8fdp+K06/nwoy/HU++CXqI9EdVhC\n"
    "-----END PRIVATE KEY-----\n"
)
PUBLIC_KEY = (
    "-----BEGIN PUBLIC KEY-----\n"
    "MCowBQYDK2VwAyEAGb9ECWmEzf6FQbrBZ9w7lshQhqowtrbLDFw4rXAxZuE=\n"
    "-----END PUBLIC KEY-----\n"
)

RESULT_JSON = vok_dsl.validate_graph_with_pack(PACK, "source", "{}")
RESULT = vok_dsl.SemanticValidationResult.from_json(RESULT_JSON)
_PACK_DOCUMENT = json.loads(PACK)
BUILD_INPUT = json.dumps(dict(
    {key: _PACK_DOCUMENT[key] for key in ("org_id", "domain_id", "pack_version", "meaning_version",
                                          "concepts", "relations", "metrics", "dimensions",
                                          "units", "aliases", "mapping_rules",
                                          "source_graph_hash")},
    approval="candidate", previous_pack=_PACK_DOCUMENT, allow_first_approved_version=False,
    review_records=[{"decision_id": "r1", "subject_type": "concept", "subject_id": "b",
                     "decision": "approve", "rationale": "", "reviewer": "", "reviewed_at": "",
                     "definition_hash": "sha256:aa", "new_definition_hash": "x"}]))


def _graph():
    return vok_dsl.Graph.parse(SOURCE)


def _calls():
    graph = _graph()
    entity = vok_dsl.Entity("Leak", "ns")
    a = graph.find_entity_by_name("A")
    pack = vok_dsl.SemanticPack.from_json(PACK)
    signed = vok_dsl.sign_pack(PACK, PRIVATE_KEY)
    expression = vok_dsl.Expression.quantity("1.50", "USD")
    return [
        lambda: vok_dsl.Graph.parse(SOURCE),
        lambda: vok_dsl.Graph.parse("Entity \"x\" !!!"),
        lambda: vok_dsl.Graph.parse_to_ast_json(SOURCE),
        lambda: vok_dsl.format_source(SOURCE),
        lambda: vok_dsl.check_format(SOURCE),
        lambda: vok_dsl.format_source("Foo"),
        lambda: repr(graph),
        lambda: graph.all_entities(),
        lambda: graph.all_flows(),
        lambda: graph.flows_from(a),
        lambda: graph.get_entity(a),
        lambda: graph.get_entity("nope"),
        lambda: graph.has_entity(WAREHOUSE),
        lambda: graph.add_entity(vok_dsl.Entity("A", "shop")),
        lambda: vok_dsl.Graph().add_policy(POLICY),
        lambda: graph.add_policy("{"),
        lambda: repr(graph.evaluate_policy(
            POLICY.replace('{"Variable":"x"}', '{"Literal":false}')).violations),
        lambda: graph.evaluate_policy(POLICY),
        lambda: entity.set_attribute("k", {"a": [1, 2.5, None, True, "x"]}),
        lambda: entity.get_attribute("k"),
        lambda: entity.get_attribute("missing"),
        lambda: entity.set_attribute("k", {1: 2}),
        lambda: vok_dsl.Relation("r", "bad", "p", WAREHOUSE),
        lambda: vok_dsl.Flow(WAREHOUSE, WAREHOUSE, WAREHOUSE, 1.5),
        lambda: vok_dsl.Unit("kg", "kilogram", "mass", 1.0, "kg"),
        lambda: vok_dsl.Unit("kg", "kilogram", "mass", "1", "kg"),
        lambda: vok_dsl.Dimension.parse("Energy"),
        lambda: vok_dsl.Entity(),
        lambda: vok_dsl.Entity("a", name="b"),
        lambda: vok_dsl.Severity.Error == 0,
        lambda: vok_dsl.NamespaceRegistry.discover("/nonexistent/path"),
        lambda: hash(vok_dsl.Expression.binary(vok_dsl.BinaryOp.And, expression, expression)
                     .normalize()),
        lambda: expression.is_equivalent(vok_dsl.Expression.literal({"a": [1, 2.5, None]})),
        lambda: repr(expression.normalize().inner_expression()),
        lambda: vok_dsl.Expression.literal([1, {2}]),
        lambda: vok_dsl.Expression.interval("2024-01-02T00:00:00Z", "2024-01-01T00:00:00Z"),
        lambda: vok_dsl.Expression.binary(1, expression, expression),
        lambda: vok_dsl.WindowSpec(1.5, "days"),
        lambda: graph.export_protobuf("p", "", "x", True, True),
        lambda: graph.export_protobuf("p", None),
        lambda: vok_dsl.Graph.import_calm(graph.export_calm()),
        lambda: vok_dsl.Graph.import_calm('{"metadata": 1}'),
        lambda: vok_dsl.SemanticPack.from_json(PACK),
        lambda: vok_dsl.SemanticPack.from_json("{"),
        lambda: [getattr(pack, m)() for m in PACK_METHODS] + [repr(pack)],
        lambda: vok_dsl.sign_pack(PACK, PRIVATE_KEY),
        lambda: vok_dsl.sign_pack(PACK, PUBLIC_KEY),
        lambda: vok_dsl.verify_pack_signature(signed, PUBLIC_KEY),
        lambda: vok_dsl.verify_pack_signature(signed, PRIVATE_KEY),
        lambda: vok_dsl.diff_packs(PACK, signed),
        lambda: vok_dsl.diff_packs(PACK, "[]"),
        lambda: vok_dsl.compute_pack_hash(PACK),
        lambda: vok_dsl.compute_pack_hash(PACK[:-40]),
        lambda: vok_dsl.normalize_lookup_key(" \u03a3\u0391\u03a3\u00a0e\u0301 "),
        lambda: vok_dsl.resolve_concept("Net Revenue", PACK, "{}"),
        lambda: vok_dsl.resolve_concept("x", PACK, '{"mode":"loud"}'),
        lambda: vok_dsl.validate_semantic_pack(PACK),
        lambda: vok_dsl.validate_semantic_pack(PACK[:-40]),
        lambda: vok_dsl.validate_graph_with_pack(PACK, "source", '{"mode":"strict"}'),
        lambda: vok_dsl.validate_graph_with_pack(PACK, "s", '{"require_signed_pack":true}'),
        lambda: vok_dsl.validate_graph_with_pack(PACK, "s", "{"),
        lambda: RESULT.status(),
        lambda: RESULT.diagnostics_json(),
        lambda: RESULT.unsigned_fixture_bypass_used(),
        lambda: RESULT.first_approved_version_bypass_used(),
        lambda: repr(RESULT),
        lambda: vok_dsl.SemanticValidationResult.from_json(RESULT_JSON),
        lambda: vok_dsl.SemanticValidationResult.from_json(RESULT_JSON[:-10]),
        lambda: vok_dsl.evaluate_authority(READ_WRITE, request(), FACTS),
        lambda: vok_dsl.evaluate_authority(READ_WRITE, "{"),
        lambda: _fresh_environment().evaluate(request("write"), FACTS),
        lambda: _fresh_environment().evaluate(request(), None),
        lambda: vok_dsl.AuthorityEnvironment("{"),
        lambda: vok_dsl.build_semantic_pack(BUILD_INPUT),
        lambda: vok_dsl.build_semantic_pack(BUILD_INPUT.replace('"candidate"', '"approved"')),
        lambda: vok_dsl.build_semantic_pack(BUILD_INPUT[:-30]),
    ]


FACTS = json.dumps([fact(), fact(source_id="nope")])


# A fresh environment for each call: each evaluation keeps its trace in the object's store.
def _fresh_environment():
    env = vok_dsl.AuthorityEnvironment(READ_WRITE)
    env.validate()
    return env


# Every method of SemanticPack that takes no argument.
PACK_METHODS = [
    name for name in dir(vok_dsl.SemanticPack) if not name.startswith("_") and name != "from_json"
]


def _run_all(calls, rounds):
    for _ in range(rounds):
        for call in calls:
            try:
                call()
            except (ValueError, TypeError, KeyError, RuntimeError):
                pass


# AddressSanitizer keeps freed memory in its quarantine, up to 256 MB, before it reuses it, and
# resident size counts it: growth within that bound is the sanitizer's, not a leak of ours.
_QUARANTINE_OFF = "quarantine_size_mb=0:thread_local_quarantine_size_kb=0"


def _measured_without_quarantine(request):
    """Under the sanitizer, runs the calling test again in a child process whose quarantine is off,
    and says whether that child has done the measuring (True) or this process is to (False)."""
    options = os.environ.get("ASAN_OPTIONS", "")
    if "asan" not in os.environ.get("LD_PRELOAD", "") or _QUARANTINE_OFF in options:
        return False
    child = subprocess.run(
        [sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider", request.node.nodeid],
        cwd=request.config.rootpath, capture_output=True, text=True,
        env=dict(os.environ, ASAN_OPTIONS=":".join(filter(None, (options, _QUARANTINE_OFF)))))
    assert child.returncode == 0, child.stdout[-4000:] + child.stderr[-4000:]
    return True


def _rss_kb():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def test_repeated_calls_do_not_grow_memory(request):
    if _measured_without_quarantine(request):
        return
    calls = _calls()
    _run_all(calls, 200)  # warm caches, type objects, the unit registry
    gc.collect()
    tracemalloc.start()
    before_traced = tracemalloc.get_traced_memory()[0]
    before_rss = _rss_kb()
    _run_all(calls, 3000)
    gc.collect()
    after_traced = tracemalloc.get_traced_memory()[0]
    tracemalloc.stop()
    after_rss = _rss_kb()
    assert after_traced - before_traced < 256 * 1024
    # Resident size may move a little with the allocator; a leak of even a few hundred bytes per
    # call would add tens of megabytes over these 87,000 calls.
    assert after_rss - before_rss < 16 * 1024


def test_arguments_are_released_on_every_path():
    marker = "k" * 50
    bad_uuid = "x" * 40
    entity = vok_dsl.Entity("Refs")
    graph = _graph()
    before = (sys.getrefcount(marker), sys.getrefcount(bad_uuid))
    for _ in range(1000):
        entity.set_attribute(marker, [marker, {marker: marker}])
        entity.get_attribute(marker)
        for call in (
            lambda: vok_dsl.Graph.parse(marker),
            lambda: vok_dsl.format_source(marker),
            lambda: graph.get_entity(bad_uuid),
            lambda: entity.get_attribute(bad_uuid),
            lambda: entity.set_attribute(marker, {1: marker}),
            lambda: vok_dsl.Relation(marker, bad_uuid, marker, bad_uuid),
            lambda: vok_dsl.SemanticPack.from_json(marker),
            lambda: vok_dsl.sign_pack(PACK, marker),
            lambda: vok_dsl.verify_pack_signature(marker, marker),
            lambda: vok_dsl.diff_packs(PACK, marker),
            lambda: vok_dsl.Expression.literal([marker, {marker: [marker, {1: marker}]}]),
            lambda: vok_dsl.Expression.interval(marker, bad_uuid),
            lambda: vok_dsl.compute_pack_hash(marker),
            lambda: vok_dsl.resolve_concept(marker, PACK, marker),
            lambda: vok_dsl.validate_graph_with_pack(PACK, marker, marker),
            lambda: vok_dsl.SemanticValidationResult.from_json(marker),
            lambda: vok_dsl.evaluate_authority(READ_WRITE, marker),
            lambda: vok_dsl.evaluate_authority(marker, marker, marker),
            lambda: vok_dsl.build_semantic_pack(marker),
        ):
            try:
                call()
            except (ValueError, TypeError, KeyError, RuntimeError):
                pass
    del entity
    gc.collect()
    assert (sys.getrefcount(marker), sys.getrefcount(bad_uuid)) == before


def _deep_attribute():
    value = 0
    for _ in range(9_999):
        value = [value]
    vok_dsl.Entity("Deep").set_attribute("a", value)


def _deep_parentheses():
    vok_dsl.Graph.parse("Policy p as: " + "(" * 900 + "true" + ")" * 900 + "\n")


@pytest.mark.parametrize("deep_call, stack_size", [
    (_deep_attribute, 0),             # the platform's thread stack
    (_deep_parentheses, 512 * 1024),  # a small one: the parser needs stack room early
])
def test_short_lived_threads_give_back_their_stack_room(deep_call, stack_size, request):
    # Every thread needs extra stack segments for its one deep call; were they not freed at thread
    # exit, 50 threads would keep several hundred megabytes.
    if _measured_without_quarantine(request):
        return
    failures = []

    def run_in_threads(count):
        for _ in range(count):
            thread = threading.Thread(target=lambda: failures.append(deep_call()))
            thread.start()
            thread.join()

    previous_stack, previous_limit = threading.stack_size(stack_size), sys.getrecursionlimit()
    sys.setrecursionlimit(20_000)  # the attribute converter follows the interpreter's limit
    try:
        run_in_threads(5)  # warm the allocator and the interpreter's thread machinery
        before = _rss_kb()
        run_in_threads(50)
        after = _rss_kb()
    finally:
        threading.stack_size(previous_stack)
        sys.setrecursionlimit(previous_limit)
    assert failures == [None] * 55  # every deep call returned
    assert after - before < 100 * 1024


def _generated_model(blocks):
    sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "bench"))
    import generate_model  # noqa: E402  (bench/generate_model.py)

    out = []
    generate_model.header(out)
    for i in range(blocks):
        generate_model.block(i, out)
    return "".join(out)


# A syntax tree of about 70 MB, written and dropped: the memory the call used goes back to the
# system, whichever thread made it, rather than stay with the process or a worker thread's heap.
# (Under the sanitizer, whose allocator keeps freed memory its own way, there is nothing to see.)
@pytest.mark.skipif("asan" in os.environ.get("LD_PRELOAD", ""), reason="the sanitizer's allocator")
@pytest.mark.parametrize("where", ["calling thread", "pool thread"])
def test_a_large_document_leaves_little_memory_behind(where):
    source = _generated_model(3_800)
    work = lambda: len(vok_dsl.Graph.parse_to_ast_json(source))  # noqa: E731
    gc.collect()
    before = _rss_kb()
    if where == "calling thread":
        assert work() > 64 << 20
    else:
        with concurrent.futures.ThreadPoolExecutor(1) as pool:
            assert pool.submit(work).result() > 64 << 20
            gc.collect()
            assert _rss_kb() - before < 64 * 1024
    gc.collect()
    assert _rss_kb() - before < 32 * 1024
