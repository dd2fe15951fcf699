"""The shipped example (scripts/example's Python part) and the Python snippets of the README, of
docs/behaviours.md and of docs/language.md print what their golden files in tests/golden/example/
hold, the same on every run; the README's language lines parse, its policies evaluate as their
comments say, and its API table names the whole module; examples/governance.py converts every form
of policy declaration; docs/language.md lists what a condition reads.

The example, the snippets and the policies run in fresh interpreters started without site
packages (the example needs the module and the standard library only) and with a fixed
SOURCE_DATE_EPOCH: the example's two scripts as scripts/example runs them, each block of Python
statement by statement (those of docs/language.md in one interpreter, from the repository root, as
that document says), and the DSL source of the README's language section. An expression statement
whose line ends in a comment must produce the value the comment states. With VOK_UPDATE_GOLDEN=1
the golden files are rewritten instead (scripts/update-golden).
"""

import json
import os
import re
import subprocess
import sys
from pathlib import Path

import pytest

import vok_dsl

ROOT = Path(os.environ.get("VOK_SOURCE_DIR", Path(__file__).resolve().parents[2]))
GOLDEN = ROOT / "tests" / "golden" / "example"
UPDATE = os.environ.get("VOK_UPDATE_GOLDEN") is not None
ENV = dict(os.environ, PYTHONPATH=str(Path(vok_dsl.__file__).parent),
           SOURCE_DATE_EPOCH="1700000000")

# Runs the blocks of Python of the JSON list on stdin one top-level statement at a time, in one
# scope, and prints for each block, as JSON, each statement's source, the repr of its value
# (expression statements) and the comment its last line ends with.
STATEMENT_RUNNER = r"""
import ast, io, json, sys, tokenize
scope, transcript = {"__name__": "__main__"}, []
for block in json.load(sys.stdin):
    comments = {token.start[0]: token.string[1:].strip()
                for token in tokenize.generate_tokens(io.StringIO(block).readline)
                if token.type == tokenize.COMMENT}
    lines, statements = block.splitlines(), []
    for node in ast.parse(block).body:
        source = "\n".join(lines[node.lineno - 1:node.end_lineno])
        value = None
        if isinstance(node, ast.Expr):
            value = repr(eval(compile(ast.Expression(node.value), "<README>", "eval"), scope))
        else:
            exec(compile(ast.Module([node], []), "<README>", "exec"), scope)
        statements.append({"source": source, "value": value,
                           "comment": comments.get(node.end_lineno)})
    transcript.append(statements)
print(json.dumps(transcript))
"""

# Parses each source of the JSON list on stdin in turn, in one process as a reader would, and prints
# for each its syntax tree, or null and the error when it does not parse.
SOURCE_RUNNER = r"""
import json, sys, vok_dsl
results = []
for source in json.load(sys.stdin):
    try:
        vok_dsl.Graph.parse(source)
        results.append([json.loads(vok_dsl.Graph.parse_to_ast_json(source)), None])
    except ValueError as error:
        results.append([None, str(error)])
print(json.dumps(results))
"""

# Converts the policies of the source on stdin with model_policies of examples/governance.py (the
# folder is the first argument) and evaluates each, in three-valued logic, over the source's graph.
# Prints, as JSON, each converted policy with its outcome (true, false, unknown, or "error: " and
# the error's text) and severities, and the policies of the graph's CALM export.
POLICY_RUNNER = r"""
import json, sys
sys.path.insert(0, sys.argv[1])
import vok_dsl
from governance import model_policies
source = sys.stdin.read()
graph = vok_dsl.Graph.parse(source)
policies = []
for text in model_policies(source):
    policy, severities = json.loads(text), []
    try:
        result = graph.evaluate_policy(text)
        outcome = {True: "true", False: "false", None: "unknown"}[result.is_satisfied_tristate]
        severities = [repr(violation.severity) for violation in result.violations]
    except ValueError as error:
        outcome = "error: " + str(error).removeprefix("Policy evaluation error: ")
    policies.append(dict(policy, outcome=outcome, severities=severities))
exported = [node for node in json.loads(graph.export_calm())["nodes"]
            if node["metadata"].get("vok:primitive") == "Policy"]
print(json.dumps({"policies": policies, "exported": exported}))
"""

