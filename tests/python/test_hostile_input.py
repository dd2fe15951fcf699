"""Hostile input: every call gives a result or a clear exception, never a crash or a hang."""

import importlib.util
import json
import os
import subprocess
import sys
from pathlib import Path

import pytest

import vok_dsl

ROOT = Path(__file__).resolve().parents[2]
DEEP = 100_000


def parse_error(call, *args):
    with pytest.raises(ValueError) as info:
        call(*args)
    return str(info.value)


SOURCE_ENTRIES = [
    vok_dsl.Graph.parse,
    vok_dsl.Graph.parse_to_ast_json,
    vok_dsl.format_source,
    vok_dsl.check_format,
]


@pytest.mark.parametrize("entry", SOURCE_ENTRIES, ids=lambda f: f.__name__)
@pytest.mark.parametrize(
    "source",
    [
        "Policy p as: " + "(" * DEEP + "a" + ")" * DEEP,
        "Policy p as: " + "not " * DEEP + "a",
        "Policy p as: " + "-" * DEEP + "a",
        "Policy p as: " + "a + " * DEEP + "a",
        'Flow "r" @x ' + '{ "k": ' * DEEP + "1" + " }" * DEEP + ' from "a" to "b"',
        "Instance i of \"E\" { x: " + "[" * DEEP + " }",
        "Entity " * DEEP,
    ],
    ids=["parens", "not", "minus", "long-sum", "object-literals", "brackets", "keywords"],
)
def test_deep_or_long_source_gives_a_clear_error_or_a_result(entry, source):
    try:
        entry(source)
    except ValueError as e:
        # Printing a tree thousands of levels deep is refused rather than filling memory.
        assert str(e).startswith(("Parse error: Syntax error at ", "Serialization error: "))


def without_proc(script):
    """Runs `script` in a child that sees no /proc (as in minimal containers), or skips where
    this process may not make a mount namespace of its own."""
    probe = subprocess.run(["unshare", "--mount", "true"], capture_output=True)
    if probe.returncode != 0:
        pytest.skip("no mount namespace to be had here")
    if "asan" in os.environ.get("LD_PRELOAD", ""):
        pytest.skip("the sanitizer's runtime reads /proc as it starts")
    return subprocess.run(
        ["unshare", "--mount", "--fork", "sh", "-c",
         'umount -l /proc && exec "$0" -c "$1"', sys.executable, script],
        capture_output=True, text=True, timeout=300,
    )


def test_deep_source_without_proc():
    # The stack's bounds cannot be read there; deep input still parses or is refused.
    script = (
        "import vok_dsl, os\n"
        "assert not os.path.exists('/proc/self/maps')\n"
        "for source in ['Policy p as: ' + 'not ' * 9000 + 'a', 'Policy p as: ' + '-' * 9000 + 'a']:\n"
        "    vok_dsl.Graph.parse(source)\n"
        "    vok_dsl.format_source(source)\n"
        "print('ok')\n"
    )
    result = without_proc(script)
    assert (result.returncode, result.stdout) == (0, "ok\n"), result.stderr


def test_nesting_limit_message_names_the_position():
    message = parse_error(vok_dsl.Graph.parse, "Policy p as: " + "(" * DEEP + "a" + ")" * DEEP)
    assert message.startswith("Parse error: Syntax error at 1:")
    assert "nesting too deep" in message


def test_deep_policy_json_is_refused_with_the_recursion_limit():
    graph = vok_dsl.Graph()
    expression = '{"Unary":{"op":"Not","operand":' * DEEP + '{"Variable":"x"}' + "}}" * DEEP
    policy = (
        '{"id":"07342664-9f2f-5afc-8222-ce5de9c154bf","name":"p","namespace":"n",'
        '"version":[1,0,0],"expression":' + expression + ',"modality":"Obligation",'
        '"kind":"Constraint","priority":0,"tags":[]}'
    )
    message = parse_error(graph.add_policy, policy)
    assert message.startswith("Invalid Policy JSON: recursion limit exceeded at line 1 column ")


def test_deeply_nested_python_values_raise_instead_of_crashing():
    value = []
    for _ in range(DEEP):
        value = [value]
    entity = vok_dsl.Entity("Deep")
    with pytest.raises(RecursionError):
        entity.set_attribute("v", value)
    cyclic = []
    cyclic.append(cyclic)
    with pytest.raises(RecursionError):
        entity.set_attribute("v", cyclic)
    with pytest.raises(KeyError):
        entity.get_attribute("v")


