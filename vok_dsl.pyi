# Type stubs of the vok_dsl extension module.
#
# The module is compiled, so editors and type checkers learn its names, parameters and result
# types from this file. It lists every class, method, attribute, enumeration member and function
# that the module registers; tests/python/test_stubs.py checks it against the built module (names
# and the text signatures of every callable), so the two cannot drift apart. Every public class,
# function, method and property has a one-line docstring, which editors show on hover; the same
# test fails for a name without one.
#
# Larger documents (policies, packs, options, authority configurations, requests, facts,
# decisions and traces, CALM models, syntax trees) cross the boundary as JSON text: `str` here.
# The classes cannot be subclassed; enumeration members compare equal to members of their own
# class and to integers, are unhashable and do not order.

from typing import Any, ClassVar, final

__version__: str
__all__ = [
    "__version__",
    "Entity",
    "Resource",
    "Flow",
    "ResourceInstance",
    "Instance",
    "Mapping",
    "Projection",
    "Graph",
    "Role",
    "Relation",
    "NamespaceRegistry",
    "NamespaceBinding",
    "Severity",
    "Violation",
    "EvaluationResult",
    "UnaryOp",
    "Quantifier",
    "BinaryOp",
    "AggregateFunction",
    "WindowSpec",
    "Expression",
    "NormalizedExpression",
    "FinalDecision",
    "PolicyModality",
    "SourceClass",
    "ClaimLevel",
    "AuthorityEnvironment",
    "evaluate_authority",
    "Dimension",
    "Unit",
    "format_source",
    "check_format",
    "SemanticTruth",
    "DiagnosticSeverity",
    "ValidationMode",
    "ApprovalState",
    "SignatureState",
    "ConceptStatus",
    "ConceptKind",
    "AliasStatus",
    "SemanticValidationStatus",
    "SemanticPack",
    "SemanticValidationResult",
    "build_semantic_pack",
    "validate_semantic_pack",
    "validate_graph_with_pack",
    "sign_pack",
    "verify_pack_signature",
    "diff_packs",
    "compute_pack_hash",
    "normalize_lookup_key",
    "resolve_concept",
]

# Graph records. Ids are UUID texts; `namespace` reads None for the namespace "default", except on
# Relation, whose `namespace` reads "default" there.
# Open attribute and field values (set_attribute, set_field) are JSON-like Python values: None,
# bool, int from -2**63 to 2**64 - 1, finite float, str, a dict or any other mapping (a
# collections.abc.Mapping, one registered with its register() included) with str keys, which
# becomes an object of its items, and any other sequence, or a set or frozenset, read as list()
# reads it: tuples, bytes, bytearray, memoryview and range become arrays of their elements, a set
# an array in its iteration order. Other set types (a dict's keys() and items() views among them)
# are refused with TypeError, and a value nested more than 10,000 levels deep is refused with
# RecursionError. Reading one back gives None, bool, int, float, str, list or dict, each dict with
# its keys in sorted order.

@final
class Entity:
    """An entity of a model (a party, site or system that resources flow between)."""
    def __init__(self, name: str, namespace: str | None = None) -> None:
        """Make an entity; its id comes from its namespace and name."""
    @property
    def id(self) -> str:
        """The entity's id, a UUID text made from its namespace and name."""
    @property
    def name(self) -> str:
        """The entity's name."""
    @property
    def namespace(self) -> str | None:
        """The entity's namespace, or None for the default namespace."""
    def get_attribute(self, key: str) -> Any:
        """Return the value of attribute `key`; raises KeyError if it is not set."""
    def set_attribute(self, key: str, value: object) -> None:
        """Set attribute `key` to a JSON-like value, replacing any earlier one."""

@final
class Resource:
    """A resource of a model: something that flows, measured in one unit."""
    def __init__(self, name: str, unit: str, namespace: str | None = None) -> None:
        """Make a resource in the unit of symbol `unit`; its id comes from namespace and name."""
    @property
    def id(self) -> str:
        """The resource's id, a UUID text made from its namespace and name."""
    @property
    def name(self) -> str:
        """The resource's name."""
    @property
    def unit(self) -> str:
        """The symbol of the resource's unit."""
    @property
    def namespace(self) -> str | None:
        """The resource's namespace, or None for the default namespace."""
    def get_attribute(self, key: str) -> Any:
        """Return the value of attribute `key`; raises KeyError if it is not set."""
    def set_attribute(self, key: str, value: object) -> None:
        """Set attribute `key` to a JSON-like value, replacing any earlier one."""

