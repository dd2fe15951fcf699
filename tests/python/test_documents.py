"""The examples of docs/documents.md: each input document is fed to the calls that read it, and
each document shown as a call's answer is compared, key order included, with what the call
returns for the examples before it (values that change with every call left aside)."""

import json
import os
import re
from pathlib import Path

import pytest

import vok_dsl

ROOT = Path(os.environ.get("VOK_SOURCE_DIR", Path(__file__).resolve().parents[2]))
DOCUMENT = ROOT / "docs" / "documents.md"

# Each example is a fenced block whose info string is its language and its kind.
KINDS = {
    "authority-config": "json", "authority-request": "json", "authority-facts": "json",
    "authority-decision": "json", "authority-trace": "json", "pack-build-input": "json",
    "semantic-pack": "json", "validation-options": "json", "validation-result": "json",
    "diagnostic": "json", "pack-diff": "json", "concept-resolution": "json", "policy": "json",
    "calm": "json", "model": "vok", "syntax-tree": "json", "vok-registry": "toml",
    "definition-hash": "python",
}
BLOCKS = re.findall(r"^```(\w+) ([\w-]+)\n(.*?)^```$", DOCUMENT.read_text(encoding="utf-8"),
                    re.MULTILINE | re.DOTALL)
# Values drawn from the clock or the random source, in the authority documents and the pack.
VOLATILE = {"decision_id", "trace_ref", "created_at"}
TIMESTAMP = re.compile(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00")
SOURCE = 'Entity "Customer"'


def example(kind):
    (body,) = [body for _, found, body in BLOCKS if found == kind]
    return json.loads(body) if KINDS[kind] == "json" else body


def text(kind):
    return json.dumps(example(kind))


def assert_shown(shown, actual):
    """The same keys in the same order with the same values, the volatile ones aside."""
    def steady(document):
        return {key: value for key, value in document.items() if key not in VOLATILE}
    assert list(shown) == list(actual)
    assert json.dumps(steady(shown)) == json.dumps(steady(actual))
    if "created_at" in actual:
        assert TIMESTAMP.fullmatch(shown["created_at"]) and TIMESTAMP.fullmatch(actual["created_at"])


def test_every_section_shows_one_example_of_its_kind():
    assert sorted((kind, language) for language, kind, _ in BLOCKS) == sorted(KINDS.items())


@pytest.fixture(scope="module")
def pack():
    built, diagnostics = vok_dsl.build_semantic_pack(text("pack-build-input"))
    assert diagnostics == []
    return built


def test_authority_examples_decide_as_shown():
    environment = vok_dsl.AuthorityEnvironment(text("authority-config"))
    environment.validate()
    answers = [environment.evaluate(text("authority-request"), text("authority-facts")),
               vok_dsl.evaluate_authority(text("authority-config"), text("authority-request"),
                                          text("authority-facts"))]
    shown_trace, shown_decision = example("authority-trace"), example("authority-decision")
    assert shown_decision["trace_ref"] == shown_decision["decision_id"] == shown_trace["decision_id"]
    for trace_json, decision_json in answers:
        trace, decision = json.loads(trace_json), json.loads(decision_json)
        assert_shown(shown_decision, decision)
        assert_shown(shown_trace, trace)
        assert decision["trace_ref"] == decision["decision_id"] == trace["decision_id"]


def test_build_input_gives_the_pack_shown(pack):
    assert_shown(example("semantic-pack"), json.loads(pack))
    shown = vok_dsl.SemanticPack.from_json(text("semantic-pack"))
    assert shown.pack_content_hash() == vok_dsl.compute_pack_hash(pack)
    assert vok_dsl.validate_semantic_pack(text("semantic-pack")) == []


def test_definition_hash_recipe_gives_the_reviewed_and_the_built_hashes(pack):
    namespace = {}
    exec(example("definition-hash"), namespace)
    built = {c["id"]: c["definition"]["definition_hash"] for c in json.loads(pack)["concepts"]}
    build_input = example("pack-build-input")
    reviewed = {r["subject_id"]: r["definition_hash"] for r in build_input["review_records"]}
    computed = {c["id"]: namespace["definition_hash"](c) for c in build_input["concepts"]}
    assert computed == built == reviewed


def test_validation_with_the_options_gives_the_result_shown():
    answer = vok_dsl.validate_graph_with_pack(text("semantic-pack"), SOURCE,
                                              text("validation-options"))
    assert_shown(example("validation-result"), json.loads(answer))
    result = vok_dsl.SemanticValidationResult.from_json(text("validation-result"))
    assert result.status() == vok_dsl.SemanticValidationStatus.Blocked
    assert json.loads(result.diagnostics_json()) == example("validation-result")["diagnostics"]


def test_diagnostic_shown_is_what_validation_writes_and_reads_back():
    ownerless = example("semantic-pack")
    ownerless["concepts"][0]["owner"] = ""
    (diagnostic,) = vok_dsl.validate_semantic_pack(json.dumps(ownerless))
    assert_shown(example("diagnostic"), json.loads(diagnostic))
    result = dict(example("validation-result"), diagnostics=[example("diagnostic")])
    read = vok_dsl.SemanticValidationResult.from_json(json.dumps(result))
    assert json.loads(read.diagnostics_json()) == [example("diagnostic")]


def test_diff_shown(pack):
    deprecated = example("semantic-pack")
    (order,) = [c for c in deprecated["concepts"] if c["id"] == "sales.order"]
    order["status"] = "deprecated"
    assert_shown(example("pack-diff"), json.loads(vok_dsl.diff_packs(pack, json.dumps(deprecated))))


def test_resolution_shown(pack):
    answer = vok_dsl.resolve_concept("client", pack, text("validation-options"))
    assert_shown(example("concept-resolution"), json.loads(answer))


def test_policy_example_holds_on_the_model_and_is_added():
    graph = vok_dsl.Graph.parse(example("model"))
    result = graph.evaluate_policy(text("policy"))
    assert result.is_satisfied_tristate is True and result.violations == []
    graph.add_policy(text("policy"))
    names = {node["name"] for node in json.loads(graph.export_calm())["nodes"]}
    assert {"positive", example("policy")["name"]} <= names


def test_calm_export_shown_and_read_back(monkeypatch):
    monkeypatch.setenv("SOURCE_DATE_EPOCH", "1714550400")
    assert_shown(example("calm"), json.loads(vok_dsl.Graph.parse(example("model")).export_calm()))
    graph = vok_dsl.Graph.import_calm(text("calm"))
    assert (graph.entity_count(), graph.resource_count(), graph.flow_count()) == (2, 1, 1)


def test_syntax_tree_shown():
    tree = json.loads(vok_dsl.Graph.parse_to_ast_json(example("model")))
    assert_shown(example("syntax-tree"), tree)


@pytest.mark.parametrize("path, namespace", [
    ("sales/eu/orders.vok", "sales_eu"),
    ("sales/uk/orders.vok", "sales"),
    ("common/units.vok", "shared"),
])
def test_registry_example_maps_files_as_stated(tmp_path, path, namespace):
    (tmp_path / ".vok-registry.toml").write_text(example("vok-registry"), encoding="utf-8")
    (tmp_path / path).parent.mkdir(parents=True)
    (tmp_path / path).touch()
    registry = vok_dsl.NamespaceRegistry.discover(str(tmp_path / path))
    assert registry.namespace_for(path, True) == namespace
    # The default namespace is nobody's pattern: resolve_files lists no file for it.
    listed = [] if namespace == "shared" else [namespace]
    assert [binding.namespace for binding in registry.resolve_files(True)] == listed