def test_lone_surrogates_are_refused_by_the_str_conversion():
    for call in (vok_dsl.Graph.parse, vok_dsl.format_source, vok_dsl.Entity):
        with pytest.raises(UnicodeEncodeError):
            call("Entity \"\ud800\"")


def test_nul_bytes():
    message = parse_error(vok_dsl.Graph.parse, 'Entity "a\x00b"')
    assert message.startswith("Parse error: Grammar error: Invalid string literal escape sequences")
    assert vok_dsl.Entity("a\x00b").name == "a\x00b"
    with pytest.raises(RuntimeError):
        vok_dsl.NamespaceRegistry.from_file("a\x00b")
    # A NUL between declarations is no token of the language.
    assert parse_error(vok_dsl.Graph.parse, 'Entity "a"\x00').startswith("Parse error: Syntax error")


def test_very_long_identifiers_and_names():
    name = "n" * 1_000_000
    graph = vok_dsl.Graph.parse(f'Entity "{name}"\nPolicy {name} as: {name} = 1')
    assert graph.entity_count() == 1
    assert graph.all_entities()[0].name == name


@pytest.mark.parametrize(
    "source, message",
    [
        ('Flow "r" from "a" to "b" quantity ' + "9" * 40, "Parse error: Invalid quantity: Invalid decimal: "),
        ("Policy p per Constraint Obligation priority 99999999999 as: true",
         "Parse error: Invalid quantity: Invalid number: 99999999999"),
        ("Policy p as: x > " + "9" * 40, "Parse error: Invalid quantity: Invalid decimal: "),
        ('Metric "m" as: 1 @window 99999999999999999999 "d"', "Parse error: Grammar error: Invalid integer: "),
        ('Metric "m" as: 1 @window 9223372036854775807 "d"', "Parse error: Grammar error: Duration overflow"),
    ],
)
def test_huge_numbers(source, message):
    assert parse_error(vok_dsl.Graph.parse, source).startswith(message)


def test_huge_numbers_in_python_values():
    entity = vok_dsl.Entity("Numbers")
    entity.set_attribute("max", 2**64 - 1)
    assert entity.get_attribute("max") == 2**64 - 1
    entity.set_attribute("min", -(2**63))
    assert entity.get_attribute("min") == -(2**63)
    try:
        entity.set_attribute("big", 2**200)
    except (ValueError, TypeError, OverflowError):
        pass
    with pytest.raises(ValueError):
        vok_dsl.Flow(
            "07342664-9f2f-5afc-8222-ce5de9c154bf",
            "07342664-9f2f-5afc-8222-ce5de9c154bf",
            "07342664-9f2f-5afc-8222-ce5de9c154bf",
            1e300,
        )


def test_huge_indent_width_is_refused_cleanly():
    with pytest.raises((MemoryError, ValueError, OverflowError)):
        vok_dsl.format_source('Relation "r" subject: "a" predicate: "p" object: "b"', indent_width=2**62)


def test_fifty_megabyte_source(tmp_path):
    generated = tmp_path / "big.vok"
    blocks = 1
    # The generator writes about 3 MB per 1000 blocks.
    subprocess.run(
        [sys.executable, str(ROOT / "bench" / "generate_model.py"), str(generated), "16500"],
        check=True,
    )
    source = generated.read_text(encoding="utf-8")
    assert len(source.encode()) >= 50_000_000
    graph = vok_dsl.Graph.parse(source)
    assert graph.entity_count() > 0
    # The same size of text that is no source at all fails fast.
    message = parse_error(vok_dsl.Graph.parse, "@" * len(source))
    assert message.startswith("Parse error: Syntax error at 1:")
    del blocks


def test_deep_calm_documents_and_expressions_are_refused():
    message = parse_error(vok_dsl.Graph.import_calm, "[" * DEEP + "]" * DEEP)
    assert message.startswith("Invalid JSON: recursion limit exceeded at line 1 column ")
    node = {"unique-id": "p", "node-type": "constraint", "name": "p",
            "metadata": {"vok:expression": "(" * DEEP + "a" + ")" * DEEP}}
    document = {"metadata": {"vok:exported": True, "vok:version": "x"}, "nodes": [node],
                "relationships": []}
    message = parse_error(vok_dsl.Graph.import_calm, json.dumps(document))
    assert message.startswith("Import error: Failed to parse policy expression: Grammar error: "
                              "Parse error: Syntax error at 1:")
    assert "nesting too deep" in message