@final
class Flow:
    """A quantity of a resource moving from one entity to another, named by their ids."""
    def __init__(self, resource_id: str, from_id: str, to_id: str, quantity: float) -> None:
        """Make a flow; raises ValueError for a bad UUID or a quantity NaN, inf or 2**96 or more."""
    @property
    def id(self) -> str:
        """The flow's id, a random UUID text."""
    @property
    def resource_id(self) -> str:
        """The id of the resource that flows."""
    @property
    def from_id(self) -> str:
        """The id of the entity the flow comes from."""
    @property
    def to_id(self) -> str:
        """The id of the entity the flow goes to."""
    @property
    def quantity(self) -> float:
        """The quantity that flows, as a float."""
    @property
    def namespace(self) -> str | None:
        """The flow's namespace, or None for the default namespace."""
    def get_attribute(self, key: str) -> Any:
        """Return the value of attribute `key`; raises KeyError if it is not set."""
    def set_attribute(self, key: str, value: object) -> None:
        """Set attribute `key` to a JSON-like value, replacing any earlier one."""

@final
class ResourceInstance:
    """A resource held by an entity, named by their ids."""
    def __init__(self, resource_id: str, entity_id: str, namespace: str | None = None) -> None:
        """Make a resource instance with a random id; raises ValueError for a bad UUID."""
    @property
    def id(self) -> str:
        """The instance's id, a random UUID text."""
    @property
    def resource_id(self) -> str:
        """The id of the resource held."""
    @property
    def entity_id(self) -> str:
        """The id of the entity that holds it."""
    @property
    def namespace(self) -> str | None:
        """The instance's namespace, or None for the default namespace."""
    def get_attribute(self, key: str) -> Any:
        """Return the value of attribute `key`; raises KeyError if it is not set."""
    def set_attribute(self, key: str, value: object) -> None:
        """Set attribute `key` to a JSON-like value, replacing any earlier one."""

@final
class Instance:
    """A named instance of an entity type, with fields; no graph call takes or returns one."""
    def __init__(self, name: str, entity_type: str, namespace: str | None = None) -> None:
        """Make the instance `name` of the entity type `entity_type`."""
    @property
    def id(self) -> str:
        """The instance's id, a UUID text made from its namespace, entity type and name."""
    @property
    def name(self) -> str:
        """The instance's name."""
    @property
    def entity_type(self) -> str:
        """The name of the entity type it is an instance of."""
    @property
    def namespace(self) -> str | None:
        """The instance's namespace, or None for the default namespace."""
    def get_field(self, key: str) -> Any:
        """Return the value of field `key`; raises KeyError if it is not set."""
    def set_field(self, key: str, value: object) -> None:
        """Set field `key` to a JSON-like value, replacing any earlier one."""

@final
class Mapping:
    """A mapping of a model to a target format; no call of the module makes or returns one."""
    @property
    def name(self) -> str:
        """The mapping's name."""
    @property
    def target_format(self) -> str:
        """The target format's name: "CALM", "KG", "SBVR" or "Protobuf"."""

@final
class Projection:
    """A projection of a model to a target format; no call of the module makes or returns one."""
    @property
    def name(self) -> str:
        """The projection's name."""
    @property
    def target_format(self) -> str:
        """The target format's name: "CALM", "KG", "SBVR" or "Protobuf"."""

