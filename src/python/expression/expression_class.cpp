// Wrappers of Expression; see expression_class.h.
//
// Every constructor converts all of its arguments, in parameter order, before it checks their
// contents (a decimal, a timestamp), so a wrong Python type is reported before a bad text. Nothing
// is made until every check has passed.
#include "python/expression/expression_class.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "decimal/decimal.h"
#include "expression/expression_text.h"
#include "python/binding/binding.h"
#include "python/core_errors.h"
#include "python/enumerations.h"
#include "python/expression/normalized_expression_class.h"
#include "python/expression/value_equality.h"
#include "python/expression/window_spec_class.h"
#include "python/values/json_conversion.h"
#include "time/rfc3339.h"

namespace vok::python {

namespace {

// ---- Static constructors ----

constexpr Signature kLiteral{"Expression.literal", {{"value"}}};
// Each Signature gives the name that errors show and the parameters in order. The index each
// wrapper passes to Args follows that order, so reordering an entry here changes which argument a
// wrapper reads.
constexpr Signature kVariable{"Expression.variable", {{"name"}}};
constexpr Signature kQuantity{"Expression.quantity", {{"value"}, {"unit"}}};
constexpr Signature kTime{"Expression.time", {{"timestamp"}}};
constexpr Signature kInterval{"Expression.interval", {{"start"}, {"end"}}};
constexpr Signature kBinary{"Expression.binary", {{"op"}, {"left"}, {"right"}}};
constexpr Signature kUnary{"Expression.unary", {{"op"}, {"operand"}}};
constexpr Signature kCast{"Expression.cast", {{"operand"}, {"target_type"}}};
// The bound variable's name is the second parameter and is read as text (owned_text(1)). Only
// collection and condition are read as Expressions.
constexpr Signature kQuantifier{"Expression.quantifier",
                                {{"q"}, {"variable"}, {"collection"}, {"condition"}}};
constexpr Signature kMemberAccess{"Expression.member_access", {{"object"}, {"member"}}};
// field and filter have "None" as a second entry, and their wrappers read them through the
// optional readers (optional_owned_text, optional_object<Expression>).
constexpr Signature kAggregation{
    "Expression.aggregation",
    {{"function"}, {"collection"}, {"field", "None"}, {"filter", "None"}}};
// Only window and target_unit are read through optional readers. The other five arguments are
// required by the readers that the wrapper uses.
constexpr Signature kAggregationComprehension{"Expression.aggregation_comprehension",
                                              {{"function"},
                                               {"variable"},
                                               {"collection"},
                                               {"predicate"},
                                               {"projection"},
                                               {"window", "None"},
                                               {"target_unit", "None"}}};
// The parameter order (key before condition before filter) is not the order in which expr::GroupBy
// stores them; group_by does that reordering.
constexpr Signature kGroupBy{
    "Expression.group_by",
    {{"variable"}, {"collection"}, {"key"}, {"condition"}, {"filter", "None"}}};

// Dictionary keys that are not text and values that have no JSON form are refused by the
// conversion itself, without an argument name.
PyResult<Expression> literal(Args& args) {
    // Uses the literal rules of json_conversion.cpp: flags, numbers found through __index__ or
    // __float__, texts, lists, tuples and dicts. Any other value is refused with its repr.
    VOK_ASSIGN(json::Value value, literal_from_python(args.raw(0)));
    return Expression::literal(std::move(value));
}

PyResult<Expression> variable(Args& args) {
    VOK_ASSIGN(std::string name, args.owned_text(0));
    return Expression::variable(std::move(name));
}

PyResult<Expression> quantity(Args& args) {
    // value stays a view borrowed from the argument. Only the parsed Decimal is kept, so the text
    // is never copied. unit is copied because the literal stores it.
    VOK_ASSIGN(std::string_view value, args.text(0));
    VOK_ASSIGN(std::string unit, args.owned_text(1));
    // For a value of "100" and a unit of "USD", the literal holds the parsed decimal 100 and the
    // text "USD". A text that fails to parse becomes the call's error, with the kInvalidDecimal
    // prefix.
    VOK_ASSIGN(Decimal parsed,
               core_result(Decimal::parse(value), messages::prefix::kInvalidDecimal));
    return Expression(expr::QuantityLiteral{parsed, std::move(unit)});
}

// The literal keeps the text as written; the parsed instant only proves that it is one.
PyResult<Expression> time(Args& args) {
    VOK_ASSIGN(std::string timestamp, args.owned_text(0));
    // The parsed instant is thrown away by VOK_TRY. Only success matters here.
    VOK_TRY(core_result(parse_rfc3339(timestamp), messages::prefix::kInvalidTimestamp));
    return Expression(expr::TimeLiteral{std::move(timestamp)});
}

// Instants are compared, not texts, so offsets are taken into account; equal ends are allowed.
PyResult<Expression> interval(Args& args) {
    VOK_ASSIGN(std::string start, args.owned_text(0));
    VOK_ASSIGN(std::string end, args.owned_text(1));
    // start is parsed before end, so when both are malformed the error is the start's, with its
    // own prefix.
    VOK_ASSIGN(UtcInstant start_instant,
               core_result(parse_rfc3339(start), messages::prefix::kInvalidStartTimestamp));
    VOK_ASSIGN(UtcInstant end_instant,
               core_result(parse_rfc3339(end), messages::prefix::kInvalidEndTimestamp));
    // Suppose start is 10:00+02:00 (08:00 UTC) and end is 09:00Z. As texts, the start sorts after
    // the end, but as instants it comes first, so the interval is accepted.
    if (start_instant > end_instant) {
        return Err(value_error(messages::kStartAfterEnd));
    }
    return Expression(expr::IntervalLiteral{std::move(start), std::move(end)});
}

PyResult<Expression> binary(Args& args) {
    // The operator is matched against enums::kBinaryOp before either operand is read.
    VOK_ASSIGN(BinaryOp op, args.member<BinaryOp>(0, enums::kBinaryOp));
    VOK_ASSIGN(Expression left, args.object<Expression>(1));
    VOK_ASSIGN(Expression right, args.object<Expression>(2));
    return Expression::binary(op, std::move(left), std::move(right));
}

PyResult<Expression> unary(Args& args) {
    VOK_ASSIGN(UnaryOp op, args.member<UnaryOp>(0, enums::kUnaryOp));
    VOK_ASSIGN(Expression operand, args.object<Expression>(1));
    return Expression::unary(op, std::move(operand));
}

PyResult<Expression> cast(Args& args) {
    VOK_ASSIGN(Expression operand, args.object<Expression>(0));
    // target_type is stored as given. Nothing here checks that it names a type.
    VOK_ASSIGN(std::string target_type, args.owned_text(1));
    return Expression(expr::Cast{Box(std::move(operand)), std::move(target_type)});
}

PyResult<Expression> quantifier(Args& args) {
    VOK_ASSIGN(Quantifier q, args.member<Quantifier>(0, enums::kQuantifier));
    VOK_ASSIGN(std::string name, args.owned_text(1));
    VOK_ASSIGN(Expression collection, args.object<Expression>(2));
    VOK_ASSIGN(Expression condition, args.object<Expression>(3));
    return Expression::quantifier(q, std::move(name), std::move(collection), std::move(condition));
}

PyResult<Expression> member_access(Args& args) {
    // The object is taken as text, not as an Expression, so a member can only be read from a named
    // object.
    VOK_ASSIGN(std::string object, args.owned_text(0));
    VOK_ASSIGN(std::string member, args.owned_text(1));
    return Expression(expr::MemberAccess{std::move(object), std::move(member)});
}

// An absent argument stays an empty optional. A given one is copied out of the borrowed view so
// that the node can own it.
PyResult<std::optional<std::string>> optional_owned_text(Args& args, std::size_t i) {
    VOK_ASSIGN(std::optional<std::string_view> text, args.optional_text(i));
    if (!text) return std::optional<std::string>();
    return std::optional<std::string>(std::string(*text));
}

// Wraps a present expression in a Box and leaves an absent one empty. group_by uses it for its
// optional filter.
OptBox boxed(std::optional<Expression> e) {
    if (!e) return std::nullopt;
    return Box(std::move(*e));
}

// Built through Expression::aggregation, unlike the comprehension and group-by wrappers, which
// build their nodes directly.
PyResult<Expression> aggregation(Args& args) {
    VOK_ASSIGN(AggregateFunction function,
               args.member<AggregateFunction>(0, enums::kAggregateFunction));
    VOK_ASSIGN(Expression collection, args.object<Expression>(1));
    VOK_ASSIGN(std::optional<std::string> field, optional_owned_text(args, 2));
    VOK_ASSIGN(std::optional<Expression> filter, args.optional_object<Expression>(3));
    return Expression::aggregation(function, std::move(collection), std::move(field),
                                   std::move(filter));
}

PyResult<Expression> aggregation_comprehension(Args& args) {
    VOK_ASSIGN(AggregateFunction function,
               args.member<AggregateFunction>(0, enums::kAggregateFunction));
    VOK_ASSIGN(std::string name, args.owned_text(1));
    VOK_ASSIGN(Expression collection, args.object<Expression>(2));
    VOK_ASSIGN(Expression predicate, args.object<Expression>(3));
    VOK_ASSIGN(Expression projection, args.object<Expression>(4));
    VOK_ASSIGN(std::optional<WindowSpec> window, args.optional_object<WindowSpec>(5));
    VOK_ASSIGN(std::optional<std::string> target_unit, optional_owned_text(args, 6));
    // The node stores the window right after the collection, ahead of the predicate and
    // projection, which is not the parameter order. Keep the two orders apart when changing
    // either.
    return Expression(expr::AggregationComprehension{
        function, std::move(name), Box(std::move(collection)), std::move(window),
        Box(std::move(predicate)), Box(std::move(projection)), std::move(target_unit)});
}

PyResult<Expression> group_by(Args& args) {
    VOK_ASSIGN(std::string name, args.owned_text(0));
    VOK_ASSIGN(Expression collection, args.object<Expression>(1));
    VOK_ASSIGN(Expression key, args.object<Expression>(2));
    VOK_ASSIGN(Expression condition, args.object<Expression>(3));
    VOK_ASSIGN(std::optional<Expression> filter, args.optional_object<Expression>(4));
    // The stored order is name, collection, filter, key, condition. A mistake in this order swaps
    // key and condition without any type error, because both are Boxes.
    return Expression(expr::GroupBy{std::move(name), Box(std::move(collection)),
                                    boxed(std::move(filter)), Box(std::move(key)),
                                    Box(std::move(condition))});
}

// ---- Methods and slots ----

constexpr Signature kNormalize{"Expression.normalize"};
constexpr Signature kIsEquivalent{"Expression.is_equivalent", {{"other"}}};

PyResult<NormalizedExpression> normalize(const Expression& self) {
    // Builds a new normalized form from self and leaves self unchanged.
    return NormalizedExpression(self);
}

PyResult<bool> is_equivalent(const Expression& self, Args& args) {
    VOK_ASSIGN(Expression other, args.object<Expression>(0));
    // Both sides are normalized afresh on every call and then compared with ==. Nothing is kept
    // between calls.
    return NormalizedExpression(self) == NormalizedExpression(other);
}

PyResult<std::string> expression_str(const Expression& self) {
    return expression_text(self);
}

PyResult<std::string> expression_repr(const Expression& self) {
    // For an expression whose text is T, repr gives Expression(T) and str gives T alone.
    return "Expression(" + expression_text(self) + ")";
}

// static_method rows take only their Args, while method rows also receive self. The strings are
// the docstrings that Python shows.
const MethodRow kMethods[] = {
    static_method<kLiteral, literal>("Create a literal expression from a JSON-compatible value."),
    static_method<kVariable, variable>("Create a variable expression."),
    static_method<kQuantity, quantity>("Create a quantity literal expression (e.g., \"100 USD\")."),
    static_method<kTime, time>("Create a time literal expression (ISO 8601 timestamp)."),
    static_method<kInterval, interval>("Create an interval literal expression."),
    static_method<kBinary, binary>("Create a binary expression (e.g., left AND right)."),
    static_method<kUnary, unary>("Create a unary expression (e.g., NOT x)."),
    static_method<kCast, cast>("Create a cast expression (e.g., x as \"Money\")."),
    static_method<kQuantifier, quantifier>(
        "Create a quantifier expression (ForAll, Exists, ExistsUnique)."),
    static_method<kMemberAccess, member_access>(
        "Create a member access expression (e.g., user.name)."),
    static_method<kAggregation, aggregation>(
        "Create an aggregation expression (e.g., COUNT(items))."),
    static_method<kAggregationComprehension, aggregation_comprehension>(
        "Create an aggregation comprehension expression."),
    static_method<kGroupBy, group_by>("Create a group-by expression."),
    method<kNormalize, normalize>("Normalize this expression to canonical form."),
    method<kIsEquivalent, is_equivalent>(
        "Check if this expression is semantically equivalent to another."),
};

} // namespace

// The == slot is value_equality<Expression>, which is a separate path from is_equivalent. The
// latter compares normalized forms.
const ClassSpec kExpressionClass{
    .name = "Expression",
    .doc = "A policy expression that can be normalized and compared for equivalence.",
    .layout = layout_of<Expression>(),
    .methods = kMethods,
    .slots = {.repr = unary_slot<expression_repr>,
              .str = unary_slot<expression_str>,
              .richcompare = &value_equality<Expression>}};

} // namespace vok::python