# The declarations of the grammar, as the syntax tree names them.
DECLARATION_KINDS = {"Dimension", "UnitDeclaration", "Entity", "Resource", "Flow", "Pattern", "Role",
                     "Relation", "Instance", "Policy", "ConceptChange", "Metric", "MappingDecl",
                     "ProjectionDecl", "Export"}


def run(arguments, stdin=None, cwd=None):
    return subprocess.run([sys.executable, "-S", *arguments], input=stdin, cwd=cwd, env=ENV,
                          capture_output=True, text=True, check=True).stdout


def run_example():
    return {
        "show_model.txt": run([str(ROOT / "examples" / "show_model.py"),
                               str(ROOT / "examples" / "warehouse.vok")]),
        "governance.txt": run([str(ROOT / "examples" / "governance.py"), str(ROOT / "examples")]),
    }


def check_golden(name, actual):
    path = GOLDEN / name
    if UPDATE:
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(actual, encoding="utf-8")
    else:
        assert actual == path.read_text(encoding="utf-8"), f"{path} (scripts/update-golden)"


def readme_blocks(language, document="README.md"):
    return re.findall(rf"^```{language}\n(.*?)^```$", (ROOT / document).read_text(encoding="utf-8"),
                      re.M | re.S)


def readme_section(title):
    readme = (ROOT / "README.md").read_text(encoding="utf-8")
    return re.search(rf"^## {re.escape(title)}\n(.*?)(?=^## |\Z)", readme, re.M | re.S).group(1)


def table_rows(section):
    """The body rows of the section's tables, each a list of its cells."""
    return [[cell.strip() for cell in line.strip("|").split(" | ")]
            for line in section.splitlines()
            if line.startswith("| ") and not line.startswith(("| name |", "| declaration |"))]


def evaluated(source):
    return json.loads(run(["-c", POLICY_RUNNER, str(ROOT / "examples")], stdin=source))


def parsed(sources):
    return json.loads(run(["-c", SOURCE_RUNNER], stdin=json.dumps(sources)))


def members(value):
    """The members of an enumeration class of the module; none for anything else."""
    if not isinstance(value, type):
        return set()
    return {name for name in dir(value) if isinstance(getattr(value, name), value)}


def tree_values(node, key):
    """Every value of `key` in the syntax tree below `node`."""
    if isinstance(node, list):
        return {value for item in node for value in tree_values(item, key)}
    if not isinstance(node, dict):
        return set()
    found = {node[key]} if isinstance(node.get(key), str) else set()
    return found.union(*(tree_values(value, key) for value in node.values()))


def test_example_prints_its_golden_output_on_every_run():
    first, second = run_example(), run_example()
    assert first == second
    for name, output in first.items():
        check_golden(name, output)
    for name, expected in [
        ("show_model.txt", '"vok:timestamp": "2023-11-14T22:13:20+00:00"'),
        ("show_model.txt", "Imported back: Graph(entities=4, resources=3, flows=2, instances=0)"),
        ("show_model.txt", "not read back: the 'connects' relationship Supplier -> Warehouse"),
        ("governance.txt", "positive_quantities            violated; "
                           "Policy 'positive_quantities' was violated"),
        ("governance.txt", "verifies with the key's public half: True"),
        ("governance.txt", "verifies with one byte of a definition changed (-18 to -17 degrees): "
                           "False"),
        ("governance.txt", "Valid    logistics.warehouse"),
        ("governance.txt", "Unknown concept: 'Lorry'"),
        ("governance.txt", "signed pack    SemanticValidationStatus.Passed"),
        ("governance.txt", "release of SH-1001, the warehouse system verified the cold chain: "
                           "allow"),
        ("governance.txt", "release of SH-1002, only the dispatcher says so: escalate"),
    ]:
        assert expected in first[name]


def test_the_cold_chain_policy_holds_until_a_broken_cold_chain_is_added():
    lines = run_example()["governance.txt"].splitlines()
    verdicts = [line.split()[1] for line in lines if line.startswith("  frozen_goods_need_cold")]
    # Three-valued and strict logic on the shipped model, then after each added flow.
    assert verdicts == ["satisfied", "satisfied", "satisfied", "violated;"]
    added = lines.index("After adding a FrozenGoods flow of 1.5 t from Warehouse to Store with "
                        "cold_chain False:")
    assert lines[added + 1].split()[:2] == ["positive_quantities", "satisfied"]