@final
class Graph:
    """A model's semantic graph, parsed from source or built from code (`Graph()` is empty)."""
    @staticmethod
    def parse(source: str) -> Graph:
        """Parse DSL source into a new graph; raises ValueError if the source is invalid."""
    @staticmethod
    def parse_to_ast_json(source: str) -> str:
        """Return source's syntax tree as JSON, making no graph; raises ValueError if unparsable."""
    @staticmethod
    def import_calm(calm_json: str) -> Graph:
        """Make a graph from a CALM JSON document; raises ValueError if it cannot be read."""
    def add_entity(self, entity: Entity) -> None:
        """Add a copy of the entity; raises ValueError if the graph holds its id already."""
    def add_resource(self, resource: Resource) -> None:
        """Add a copy of the resource; raises ValueError if the graph holds its id already."""
    def add_flow(self, flow: Flow) -> None:
        """Add a copy of the flow; raises ValueError if its entities or resource are missing."""
    def add_instance(self, instance: ResourceInstance) -> None:
        """Add a copy of the instance; raises ValueError if its entity or resource is missing."""
    def add_role(self, role: Role) -> None:
        """Add a copy of the role; raises ValueError if the graph holds its id already."""
    def add_relation(self, relation: Relation) -> None:
        """Add a copy of the relation, roles unchecked; raises ValueError if its id is taken."""
    def add_policy(self, policy_json: str) -> None:
        """Store a policy given as JSON, unevaluated; raises ValueError if invalid or id taken."""
    def add_association(self, owner: str, owned: str, rel_type: str) -> None:
        """Add {target: owned, type: rel_type} to entity `owner`'s `associations` attribute."""
    def has_entity(self, id: str) -> bool:
        """Return True if the graph has entity `id`; raises ValueError for a bad UUID."""
    def has_resource(self, id: str) -> bool:
        """Return True if the graph has resource `id`; raises ValueError for a bad UUID."""
    def has_flow(self, id: str) -> bool:
        """Return True if the graph has flow `id`; raises ValueError for a bad UUID."""
    def has_instance(self, id: str) -> bool:
        """Return True if the graph has resource instance `id`; raises ValueError for a bad UUID."""
    def get_entity(self, id: str) -> Entity | None:
        """Return a copy of entity `id`, or None; raises ValueError for a bad UUID."""
    def get_resource(self, id: str) -> Resource | None:
        """Return a copy of resource `id`, or None; raises ValueError for a bad UUID."""
    def get_flow(self, id: str) -> Flow | None:
        """Return a copy of flow `id`, or None; raises ValueError for a bad UUID."""
    def get_instance(self, id: str) -> ResourceInstance | None:
        """Return a copy of resource instance `id`, or None; raises ValueError for a bad UUID."""
    def find_entity_by_name(self, name: str) -> str | None:
        """Return the id of the first entity added with this name, in any namespace, or None."""
    def find_resource_by_name(self, name: str) -> str | None:
        """Return the id of the first resource added with this name, in any namespace, or None."""
    def find_role_by_name(self, name: str) -> str | None:
        """Return the id of the first role added with this name, in any namespace, or None."""
    def flows_from(self, entity_id: str) -> list[Flow]:
        """Return copies of the flows that leave the entity with this id."""
    def flows_to(self, entity_id: str) -> list[Flow]:
        """Return copies of the flows that reach the entity with this id."""
    def all_entities(self) -> list[Entity]:
        """Return copies of all entities, in the order they were added."""
    def all_resources(self) -> list[Resource]:
        """Return copies of all resources, in the order they were added."""
    def all_flows(self) -> list[Flow]:
        """Return copies of all flows, in the order they were added."""
    def all_instances(self) -> list[ResourceInstance]:
        """Return copies of all resource instances, in the order they were added."""
    def all_roles(self) -> list[Role]:
        """Return copies of all roles, in the order they were added."""
    def all_relations(self) -> list[Relation]:
        """Return copies of all relations, in the order they were added."""
    def entity_count(self) -> int:
        """Return the number of entities."""
    def resource_count(self) -> int:
        """Return the number of resources."""
    def flow_count(self) -> int:
        """Return the number of flows."""
    def instance_count(self) -> int:
        """Return the number of resource instances (declared `Instance`s are not counted)."""
    def role_count(self) -> int:
        """Return the number of roles."""
    def relation_count(self) -> int:
        """Return the number of relations."""
    def pattern_count(self) -> int:
        """Return the number of patterns the source declared."""
    def set_evaluation_mode(self, use_three_valued_logic: bool) -> None:
        """Make evaluate_policy use three-valued (True, the default) or two-valued logic."""
    def use_three_valued_logic(self) -> bool:
        """Return True if evaluate_policy uses three-valued logic, False if two-valued."""
    def evaluate_policy(self, policy_json: str) -> EvaluationResult:
        """Evaluate one policy, given as JSON, over the graph; raises ValueError if it cannot."""
    def export_protobuf(
        self,
        package: str,
        namespace: str = "",
        projection_name: str = "",
        include_governance: bool = False,
        include_services: bool = False,
    ) -> str:
        """Return the graph as `.proto` text of `package`, optionally of one namespace only."""
    def export_calm(self) -> str:
        """Return the graph as a CALM JSON document."""

@final
class Role:
    """A role in a model, which relations connect."""
    def __init__(self, name: str, namespace: str | None = None) -> None:
        """Make a role; its id comes from its namespace and name."""
    @property
    def id(self) -> str:
        """The role's id, a UUID text made from its namespace and name."""
    @property
    def name(self) -> str:
        """The role's name."""
    @property
    def namespace(self) -> str | None:
        """The role's namespace, or None for the default namespace."""
    def get_attribute(self, key: str) -> Any:
        """Return the value of attribute `key`; raises KeyError if it is not set."""
    def set_attribute(self, key: str, value: object) -> None:
        """Set attribute `key` to a JSON-like value, replacing any earlier one."""