def _authority_documents():
    sys.path.insert(0, str(Path(__file__).resolve().parent))
    import authority_documents
    return authority_documents


@pytest.mark.parametrize("entry", ["class", "function"])
def test_authority_deep_and_large_inputs(entry):
    docs = _authority_documents()

    def run(config_json, request_json, facts_json="[]"):
        if entry == "function":
            return vok_dsl.evaluate_authority(config_json, request_json, facts_json)
        env = vok_dsl.AuthorityEnvironment(config_json)
        env.validate()
        return env.evaluate(request_json, facts_json)

    deep = '{"a":' * DEEP + "1" + "}" * DEEP
    request = json.loads(docs.request())
    del request["context"]
    text = json.dumps(request)[:-1] + ',"context":' + deep + "}"
    assert "recursion limit" in parse_error(run, docs.READ_WRITE, text)
    deep_fact = json.dumps([docs.fact(value="@")]).replace('"@"', "[" * DEEP + "]" * DEEP)
    assert "recursion limit" in parse_error(run, docs.READ_WRITE, docs.request(), deep_fact)
    assert "recursion limit" in parse_error(run, docs.READ_WRITE[:-1] + ',"x":' + deep + "}",
                                            docs.request())

    # A 50 MB request: one long context value.
    big = docs.request(context={"note": "x" * 50_000_000})
    trace, decision = run(docs.READ_WRITE, big)
    assert json.loads(decision)["final_decision"] == "allow"
    del big, trace

    # 10,000 policies and 100,000 facts.
    policies = [docs.policy(f"p{i}", "Permission", i % 7, {"action": "read"},
                            requires_fact=[{"fact_path": f"customer.f{i % 100}",
                                            "allowed_source_classes": ["system_of_record"]}])
                for i in range(10_000)]
    facts = json.dumps([docs.fact(f"customer.f{i}") for i in range(100_000)])
    trace, decision = run(docs.config(policies), docs.request(), facts)
    assert json.loads(decision)["reason_code"].startswith("escalated_by_p6,")
    assert len(json.loads(trace)["fact_envelopes"]) == 100_000


def _pack(**changes):
    pack = json.loads((ROOT / "tests" / "golden" / "pack" / "minimal.json").read_text())
    pack.update(changes)
    return json.dumps(pack)


@pytest.mark.parametrize(
    "text, message",
    [
        ("[" * DEEP, "invalid type: sequence, expected a string at line 1 column 1"),
        ("{" * DEEP, "key must be a string at line 1 column 2"),
        ('{"x":' + "[" * DEEP, "recursion limit exceeded at line 1 column 132"),
        ('{"x":' + '{"y":' * DEEP, "recursion limit exceeded at line 1 column 636"),
        (_pack(org_id="\ud800"), "unexpected end of hex escape at line 1 column"),
        (_pack(org_id="\udc00"), "lone leading surrogate in hex escape at line 1 column"),
        (_pack(org_id=2**64),
         "invalid type: floating point `1.8446744073709552e19`, expected a string"),
        (_pack(concepts=[], metrics=[{"id": "m", "name": "n", "source_refs": [
            {"uri": "u", "start_byte": 2**64, "end_byte": 0, "start_line": 0, "start_col": 0,
             "end_line": 0, "end_col": 0}]}]),
         "invalid type: floating point `1.8446744073709552e19`, expected u64"),
        (_pack(x=10**400), None),
    ],
    ids=["deep-array", "deep-object", "deep-unknown-value", "deep-unknown-object",
         "lone-high-surrogate", "lone-low-surrogate", "huge-text-number", "huge-offset",
         "huge-skipped-number"],
)
def test_hostile_pack_documents(text, message):
    if message is None:
        assert vok_dsl.compute_pack_hash(text).startswith("sha256:")
        return
    error = parse_error(vok_dsl.compute_pack_hash, text)
    assert error.startswith("Invalid pack JSON: " + message)


def _pack_generator():
    spec = importlib.util.spec_from_file_location("pack_hash", ROOT / "bench" / "pack_hash.py")
    generator = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(generator)
    return generator


