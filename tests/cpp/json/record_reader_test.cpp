// The common field rows: each reads its kind of value into the caller's variable, and refuses a
// wrong one with the message every record reader gives for that kind.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "json/record_reader.h"
#include "json/text_deserializer.h"
#include "json/writer.h"

namespace vok::json {
namespace {

// The names in kShades line up with the enumerators by position: the document's "Dark" is expected
// to read as Shade::Dark, and the message for an unknown name lists them in this order.
enum class Shade : uint8_t { Light, Dark };
constexpr std::array<std::string_view, 2> kShades = {"Light", "Dark"};

struct Inner {
    std::string id;
};

// The reader handed to record_field, optional_record_field and list_field for each nested record.
// It fills a local Inner through its one-row table and returns it, or passes on read_struct's
// error through VOK_TRY.
Result<Inner, Error> read_inner(Deserializer& de) {
    Inner inner;
    Field fields[] = {string_field("id", inner.id)};
    // "struct Inner" is the name that length errors quote, as in "expected struct Inner with 1
    // element" below.
    VOK_TRY(read_struct(de, "struct Inner", fields));
    return inner;
}

// One member per kind of field row. tags starts as {"default"} so a document without a tags key
// can be seen to leave the preset value in place.
struct Row {
    std::string name;
    std::optional<std::string> note;
    bool flag = false;
    std::vector<std::string> tags{"default"};
    Value extra;
    std::optional<double> weight;
    Shade shade = Shade::Light;
    Inner inner;
    std::optional<Inner> spare;
    std::vector<Inner> items;
};

Result<Row, Error> read_row(Deserializer& de) {
    Row row;
    // Each row binds a key to the member it fills. Only tags is wrapped in defaulted; name, flag,
    // extra, shade, inner and items are the members with() always writes.
    Field fields[] = {
        string_field("name", row.name),
        optional_string_field("note", row.note),
        bool_field("flag", row.flag),
        defaulted(string_list_field("tags", row.tags)),
        value_field("extra", row.extra),
        optional_f64_field("weight", row.weight),
        enum_field("shade", row.shade, kShades),
        record_field("inner", row.inner, &read_inner),
        optional_record_field("spare", row.spare, &read_inner),
        list_field("items", row.items, &read_inner),
    };
    VOK_TRY(read_struct(de, "struct Row", fields));
    return row;
}

// A row with every required member, `members` (each followed by a comma) read first.
std::string with(std::string_view members) {
    // Each prefix must end in a comma, because the fixed text opens directly with "name". For
    // example, with(R"("note":"why",)") gives {"note":"why","name":"n",...}, and with("") gives
    // {"name":"n",...}.
    return "{" + std::string(members) +
           R"("name":"n","flag":true,"extra":[1,{"a":null}],"shade":"Dark",)"
           R"("inner":{"id":"i"},"items":[{"id":"x"},{"id":"y"}]})";
}

TEST(RecordRows, ReadEachKindIntoTheCallersVariable) {
    // No optional key is present, so note, weight and spare stay empty and tags keeps its preset
    // value.
    auto row = read_document(with(""), &read_row);
    ASSERT_TRUE(row.ok()) << row.error().to_string();
    EXPECT_EQ(row->name, "n");
    EXPECT_FALSE(row->note.has_value());
    EXPECT_TRUE(row->flag);
    EXPECT_EQ(row->tags, std::vector<std::string>{"default"});
    EXPECT_EQ(to_compact_string(row->extra), R"([1,{"a":null}])");
    EXPECT_FALSE(row->weight.has_value());
    EXPECT_EQ(row->shade, Shade::Dark);
    EXPECT_EQ(row->inner.id, "i");
    EXPECT_FALSE(row->spare.has_value());
    ASSERT_EQ(row->items.size(), 2u);
    EXPECT_EQ(row->items[1].id, "y");

    // Every optional key is present, so each optional member and the defaulted list take the
    // document's values.
    row = read_document(with(R"("note":"why","tags":["a","b"],"weight":3,"spare":{"id":"s"},)"),
                        &read_row);
    ASSERT_TRUE(row.ok()) << row.error().to_string();
    EXPECT_EQ(row->note, "why");
    EXPECT_EQ(row->tags, (std::vector<std::string>{"a", "b"}));
    // An integer weight is taken as a float.
    EXPECT_EQ(row->weight, 3.0);
    EXPECT_EQ(row->spare->id, "s");

    // An explicit null on an optional row reads the same as leaving the key out.
    row = read_document(with(R"("note":null,"weight":null,"spare":null,)"), &read_row);
    ASSERT_TRUE(row.ok()) << row.error().to_string();
    EXPECT_FALSE(row->note.has_value() || row->weight.has_value() || row->spare.has_value());
}

TEST(RecordRows, EachKeyIsReadWholeWhateverTheKeysBeforeIt) {
    // Keys are read one after another into one room: a long unknown key, then escaped spellings
    // of short ones, must each match as written.
    auto row = read_document(
        with(R"("a_member_this_record_does_not_have":0,"n\u006fte":"e","\u0074ags":["t"],)"),
        &read_row);
    ASSERT_TRUE(row.ok()) << row.error().to_string();
    EXPECT_EQ(row->note, "e");
    EXPECT_EQ(row->tags, std::vector<std::string>{"t"});

    row = read_document(with(R"("n\u0061me":"first",)"), &read_row);
    ASSERT_FALSE(row.ok());
    const std::string message = row.error().to_string();
    // Messages go on with a position starting at " at line". The text is cut there, so the check
    // does not depend on where the error falls.
    EXPECT_EQ(message.substr(0, message.find(" at line")), "duplicate field `name`");
}

// Each parameter is a pair: the members read before the fixed ones, and the expected message with
// its position cut off.
class RecordRowErrors : public ::testing::TestWithParam<std::pair<std::string, std::string>> {};

TEST_P(RecordRowErrors, WrongValueGivesTheKindsMessage) {
    auto row = read_document(with(GetParam().first), &read_row);
    ASSERT_FALSE(row.ok());
    std::string message = row.error().to_string();
    EXPECT_EQ(message.substr(0, message.find(" at line")), GetParam().second);
}

// tags:null is refused even though tags is defaulted, because defaulted covers only a missing key.
// spare given as an array is checked for length against Inner's single field.
INSTANTIATE_TEST_SUITE_P(
    Messages, RecordRowErrors,
    ::testing::Values(
        std::pair{R"("note":5,)", "invalid type: integer `5`, expected a string"},
        std::pair{R"("tags":"a",)", "invalid type: string \"a\", expected a sequence"},
        std::pair{R"("tags":null,)", "invalid type: null, expected a sequence"},
        std::pair{R"("tags":[1],)", "invalid type: integer `1`, expected a string"},
        std::pair{R"("weight":"1",)", "invalid type: string \"1\", expected f64"},
        std::pair{R"("spare":{},)", "missing field `id`"},
        std::pair{R"("spare":[],)", "invalid length 0, expected struct Inner with 1 element"},
        std::pair{R"("flag":1,)", "invalid type: integer `1`, expected a boolean"},
        std::pair{R"("shade":"Dim",)", "unknown variant `Dim`, expected `Light` or `Dark`"}));

} // namespace
} // namespace vok::json