@final
class Relation:
    """A named predicate from a subject role to an object role, optionally through a flow."""
    def __init__(
        self,
        name: str,
        subject_role_id: str,
        predicate: str,
        object_role_id: str,
        namespace: str | None = None,
        via_flow_id: str | None = None,
    ) -> None:
        """Make a relation, its id from namespace and name; raises ValueError for a bad UUID."""
    @property
    def id(self) -> str:
        """The relation's id, a UUID text made from its namespace and name."""
    @property
    def name(self) -> str:
        """The relation's name."""
    @property
    def namespace(self) -> str:
        """The relation's namespace, "default" for the default namespace (never None)."""
    @property
    def subject_role_id(self) -> str:
        """The id of the role the relation starts from."""
    @property
    def predicate(self) -> str:
        """The predicate, as written (for example "supplies")."""
    @property
    def object_role_id(self) -> str:
        """The id of the role the relation points to."""
    @property
    def via_flow_id(self) -> str | None:
        """The id given for the flow it goes through (from source, a resource's id), or None."""

# Namespace registries: `.vok-registry.toml` files and the namespaces of source files. Every
# failure is a RuntimeError.

@final
class NamespaceRegistry:
    """A `.vok-registry.toml` file: which namespace each source file of a project belongs to."""
    @staticmethod
    def discover(path: str) -> NamespaceRegistry | None:
        """Load the `.vok-registry.toml` at or above `path` (a file or folder), or return None."""
    @staticmethod
    def from_file(path: str) -> NamespaceRegistry:
        """Load the registry file at `path`; raises RuntimeError if unreadable or invalid."""
    def namespace_for(self, path: str, fail_on_ambiguity: bool | None) -> str:
        """Return `path`'s namespace; raises RuntimeError on a tie if `fail_on_ambiguity`."""
    def resolve_files(self, fail_on_ambiguity: bool | None) -> list[NamespaceBinding]:
        """Return each file below the root that a pattern selects, with its namespace."""
    @property
    def root(self) -> str:
        """The absolute path of the directory that holds the registry file."""
    @property
    def default_namespace(self) -> str:
        """The namespace of files no pattern selects ("default" unless the file sets one)."""

@final
class NamespaceBinding:
    """A source file and the namespace the registry gives it."""
    @property
    def path(self) -> str:
        """The file's absolute path."""
    @property
    def namespace(self) -> str:
        """The file's namespace."""

# Policy evaluation.

@final
class Severity:
    """The severity of a policy violation: Error, Warning or Info."""
    Error: ClassVar[Severity]
    Warning: ClassVar[Severity]
    Info: ClassVar[Severity]
    def __int__(self) -> int: ...
    def __eq__(self, other: object) -> bool: ...
    def __ne__(self, other: object) -> bool: ...
    __hash__: ClassVar[None]  # type: ignore[assignment]

@final
class Violation:
    """A policy that evaluate_policy found violated or Unknown."""
    @property
    def name(self) -> str:
        """The name of the policy."""
    @property
    def message(self) -> str:
        """What happened: the policy was violated, or its evaluation is Unknown."""
    @property
    def severity(self) -> Severity:
        """The violation's severity: Info for a permission, Error otherwise."""

@final
class EvaluationResult:
    """The outcome of evaluate_policy: whether the policy holds, and its violation."""
    @property
    def is_satisfied(self) -> bool:
        """True if the policy holds; False if it fails or is Unknown."""
    @property
    def is_satisfied_tristate(self) -> bool | None:
        """True if the policy holds, False if it fails, None if it is Unknown."""
    @property
    def violations(self) -> list[Violation]:
        """The violation of a policy that fails or is Unknown; empty when it holds."""

# Policy expressions.

@final
class UnaryOp:
    """The unary operators of expressions: Not and Negate."""
    Not: ClassVar[UnaryOp]
    Negate: ClassVar[UnaryOp]
    def __int__(self) -> int: ...
    def __eq__(self, other: object) -> bool: ...
    def __ne__(self, other: object) -> bool: ...
    __hash__: ClassVar[None]  # type: ignore[assignment]

@final
class Quantifier:
    """The quantifiers of expressions: ForAll, Exists and ExistsUnique."""
    ForAll: ClassVar[Quantifier]
    Exists: ClassVar[Quantifier]
    ExistsUnique: ClassVar[Quantifier]
    def __int__(self) -> int: ...
    def __eq__(self, other: object) -> bool: ...
    def __ne__(self, other: object) -> bool: ...
    __hash__: ClassVar[None]  # type: ignore[assignment]