@pytest.mark.parametrize("document, golden", [("README.md", "readme.txt"),
                                              ("docs/behaviours.md", "behaviours.txt"),
                                              ("docs/language.md", "language.txt")])
def test_python_snippets_print_their_golden_output_and_the_values_they_state(document, golden,
                                                                             tmp_path):
    blocks = readme_blocks("python", document)
    assert blocks
    if document == "docs/language.md":
        # One session from the repository root, as the document says: later blocks use what the
        # first ones define.
        transcripts = json.loads(run(["-c", STATEMENT_RUNNER], stdin=json.dumps(blocks), cwd=ROOT))
    else:
        transcripts = [json.loads(run(["-c", STATEMENT_RUNNER], stdin=json.dumps([block]),
                                      cwd=tmp_path))[0] for block in blocks]
    transcript = []
    for statements in transcripts:
        for statement in statements:
            transcript.append(">>> " + statement["source"].replace("\n", "\n... "))
            if statement["value"] is not None:
                transcript.append(statement["value"])
                if statement["comment"] is not None:
                    assert statement["value"] == statement["comment"], statement["source"]
        transcript.append("")
    check_golden(golden, "\n".join(transcript))


def test_readme_language_lines_parse_together_and_alone_but_where_the_table_says():
    section = readme_section("The language at a glance")
    model, expressions = re.findall(r"^```vok\n(.*?)^```$", section, re.M | re.S)
    lines = model.splitlines()
    (tree, error), *alone = parsed([model] + lines)
    assert error is None
    assert {d["node"]["type"] for d in tree["declarations"]} == DECLARATION_KINDS
    assert {"namespace", "version", "owner", "profile"} <= set(tree["metadata"])
    assert {i["specifier"]["type"] for i in tree["metadata"]["imports"]} == {"Named", "Wildcard"}

    # The table lists the declarations the file shows, and says which name other ones: exactly
    # those lines fail on their own, with the error a reader would meet. Where those stand does
    # not matter: the declarations in reverse order, after the header, parse to the same kinds.
    rows = table_rows(section)
    keywords = {line.split()[0] for line in lines if not line.startswith(("@", "import ", "export "))}
    assert {row[0].strip("`") for row in rows} == keywords
    needing = {row[0].strip("`") for row in rows if "declared in the same source" in row[1]}
    failing = {line.split()[0]: error for line, (_, error) in zip(lines, alone) if error}
    assert set(failing) == needing == {"Flow", "Relation", "Instance"}
    assert all("Undefined" in error or "not found" in error for error in failing.values())
    header = [line for line in lines if line.startswith(("@", "import "))]
    declarations = [line for line in lines if line not in header]
    [(reversed_tree, error)] = parsed(["\n".join(header + declarations[::-1])])
    assert error is None
    assert [d["node"]["type"] for d in reversed_tree["declarations"]] == \
        [d["node"]["type"] for d in tree["declarations"]][::-1]

    policies = expressions.splitlines()
    (tree, error), *alone = parsed([expressions] + policies)
    assert error is None and all(error is None for _, error in alone)
    assert members(vok_dsl.BinaryOp) | members(vok_dsl.UnaryOp) <= tree_values(tree, "op")
    assert members(vok_dsl.Quantifier) <= tree_values(tree, "quantifier")
    assert members(vok_dsl.AggregateFunction) <= tree_values(tree, "function")
    assert {"Cast", "GroupBy", "IntervalLiteral", "TimeLiteral", "QuantityLiteral",
            "AggregationComprehension"} <= tree_values(tree, "type")


def test_readme_policies_come_out_as_their_comments_say():
    section = readme_section("The language at a glance")
    model, expressions = re.findall(r"^```vok\n(.*?)^```$", section, re.M | re.S)
    stated = dict(re.findall(r"^Policy (\w+) as: .*?\s+// (.+)$", expressions, re.M))
    assert len(stated) == len(expressions.splitlines())
    outcomes = {policy["name"]: policy["outcome"]
                for policy in evaluated(model + expressions)["policies"]}
    for name, comment in stated.items():
        word = comment.partition(": ")[0]
        if word == "error":
            assert outcomes[name].startswith(comment), name
        else:
            assert outcomes[name] == word, name
    assert {word.partition(":")[0] for word in stated.values()} == {"true", "unknown", "error"}


