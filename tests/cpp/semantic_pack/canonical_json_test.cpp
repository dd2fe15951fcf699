// Canonical JSON, the canonical order of a pack and the pack content hash.
#include <gtest/gtest.h>

#include "common/cancellation.h"
#include "pack_test_util.h"
#include "semantic_pack/canonical_json.h"
#include "json/text_deserializer.h"
#include "json/writer.h"

namespace vok::semantic_pack {
namespace {

// A fresh read of the golden input on each call. A later check compares a hashed pack against a
// new full_pack to show that hashing changed nothing.
SemanticPack full_pack() {
    return testing::read_pack(testing::slurp(testing::golden_dir() / "full.input.json"));
}

// The content hash the long way: the hashed copy's document text read as a generic value, then
// the hash of its canonical text.
std::string hash_through_generic_value(const SemanticPack& pack) {
    // The hashed form is made on a copy so the caller's pack is left as it was.
    SemanticPack copy = pack;
    make_hashed_form(copy);
    // Reading the text back as a generic value puts its keys in byte order. This gives a reference
    // to compare against the pack's streamed hash.
    auto value = json::parse(copy.serialize());
    EXPECT_TRUE(value.ok());
    return canonical_json_hash(*value);
}

TEST(CanonicalJson, KeysInByteOrderAndTheSameHashWhateverTheInputOrder) {
    // a and b hold the same content but differ in key order, whitespace and the escape spelling \/
    // for /. c differs from a only in the order of the array [2,1].
    auto a = json::parse(R"({"é":1,"ab":2,"a":3,"B":{"y":[2,1],"x":"\u0001/"}})");
    auto b =
        json::parse(" { \"B\" : {\"x\":\"\\u0001\\/\", \"y\":[2,1]}, \"a\":3,\"ab\":2,\"é\":1}");
    auto c = json::parse(R"({"é":1,"ab":2,"a":3,"B":{"y":[1,2],"x":"\u0001/"}})");
    ASSERT_TRUE(a.ok() && b.ok() && c.ok());
    // A generic value keeps its keys in byte order, so its compact text is the canonical one.
    EXPECT_EQ(json::to_compact_string(*a),
              "{\"B\":{\"x\":\"\\u0001/\",\"y\":[2,1]},\"a\":3,\"ab\":2,\"é\":1}");
    EXPECT_EQ(canonical_json_hash(*a), canonical_json_hash(*b));
    // Array order counts toward the hash, unlike key order.
    EXPECT_NE(canonical_json_hash(*a), canonical_json_hash(*c));
}

TEST(CanonicalJson, HashTextForm) {
    EXPECT_EQ(crypto::sha256_hex("{}"),
              "sha256:44136fa355b3678a1146ad16f7e8649e94fb4fc21fe77e8310c060f61caaff8a");
    const std::string h = canonical_json_hash(json::Value(json::Object{}));
    // 71 is the 7 characters of "sha256:" plus 64 hex digits for the 32-byte digest.
    EXPECT_EQ(h.size(), 71u);
    EXPECT_TRUE(h.starts_with("sha256:"));
    // The digits are lowercase, so the same digest always yields the same text.
    EXPECT_EQ(h.find_first_of("ABCDEF"), std::string::npos);
}

TEST(CanonicalOrder, CollectionsAndListsAreSortedStably) {
    SemanticPack pack = full_pack();
    sort_pack_collections(pack);
    std::vector<std::string> ids;
    for (const auto& c : pack.concepts)
        ids.push_back(c.id);
    // Byte order puts "B" (0x42) before "a" (0x61) and "b". In examples, "é" starts with the UTF-8
    // byte 0xC3, so it sorts last.
    EXPECT_EQ(ids, (std::vector<std::string>{"B", "a", "b"}));
    EXPECT_EQ(pack.concepts[2].examples, (std::vector<std::string>{"B", "a", "z", "é"}));
    EXPECT_EQ(pack.concepts[2].source_refs[0].start_byte, 9u);
    EXPECT_EQ(pack.aliases[0].status, AliasStatus::Approved);
    EXPECT_EQ(pack.aliases[1].status, AliasStatus::Blocked);
    EXPECT_EQ(pack.relations[0].id, "r1");
    EXPECT_EQ(pack.units[0].id, "eur");
    EXPECT_EQ(pack.mapping_rules[0].id, "mr0");
    // replaces_pack_ids keeps its order.
    EXPECT_EQ(pack.compatibility.replaces_pack_ids[0], "old-b");

    // A second sort changes nothing, so sorting is idempotent.
    SemanticPack twice = pack;
    sort_pack_collections(twice);
    EXPECT_EQ(twice, pack);
}

TEST(CanonicalOrder, SpansWithEqualKeysKeepTheirOrder) {
    SemanticPack pack = full_pack();
    // first and second have equal sort keys. shorter differs only in its third value, 9 against
    // 10, so it comes first, while first and second keep their input order.
    SourceRef first{"u", 5, 10, 1, 1, 1, 1};
    SourceRef second{"u", 5, 10, 2, 2, 2, 2};
    SourceRef shorter{"u", 5, 9, 3, 3, 3, 3};
    pack.dimensions[0].source_refs = {first, second, shorter};
    sort_pack_collections(pack);
    EXPECT_EQ(pack.dimensions[0].source_refs, (std::vector<SourceRef>{shorter, first, second}));
}

TEST(ContentHash, StreamedTextEqualsTheGenericValueForm) {
    SemanticPack pack = full_pack();
    EXPECT_EQ(pack.content_hash(), hash_through_generic_value(pack));
    SemanticPack minimal =
        testing::read_pack(testing::slurp(testing::golden_dir() / "minimal.input.json"));
    EXPECT_EQ(minimal.content_hash(), hash_through_generic_value(minimal));
}

// Reordering concepts and examples and changing the stamp and signature members leave the hash as
// it was. Changing the pack id, the approval state or the order of replaces_pack_ids each changes
// it.
TEST(ContentHash, LeavesOutStampAndSignatureButCoversIdentityAndApproval) {
    const SemanticPack pack = full_pack();
    const std::string hash = pack.content_hash();

    SemanticPack restamped = pack;
    restamped.created_at = "2030-01-01T00:00:00+00:00";
    restamped.review_manifest_hash = "sha256:ff";
    restamped.trust.signed_by = "someone else";
    restamped.trust.signature_alg.reset();
    restamped.trust.signature = "AAAA==";
    restamped.trust.signature_state = SignatureState::InvalidSignature;
    std::reverse(restamped.concepts.begin(), restamped.concepts.end());
    std::reverse(restamped.concepts[0].examples.begin(), restamped.concepts[0].examples.end());
    EXPECT_EQ(restamped.content_hash(), hash);

    SemanticPack renamed = pack;
    renamed.pack_id += "x";
    EXPECT_NE(renamed.content_hash(), hash);
    SemanticPack rejected = pack;
    rejected.trust.approval_state = ApprovalState::Rejected;
    EXPECT_NE(rejected.content_hash(), hash);
    SemanticPack replaced = pack;
    std::reverse(replaced.compatibility.replaces_pack_ids.begin(),
                 replaced.compatibility.replaces_pack_ids.end());
    EXPECT_NE(replaced.content_hash(), hash);

    // Hashing changes nothing, and a sorted pack hashes as before.
    EXPECT_EQ(pack, full_pack());
    SemanticPack sorted = pack;
    sort_pack_collections(sorted);
    EXPECT_EQ(sorted.content_hash(), hash);
}

TEST(ContentHash, AListLargerThanTheStreamingBufferHashesAsTheValueForm) {
    SemanticPack pack = full_pack();
    ConceptDef model = pack.concepts[0];
    // 7919 shares no factor with 3000, so i*7919 % 3000 runs through every id c0 to c2999 exactly
    // once, out of order (for example, i=1 gives c1919). Sorting has to move them.
    for (int i = 0; i < 3000; ++i) {
        model.id = "c" + std::to_string(i * 7919 % 3000);
        pack.concepts.push_back(model);
    }
    EXPECT_EQ(pack.content_hash(), hash_through_generic_value(pack));
}

// Counts down on each consultation and asks for a stop once the count reaches zero.
bool stop_at_zero(void* context) {
    return --*static_cast<int*>(context) <= 0;
}

TEST(ContentHash, TheCopyItHashesIsMadeInStepsThatAStopEnds) {
    SemanticPack pack = full_pack();
    pack.compatibility.replaces_pack_ids.push_back("earlier");
    ConceptDef model = pack.concepts[0];
    for (int i = 0; i < 3000; ++i) {
        model.id = "c" + std::to_string(i);
        pack.concepts.push_back(model);
    }
    // With no cancellation scope in place, the stepwise copy equals the pack.
    EXPECT_EQ(copy_in_steps(pack), pack);
    // A poll per concept: the check is consulted at least twice within 3,000 of them.
    int consultations_left = 2;
    CancellationScope scope(stop_at_zero, &consultations_left);
    EXPECT_THROW(copy_in_steps(pack), OperationCancelled);
    // The count reaching 0 shows the check was consulted exactly twice, the second time stopping
    // the copy.
    EXPECT_EQ(consultations_left, 0);
}

// A pack hashed where it stands, as signing hashes it: the hash of its copy, whether its
// collections are in canonical order or not, and the pack as it was afterwards, a stop included.
TEST(ContentHash, InPlaceEqualsTheCopysAndLeavesThePackAsItWas) {
    SemanticPack stamped = full_pack();
    stamped.created_at = "2030-01-01T00:00:00+00:00";
    stamped.review_manifest_hash = "sha256:ff";
    stamped.trust.signed_by = "signer";
    stamped.trust.signature = "AAAA==";
    stamped.trust.signature_state = SignatureState::Signed;
    SemanticPack sorted = stamped;
    sort_pack_collections(sorted);
    SemanticPack unsorted = sorted;
    std::reverse(unsorted.concepts.begin(), unsorted.concepts.end());
    // Guards that reversing really reorders the concepts; otherwise both loop passes would test
    // the same sorted pack.
    ASSERT_NE(unsorted, sorted);
    for (SemanticPack* pack : {&sorted, &unsorted}) {
        const SemanticPack before = *pack;
        // Compared against the hash of an untouched copy, which shows that hashing in place gives
        // the same result.
        EXPECT_EQ(content_hash_in_place(*pack), before.content_hash());
        EXPECT_EQ(*pack, before);
    }
    ConceptDef model = sorted.concepts.back();
    for (int i = 0; i < 3000; ++i) {
        model.id = "z" + std::to_string(10000 + i);
        sorted.concepts.push_back(model);
    }
    const SemanticPack before = sorted;
    int consultations_left = 2;
    {
        CancellationScope scope(stop_at_zero, &consultations_left);
        // The stop comes partway through a pack of more than 3,000 concepts. The next check
        // requires the pack to be exactly as it was before the stop.
        EXPECT_THROW(content_hash_in_place(sorted), OperationCancelled);
    }
    EXPECT_EQ(sorted, before);
}

TEST(ConceptStatusJson, IsTheNameAsAString) {
    // ExternalOnly is written as its snake_case name, "external_only".
    EXPECT_EQ(as_json(ConceptStatus::ExternalOnly), json::Value("external_only"));
}

} // namespace
} // namespace vok::semantic_pack