@final
class BinaryOp:
    """The binary operators of expressions: logic, comparison, arithmetic, text, role and time."""
    And: ClassVar[BinaryOp]
    Or: ClassVar[BinaryOp]
    Equal: ClassVar[BinaryOp]
    NotEqual: ClassVar[BinaryOp]
    GreaterThan: ClassVar[BinaryOp]
    LessThan: ClassVar[BinaryOp]
    GreaterThanOrEqual: ClassVar[BinaryOp]
    LessThanOrEqual: ClassVar[BinaryOp]
    Plus: ClassVar[BinaryOp]
    Minus: ClassVar[BinaryOp]
    Multiply: ClassVar[BinaryOp]
    Divide: ClassVar[BinaryOp]
    Contains: ClassVar[BinaryOp]
    StartsWith: ClassVar[BinaryOp]
    EndsWith: ClassVar[BinaryOp]
    Matches: ClassVar[BinaryOp]
    HasRole: ClassVar[BinaryOp]
    Before: ClassVar[BinaryOp]
    After: ClassVar[BinaryOp]
    During: ClassVar[BinaryOp]
    def __int__(self) -> int: ...
    def __eq__(self, other: object) -> bool: ...
    def __ne__(self, other: object) -> bool: ...
    __hash__: ClassVar[None]  # type: ignore[assignment]

@final
class AggregateFunction:
    """The aggregate functions of expressions: Count, Sum, Min, Max and Avg."""
    Count: ClassVar[AggregateFunction]
    Sum: ClassVar[AggregateFunction]
    Min: ClassVar[AggregateFunction]
    Max: ClassVar[AggregateFunction]
    Avg: ClassVar[AggregateFunction]
    def __int__(self) -> int: ...
    def __eq__(self, other: object) -> bool: ...
    def __ne__(self, other: object) -> bool: ...
    __hash__: ClassVar[None]  # type: ignore[assignment]

@final
class WindowSpec:
    """The time window of an aggregation: the last `duration` `unit`s."""
    def __init__(self, duration: int, unit: str) -> None:
        """Make a window of `duration` (an int, 0 or more) `unit`s: WindowSpec(7, "days")."""
    @property
    def duration(self) -> int:
        """The window's length, in units."""
    @property
    def unit(self) -> str:
        """The window's unit of time, as given."""

@final
class Expression:
    """A policy expression built from code; equal by structure, not hashable."""
    @staticmethod
    def literal(value: object) -> Expression:
        """Return a literal of a JSON-like value; raises ValueError if it has no JSON form."""
    @staticmethod
    def variable(name: str) -> Expression:
        """Return a reference to a variable or collection by name (such as "flows")."""
    @staticmethod
    def quantity(value: str, unit: str) -> Expression:
        """Return a quantity literal ("100", "kg"); raises ValueError for a bad decimal."""
    @staticmethod
    def time(timestamp: str) -> Expression:
        """Return a time literal; raises ValueError if `timestamp` is not an RFC 3339 time."""
    @staticmethod
    def interval(start: str, end: str) -> Expression:
        """Return an interval literal; raises ValueError for a bad RFC 3339 time or start > end."""
    @staticmethod
    def binary(op: BinaryOp, left: Expression, right: Expression) -> Expression:
        """Return `left op right`."""
    @staticmethod
    def unary(op: UnaryOp, operand: Expression) -> Expression:
        """Return `op operand`."""
    @staticmethod
    def cast(operand: Expression, target_type: str) -> Expression:
        """Return `operand as target_type`."""
    @staticmethod
    def quantifier(
        q: Quantifier, variable: str, collection: Expression, condition: Expression
    ) -> Expression:
        """Return `q variable in collection: condition`."""
    @staticmethod
    def member_access(object: str, member: str) -> Expression:
        """Return `object.member`: a member of the variable named `object`."""
    @staticmethod
    def aggregation(
        function: AggregateFunction,
        collection: Expression,
        field: str | None = None,
        filter: Expression | None = None,
    ) -> Expression:
        """Return `function` over `collection`, of `field` and items meeting `filter` if given."""
    @staticmethod
    def aggregation_comprehension(
        function: AggregateFunction,
        variable: str,
        collection: Expression,
        predicate: Expression,
        projection: Expression,
        window: WindowSpec | None = None,
        target_unit: str | None = None,
    ) -> Expression:
        """Return `function` of `projection` over `collection` items meeting `predicate`."""
    @staticmethod
    def group_by(
        variable: str,
        collection: Expression,
        key: Expression,
        condition: Expression,
        filter: Expression | None = None,
    ) -> Expression:
        """Return a test that `condition` holds for each `key` group of items meeting `filter`."""
    def normalize(self) -> NormalizedExpression:
        """Return the expression in canonical form."""
    def is_equivalent(self, other: Expression) -> bool:
        """Return True if both expressions have the same canonical form."""
    def __eq__(self, other: object) -> bool: ...
    def __ne__(self, other: object) -> bool: ...
    __hash__: ClassVar[None]  # type: ignore[assignment]