def test_model_policies_gives_every_policy_the_values_the_graph_gives_it():
    policies = """Entity "Depot"
Policy bare as: forall f in flows: (f.quantity > 0)
export Policy shared as: count(entities) = 1
Policy full per Derivation Prohibition priority 7 @rationale "why" @tags ["a", "b"] v3.0.1 as: true
Policy allowed per Obligation Permission priority -2 as: exists e in entities: (e.name = "Nope")
"""
    for header, namespace, file_version in [
            ("", "default", "1.0.0"), ('@namespace "ops"\n@version "2.1.0"\n', "ops", "2.1.0"),
            ('@namespace ""\n', "", "1.0.0")]:
        result = evaluated(header + policies)
        converted = result["policies"]
        exported = {node["unique-id"]: node for node in result["exported"]}
        assert [policy["name"] for policy in converted] == ["bare", "shared", "full", "allowed"]
        for policy in converted:
            node = exported[policy["id"]]
            assert (node["name"], node["namespace"]) == (policy["name"], policy["namespace"]) == \
                (policy["name"], namespace)
            assert [node["metadata"]["vok:" + key] for key in ("modality", "kind", "priority")] == \
                [policy[key] for key in ("modality", "kind", "priority")]
        bare, shared, full, allowed = converted
        version = "{major}.{minor}.{patch}".format_map
        assert [version(policy["version"]) for policy in converted] == \
            [file_version, file_version, "3.0.1", file_version]
        assert [bare[key] for key in ("modality", "kind", "priority", "rationale", "tags")] == \
            ["Obligation", "Constraint", 0, None, []]
        assert (full["rationale"], full["tags"]) == ("why", ["a", "b"])
        assert [policy["outcome"] for policy in converted] == ["true", "true", "true", "false"]
        assert allowed["severities"] == ["Severity.Info"]


def test_language_document_lists_what_a_condition_reads_on_each_collection():
    text = (ROOT / "docs" / "language.md").read_text(encoding="utf-8")
    section = re.search(r"^## What a condition reads\n(.*?)(?=^## )", text, re.M | re.S).group(1)
    rows = {cells[0].strip(" `"): [re.findall(r"`(\w+)`", cell) for cell in cells[2:]]
            for cells in (line.strip("|").split("|") for line in section.splitlines()
                          if line.startswith("| `"))}
    classes = {"flows": vok_dsl.Flow, "entities": vok_dsl.Entity, "resources": vok_dsl.Resource,
               "instances": vok_dsl.ResourceInstance, "relations": vok_dsl.Relation}
    assert set(rows) == set(classes)

    graph = vok_dsl.Graph.parse(
        'Entity "Farm"\nEntity "Mill"\nResource "Grain" kg\nFlow "Grain" from "Farm" to "Mill"\n'
        'Role "Grower"\nRole "Miller"\n'
        'Relation "Supplies" subject: "Grower" predicate: "supplies" object: "Miller" '
        'via: flow "Grain"')
    farm, mill = graph.find_entity_by_name("Farm"), graph.find_entity_by_name("Mill")
    grain = graph.find_resource_by_name("Grain")
    # Records added from code, each with an attribute: every item then has one.
    records = [vok_dsl.Entity("Shed"), vok_dsl.Resource("Straw", "kg"),
               vok_dsl.Flow(grain, farm, mill, 2.0), vok_dsl.ResourceInstance(grain, farm)]
    for record, add in zip(records, (graph.add_entity, graph.add_resource, graph.add_flow,
                                     graph.add_instance)):
        record.set_attribute("colour", "red")
        add(record)

    def reads(collection, member):
        """Whether some item of the collection has the member: `x.member = x.member` holds."""
        read = {"MemberAccess": {"object": "x", "member": member}}
        policy = {"id": "0b7c4f0e-5d0c-4a8e-9b6e-2f1d3c4b5a69", "name": "reads",
                  "namespace": "default", "version": {"major": 1, "minor": 0, "patch": 0},
                  "modality": "Obligation", "kind": "Constraint", "priority": 0, "tags": [],
                  "expression": {"Quantifier": {
                      "quantifier": "Exists", "variable": "x",
                      "collection": {"Variable": collection},
                      "condition": {"Binary": {"op": "Equal", "left": read, "right": read}}}}}
        return graph.evaluate_policy(json.dumps(policy)).is_satisfied_tristate

    for collection, (readable, in_python, unreadable) in rows.items():
        assert all(reads(collection, member) for member in readable), collection
        assert reads(collection, "colour") is (None if collection == "relations" else True)
        assert not any(reads(collection, name) for name in in_python + unreadable), collection
        assert all(hasattr(classes[collection], name) for name in in_python), collection