def test_fifty_megabyte_pack():
    generator = _pack_generator()
    text = generator.generate(100_000)
    assert len(text.encode()) >= 50_000_000
    assert vok_dsl.compute_pack_hash(text) == generator.python_hash(text)
    # The same size of text that is no pack at all fails fast.
    assert parse_error(vok_dsl.compute_pack_hash, " " * len(text) + "x").startswith(
        "Invalid pack JSON: expected value at line 1"
    )


PACK_TEXT = (ROOT / "tests/golden/pack/full.json").read_text(encoding="utf-8")
ED25519_PRIVATE_DER_PREFIX = bytes.fromhex("302e020100300506032b657004220420")


def _pem(label, der):
    import base64

    return f"-----BEGIN {label}-----\n{base64.b64encode(der).decode()}\n-----END {label}-----\n"


HOSTILE_KEYS = [
    "",
    "x" * 1_000_000,
    "-----BEGIN PRIVATE KEY-----\n" + "A" * 1_000_000 + "\n-----END PRIVATE KEY-----\n",
    "-----BEGIN PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\n\nAAAA\n-----END PRIVATE KEY-----\n",
    _pem("PRIVATE KEY", ED25519_PRIVATE_DER_PREFIX[:9]),  # truncated DER
    _pem("PRIVATE KEY", b"\x30\x84\xff\xff\xff\xff" + bytes(10)),  # huge length field
    _pem("PRIVATE KEY", b"\x30\x89" + b"\xff" * 9),  # length of more bytes than any size
    _pem("PRIVATE KEY", b"\x30\x80" * 50_000),  # nested indefinite lengths
    _pem("PRIVATE KEY", b"\x30\x02" * 20 + b"\x30\x00"),  # nested sequences
    _pem("PUBLIC KEY", bytes(44)),
    "-----BEGIN PRIVATE KEY-----\n\x00\n-----END PRIVATE KEY-----\n",
]


@pytest.mark.parametrize("pem", HOSTILE_KEYS, ids=range(len(HOSTILE_KEYS)))
def test_hostile_keys_give_the_key_error_or_false(pem):
    message = parse_error(vok_dsl.sign_pack, PACK_TEXT, pem)
    assert message.startswith('Signing error: KeyParseError("')
    assert vok_dsl.verify_pack_signature(PACK_TEXT, pem.replace("PRIVATE", "PUBLIC")) is False


@pytest.mark.parametrize(
    "call",
    [
        lambda text: vok_dsl.SemanticPack.from_json(text),
        lambda text: vok_dsl.sign_pack(text, ""),
        lambda text: vok_dsl.verify_pack_signature(text, ""),
        lambda text: vok_dsl.diff_packs(text, PACK_TEXT),
        lambda text: vok_dsl.diff_packs(PACK_TEXT, text),
    ],
    ids=["from_json", "sign_pack", "verify_pack_signature", "diff_old", "diff_new"],
)
def test_deep_pack_json_is_refused_with_the_recursion_limit(call):
    deep = PACK_TEXT.rstrip()[:-1] + ',"extra":' + "[" * DEEP + "]" * DEEP + "}"
    message = parse_error(call, deep)
    assert "recursion limit exceeded at line 1 column " in message
    assert message.startswith(("Invalid pack JSON: ", "Invalid old pack JSON: ", "Invalid new pack JSON: "))


PACK_FUNCTIONS_SMALL_PACK = _pack(schema_version="0.3")


@pytest.mark.parametrize(
    "call, prefix",
    [
        (lambda text: vok_dsl.resolve_concept("x", PACK_FUNCTIONS_SMALL_PACK, text),
         "Invalid options JSON: "),
        (lambda text: vok_dsl.validate_graph_with_pack(PACK_FUNCTIONS_SMALL_PACK, "", text),
         "Invalid options JSON: "),
        (vok_dsl.SemanticValidationResult.from_json, "Invalid result JSON: "),
    ],
    ids=["resolve-options", "validate-options", "result"],
)
@pytest.mark.parametrize(
    "text",
    ["[" * DEEP, "{" * DEEP, '{"x":' + "[" * DEEP, '{"mode":' + '{"a":' * DEEP,
     "[" * DEEP + "]" * DEEP],
    ids=["array", "object", "unknown-key", "enum", "closed-array"],
)
def test_deep_options_and_result_documents(call, prefix, text):
    assert parse_error(call, text).startswith(prefix)