@final
class NormalizedExpression:
    """An expression in canonical form; equal when the forms are, and hashable."""
    def stable_hash(self) -> int:
        """Return the canonical form's 64-bit hash, the same in every process."""
    def inner_expression(self) -> Expression:
        """Return the canonical form as an Expression."""
    def __eq__(self, other: object) -> bool: ...
    def __ne__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...

# Authority decisions. `evaluate` and `evaluate_authority` return (trace_json, decision_json).

@final
class FinalDecision:
    """An authority decision: Allow, Deny, Escalate, NotApplicable or Reject."""
    Allow: ClassVar[FinalDecision]
    Deny: ClassVar[FinalDecision]
    Escalate: ClassVar[FinalDecision]
    NotApplicable: ClassVar[FinalDecision]
    Reject: ClassVar[FinalDecision]
    def __int__(self) -> int: ...
    def __eq__(self, other: object) -> bool: ...
    def __ne__(self, other: object) -> bool: ...
    __hash__: ClassVar[None]  # type: ignore[assignment]

@final
class PolicyModality:
    """What an authority policy does: Permission, Prohibition, Obligation or Override."""
    Permission: ClassVar[PolicyModality]
    Prohibition: ClassVar[PolicyModality]
    Obligation: ClassVar[PolicyModality]
    Override: ClassVar[PolicyModality]
    def __int__(self) -> int: ...
    def __eq__(self, other: object) -> bool: ...
    def __ne__(self, other: object) -> bool: ...
    __hash__: ClassVar[None]  # type: ignore[assignment]

@final
class SourceClass:
    """Where a fact comes from, which sets its trust ("system_of_record", ... in JSON)."""
    CallerSupplied: ClassVar[SourceClass]
    RuntimeObserved: ClassVar[SourceClass]
    SystemOfRecord: ClassVar[SourceClass]
    Attested: ClassVar[SourceClass]
    ManualApproval: ClassVar[SourceClass]
    Derived: ClassVar[SourceClass]
    UnknownSource: ClassVar[SourceClass]
    def __int__(self) -> int: ...
    def __eq__(self, other: object) -> bool: ...
    def __ne__(self, other: object) -> bool: ...
    __hash__: ClassVar[None]  # type: ignore[assignment]

@final
class ClaimLevel:
    """How far a decision trace can be relied on: AuditBacked, Validated or FormallyProven."""
    AuditBacked: ClassVar[ClaimLevel]
    Validated: ClassVar[ClaimLevel]
    FormallyProven: ClassVar[ClaimLevel]
    def __int__(self) -> int: ...
    def __eq__(self, other: object) -> bool: ...
    def __ne__(self, other: object) -> bool: ...
    __hash__: ClassVar[None]  # type: ignore[assignment]

@final
class AuthorityEnvironment:
    """Authority policies, fact sources and transforms that decide requests, keeping traces."""
    def __init__(self, config_json: str) -> None:
        """Build an environment from a configuration JSON; raises ValueError if invalid."""
    def validate(self) -> None:
        """Check the whole environment, which evaluate requires; raises ValueError at a problem."""
    def evaluate(self, request_json: str, facts_json: str = "[]") -> tuple[str, str]:
        """Decide a request: (trace, decision) as JSON; raises ValueError before validate()."""

def evaluate_authority(
    config_json: str, request_json: str, facts_json: str = "[]"
) -> tuple[str, str]:
    """Decide one request on a validated environment of its own: (trace_json, decision_json)."""

# Units.

@final
class Dimension:
    """A dimension of units (such as mass or currency), read from its name."""
    @staticmethod
    def parse(name: str) -> Dimension:
        """Return the dimension of this name, in any case; other names give a custom one."""