def test_readme_api_table_calls_the_registry_as_the_module_takes_it(tmp_path):
    # A call the table shows without a parameter the module requires raises TypeError.
    row = {row[0].strip("`"): row[1] for row in table_rows(readme_section("The API"))}
    calls = dict(re.findall(r"`(\w+)\(([\w, ]*)\)`", row["NamespaceRegistry"]))
    assert set(calls) == {"namespace_for", "resolve_files"}
    (tmp_path / ".vok-registry.toml").write_text(
        'version = 1\ndefault_namespace = "base"\n[[namespaces]]\nnamespace = "farm"\n'
        'patterns = ["*.vok"]\n', encoding="utf-8")
    (tmp_path / "a.vok").write_text('Entity "A"\n', encoding="utf-8")
    registry = vok_dsl.NamespaceRegistry.from_file(str(tmp_path / ".vok-registry.toml"))
    arguments = {"path": str(tmp_path / "a.vok"), "fail_on_ambiguity": None}
    for name, parameters in calls.items():
        getattr(registry, name)(**{key: arguments[key] for key in re.findall(r"\w+", parameters)})


def test_readme_api_table_names_every_public_name_and_every_member_of_its_enumerations():
    rows = {row[0].strip("`"): row[1] for row in table_rows(readme_section("The API"))
            if row[0].startswith("`")}
    assert {name for name in dir(vok_dsl) if not name.startswith("_")} <= set(rows)
    for name, description in rows.items():
        owner, _, attribute = name.partition(".")
        value = getattr(vok_dsl, owner)
        if attribute:
            assert hasattr(value, attribute), name
        elif members(value):
            assert set(re.findall(r"`(\w+)`", description)) == members(value), name


def test_documents_name_only_members_the_classes_have():
    # `BinaryOp.Add` for `BinaryOp.Plus` is the mistake this catches.
    text = "".join((ROOT / name).read_text(encoding="utf-8")
                   for name in ("README.md", "docs/behaviours.md", "docs/performance.md"))
    named = set(re.findall(r"`(?:vok_dsl\.)?([A-Z]\w*)\.(\w+)[(`]", text))
    classes = {(owner, member) for owner, member in named if hasattr(vok_dsl, owner)}
    assert len(classes) > 10
    assert [f"{o}.{m}" for o, m in sorted(classes) if not hasattr(getattr(vok_dsl, o), m)] == []


def test_readme_shell_snippets_name_the_module_version():
    shell = "\n".join(readme_blocks("sh") + readme_blocks("sh", "docs/install.md"))
    stated = re.findall(r"__version__\)\"\s+# (\S+)|vok_dsl-([0-9.]+)-cp311", shell)
    assert stated and {a or b for a, b in stated} == {vok_dsl.__version__}


def test_links_between_the_documents_lead_to_files_and_headings_that_exist():
    def headings(path):
        text = re.sub(r"^```.*?^```$", "", path.read_text(encoding="utf-8"), flags=re.M | re.S)
        return {re.sub(r"[^\w\- ]", "", title.strip().lower()).replace(" ", "-")
                for title in re.findall(r"^#+ (.*)$", text, re.M)}

    broken = []
    for document in [ROOT / "README.md", *sorted((ROOT / "docs").glob("*.md"))]:
        text = document.read_text(encoding="utf-8")
        for target, heading in re.findall(r"\]\(([^)#\s]*)(?:#([^)\s]+))?\)", text):
            path = (document.parent / target) if target else document
            if not path.exists() or heading and heading not in headings(path):
                broken.append(f"{document.name}: {target}#{heading}")
    assert broken == []


@pytest.mark.skipif(UPDATE, reason="rewrites the golden files")
def test_golden_folder_holds_only_what_the_tests_write():
    assert sorted(p.name for p in GOLDEN.iterdir()) == [
        "behaviours.txt", "governance.txt", "language.txt", "readme.txt", "show_model.txt"]