@pytest.mark.parametrize(
    "text",
    ["a\U000e0080\u0378\U0010ffff", "\u0301" * 1000, "\u0301A\u0308", " \t\u3000" * 3_500_000,
     "\u03a3" * 100_000, "\u0130" * 100_000, "\x00\x1c\u200b\ufeff"],
    ids=["unassigned", "lone-marks", "leading-mark", "ten-megabytes-of-space", "sigmas",
         "dotted-capitals", "controls"],
)
def test_lookup_keys_and_resolution_of_any_text(text):
    key = vok_dsl.normalize_lookup_key(text)
    assert isinstance(key, str)
    assert not key.startswith(" ") and not key.endswith(" ")
    result = json.loads(vok_dsl.resolve_concept(text, PACK_FUNCTIONS_SMALL_PACK, "{}"))
    assert result["diagnostic_code"] == "unknown_concept"
    assert result["message"] == "Unknown concept: '" + text + "'"


def test_fifty_megabyte_pack_validates_and_resolves():
    generator = _pack_generator()
    text = generator.generate(100_000)
    assert len(text.encode()) >= 50_000_000
    assert vok_dsl.validate_semantic_pack(text) == []
    result = vok_dsl.SemanticValidationResult.from_json(
        vok_dsl.validate_graph_with_pack(text, text[:1000], '{"mode":"strict"}'))
    assert repr(result) == "<SemanticValidationResult(status=Passed)>"
    resolved = json.loads(vok_dsl.resolve_concept("ALIAS  50", text, "{}"))
    assert resolved["resolved_concept_id"] == "concept-000050"


BUILD_INPUT_KEYS = (
    '"org_id":"o","domain_id":"d","pack_version":"1","meaning_version":"1","approval":"approved",'
    '"relations":[],"metrics":[],"dimensions":[],"units":[],"aliases":[],"mapping_rules":[],'
    '"review_records":[],"allow_first_approved_version":true,"source_graph_hash":"g"'
)


@pytest.mark.parametrize(
    "text",
    [
        "[" + "[" * DEEP + "]" * DEEP + "]",
        "{" + BUILD_INPUT_KEYS + ',"concepts":[{"x":' + "[" * DEEP + "]" * DEEP + "}]}",
        "{" + BUILD_INPUT_KEYS + ',"concepts":[],"previous_pack":{"x":' + "[" * DEEP + "]" * DEEP
        + "}}",
        "{" + BUILD_INPUT_KEYS + ',"concepts":[],"unknown":' + '{"a":' * DEEP + "1" + "}" * DEEP
        + "}",
    ],
    ids=["whole", "concepts", "previous-pack", "skipped"],
)
def test_deep_build_input_is_refused_with_a_clear_error(text):
    error = parse_error(vok_dsl.build_semantic_pack, text)
    assert error.startswith("Invalid build input JSON: ")
    assert "recursion limit exceeded" in error or "expected a string" in error


def test_fifty_megabyte_build_input_with_a_fifty_megabyte_previous_pack():
    sys.path.insert(0, str(ROOT / "bench"))
    import pack_build
    import pack_hash

    text = pack_build.generate(75_000)
    assert len(text) > 50_000_000
    pack, diagnostics = vok_dsl.build_semantic_pack(text)
    assert len(pack) > 40_000_000
    assert all(json.loads(d)["severity"] == "warning" for d in diagnostics)
    previous = pack_hash.generate(130_000)
    assert len(previous) > 50_000_000
    document = json.loads(text)
    document["concepts"] = document["concepts"][:10]
    document["aliases"] = []
    document["previous_pack"] = json.loads(previous)
    pack, diagnostics = vok_dsl.build_semantic_pack(json.dumps(document))
    assert pack == "" and [json.loads(d)["code"] for d in diagnostics] == [
        "meaning_version_not_bumped"]
    # Huge lists of empty records fail at the first one, naming it.
    huge = "{" + BUILD_INPUT_KEYS + ',"concepts":[' + ",".join(["{}"] * 1_000_000) + "]}"
    assert parse_error(vok_dsl.build_semantic_pack, huge).startswith(
        "Invalid build input JSON: missing field `id` at line 1")