@final
class Unit:
    """A unit of measure and its factor to a base unit; making one registers nothing."""
    def __init__(
        self, symbol: str, name: str, dimension: str, base_factor: float, base_unit: str
    ) -> None:
        """Make a unit; raises ValueError if `base_factor` is NaN, inf or 2**96 or more."""
    @property
    def symbol(self) -> str:
        """The unit's symbol."""
    @property
    def name(self) -> str:
        """The unit's name."""
    @property
    def base_unit(self) -> str:
        """The symbol of the unit it converts to."""
    @property
    def base_factor(self) -> float:
        """How many base units one of this unit is."""

# Source formatting. Both raise ValueError for source that does not parse.

def format_source(
    source: str,
    indent_width: int = 4,
    use_tabs: bool = False,
    preserve_comments: bool = True,
    sort_imports: bool = True,
) -> str:
    """Return the source in its canonical layout; raises ValueError if it does not parse."""
def check_format(source: str, indent_width: int = 4, use_tabs: bool = False) -> bool:
    """Return True if source is laid out as format_source would; raises ValueError if invalid."""

# Semantic packs.

@final
class SemanticTruth:
    """What a finding means for the truth of a meaning: Valid, Invalid or Unknown."""
    Valid: ClassVar[SemanticTruth]
    Invalid: ClassVar[SemanticTruth]
    Unknown: ClassVar[SemanticTruth]
    def __int__(self) -> int: ...
    def __eq__(self, other: object) -> bool: ...
    def __ne__(self, other: object) -> bool: ...
    __hash__: ClassVar[None]  # type: ignore[assignment]

@final
class DiagnosticSeverity:
    """The severity of a pack diagnostic: Error, Warning, Info or Hint."""
    Error: ClassVar[DiagnosticSeverity]
    Warning: ClassVar[DiagnosticSeverity]
    Info: ClassVar[DiagnosticSeverity]
    Hint: ClassVar[DiagnosticSeverity]
    def __int__(self) -> int: ...
    def __eq__(self, other: object) -> bool: ...
    def __ne__(self, other: object) -> bool: ...
    __hash__: ClassVar[None]  # type: ignore[assignment]

@final
class ValidationMode:
    """How validation rates findings: Off (always passes), Warn or Strict (Unknown fails)."""
    Off: ClassVar[ValidationMode]
    Warn: ClassVar[ValidationMode]
    Strict: ClassVar[ValidationMode]
    def __int__(self) -> int: ...
    def __eq__(self, other: object) -> bool: ...
    def __ne__(self, other: object) -> bool: ...
    __hash__: ClassVar[None]  # type: ignore[assignment]

@final
class ApprovalState:
    """A pack's approval: Candidate, Approved or Rejected."""
    Candidate: ClassVar[ApprovalState]
    Approved: ClassVar[ApprovalState]
    Rejected: ClassVar[ApprovalState]
    def __int__(self) -> int: ...
    def __eq__(self, other: object) -> bool: ...
    def __ne__(self, other: object) -> bool: ...
    __hash__: ClassVar[None]  # type: ignore[assignment]

@final
class SignatureState:
    """A pack's declared signature state: Unsigned, Signed or InvalidSignature."""
    Unsigned: ClassVar[SignatureState]
    Signed: ClassVar[SignatureState]
    InvalidSignature: ClassVar[SignatureState]
    def __int__(self) -> int: ...
    def __eq__(self, other: object) -> bool: ...
    def __ne__(self, other: object) -> bool: ...
    __hash__: ClassVar[None]  # type: ignore[assignment]

@final
class ConceptStatus:
    """A pack concept's status: Active, Proposed, Deprecated, Rejected or ExternalOnly."""
    Active: ClassVar[ConceptStatus]
    Proposed: ClassVar[ConceptStatus]
    Deprecated: ClassVar[ConceptStatus]
    Rejected: ClassVar[ConceptStatus]
    ExternalOnly: ClassVar[ConceptStatus]
    def __int__(self) -> int: ...
    def __eq__(self, other: object) -> bool: ...
    def __ne__(self, other: object) -> bool: ...
    __hash__: ClassVar[None]  # type: ignore[assignment]

@final
class ConceptKind:
    """What kind of thing a pack concept names (an entity, a unit, an external term...)."""
    Entity: ClassVar[ConceptKind]
    Resource: ClassVar[ConceptKind]
    Role: ClassVar[ConceptKind]
    Flow: ClassVar[ConceptKind]
    Policy: ClassVar[ConceptKind]
    Metric: ClassVar[ConceptKind]
    Dimension: ClassVar[ConceptKind]
    Unit: ClassVar[ConceptKind]
    External: ClassVar[ConceptKind]
    def __int__(self) -> int: ...
    def __eq__(self, other: object) -> bool: ...
    def __ne__(self, other: object) -> bool: ...
    __hash__: ClassVar[None]  # type: ignore[assignment]

@final
class AliasStatus:
    """A pack alias's status: Approved, Deprecated, Ambiguous or Blocked."""
    Approved: ClassVar[AliasStatus]
    Deprecated: ClassVar[AliasStatus]
    Ambiguous: ClassVar[AliasStatus]
    Blocked: ClassVar[AliasStatus]
    def __int__(self) -> int: ...
    def __eq__(self, other: object) -> bool: ...
    def __ne__(self, other: object) -> bool: ...
    __hash__: ClassVar[None]  # type: ignore[assignment]

@final
class SemanticValidationStatus:
    """The status of a validation result: Passed, Failed, Unknown or Blocked."""
    Passed: ClassVar[SemanticValidationStatus]
    Failed: ClassVar[SemanticValidationStatus]
    Unknown: ClassVar[SemanticValidationStatus]
    Blocked: ClassVar[SemanticValidationStatus]
    def __int__(self) -> int: ...
    def __eq__(self, other: object) -> bool: ...
    def __ne__(self, other: object) -> bool: ...
    __hash__: ClassVar[None]  # type: ignore[assignment]

@final
class SemanticPack:
    """A semantic pack read from JSON: the governed concepts and aliases of a domain."""
    @staticmethod
    def from_json(json: str) -> SemanticPack:
        """Read a pack from JSON; raises ValueError if it is not a pack."""
    def to_json(self) -> str:
        """Return the pack as JSON, without keys the pack format does not define."""
    def pack_id(self) -> str:
        """Return the pack's id."""
    def schema_version(self) -> str:
        """Return the pack format version the pack declares."""
    def meaning_version(self) -> str:
        """Return the version of the pack's meaning."""
    def meaning_fingerprint(self) -> str:
        """Return the hash of the concepts' meaning that the pack declares."""
    def approval_state(self) -> ApprovalState:
        """Return the pack's approval state."""
    def signature_state(self) -> SignatureState:
        """Return the signature state the pack declares, not verified."""
    def concept_count(self) -> int:
        """Return the number of concepts."""
    def alias_count(self) -> int:
        """Return the number of aliases."""
    def pack_content_hash(self) -> str:
        """Return the pack's content hash, as compute_pack_hash gives it."""

@final
class SemanticValidationResult:
    """A validation result read from JSON, as validate_graph_with_pack writes it."""
    @staticmethod
    def from_json(json: str) -> SemanticValidationResult:
        """Read a validation result from JSON; raises ValueError if it is not one."""
    def status(self) -> SemanticValidationStatus:
        """Return the result's status."""
    def diagnostics_json(self) -> str:
        """Return the result's diagnostics as a JSON array."""
    def unsigned_fixture_bypass_used(self) -> bool:
        """Return the result's flag, which copies the option allow_unsigned_test_fixtures."""
    def first_approved_version_bypass_used(self) -> bool:
        """Return whether a first approved version was let pass (always False from validation)."""

# Pack functions take and return JSON text; failures are ValueError.

def build_semantic_pack(input_json: str) -> tuple[str, list[str]]:
    """Build a pack from input JSON: (pack_json, diagnostics); pack_json is "" if refused."""
def validate_semantic_pack(pack_json: str) -> list[str]:
    """Check a pack's structure and return its findings as diagnostic JSON texts."""
def validate_graph_with_pack(pack_json: str, source: str, options_json: str) -> str:
    """Validate a pack under the options; return a result JSON (`source` is only hashed)."""
def sign_pack(pack_json: str, private_key_pem: str) -> str:
    """Sign a pack with an Ed25519 key (PKCS#8 PEM); raises ValueError for a bad pack or key."""
def verify_pack_signature(pack_json: str, public_key_pem: str) -> bool:
    """Return True if the signature verifies with the public key (SubjectPublicKeyInfo PEM)."""
def diff_packs(old_json: str, new_json: str) -> str:
    """Compare two versions of a pack and return their concepts' changes, classified, as JSON."""
def compute_pack_hash(pack_json: str) -> str:
    """Return a pack's content hash ("sha256:..."); signature and timestamp are not covered."""
def normalize_lookup_key(text: str) -> str:
    """Return the key packs compare names by: NFC, whitespace collapsed, lower-cased."""
def resolve_concept(raw_text: str, pack_json: str, options_json: str) -> str:
    """Return as JSON which concept of the pack a text names, or why none does (options unused)."""
