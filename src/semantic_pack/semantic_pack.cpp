// The semantic-pack document; the definitions behind semantic_pack.h.
#include "semantic_pack/semantic_pack.h"

namespace vok::semantic_pack {

namespace {

// Each entry pairs a field with its JSON key. Both serialize() and the record's JSON reading and
// writing go through the layout built from this table, so a key renamed here is renamed for every
// path.
constexpr Member<SemanticPack> kMembers[] = {
    member<&SemanticPack::schema_version>("schema_version"),
    member<&SemanticPack::pack_id>("pack_id"),
    member<&SemanticPack::org_id>("org_id"),
    member<&SemanticPack::domain_id>("domain_id"),
    member<&SemanticPack::pack_version>("pack_version"),
    member<&SemanticPack::meaning_version>("meaning_version"),
    member<&SemanticPack::meaning_fingerprint>("meaning_fingerprint"),
    member<&SemanticPack::source_graph_hash>("source_graph_hash"),
    member<&SemanticPack::build_config_hash>("build_config_hash"),
    member<&SemanticPack::review_manifest_hash>("review_manifest_hash"),
    member<&SemanticPack::created_at>("created_at"),
    member<&SemanticPack::generator>("generator"),
    member<&SemanticPack::trust>("trust"),
    member<&SemanticPack::concepts>("concepts"),
    member<&SemanticPack::relations>("relations"),
    member<&SemanticPack::metrics>("metrics"),
    member<&SemanticPack::dimensions>("dimensions"),
    member<&SemanticPack::units>("units"),
    member<&SemanticPack::aliases>("aliases"),
    member<&SemanticPack::mapping_rules>("mapping_rules"),
    member<&SemanticPack::compatibility>("compatibility"),
};
// The layout is built at compile time from the member table; the type name is the label this
// layout is given.
constexpr auto kLayout = record_layout("struct SemanticPack", kMembers);

} // namespace

// Ties SemanticPack's JSON reading and writing to kLayout, the same layout serialize() uses.
VOK_RECORD_JSON(SemanticPack, kLayout)

std::string SemanticPack::serialize() const {
    std::string out;
    // Document key order, unlike the canonical order hashed_form_digest writes in. Nothing is
    // hashed here: this is the stored form, which sign_pack_document returns after signing.
    RecordWriter w(out, RecordWriter::KeyOrder::Document);
    write_record(w, *this, kLayout);
    return out;
}

Result<SemanticPack, json::Error> parse_semantic_pack(std::string_view text) {
    // A text that is not a readable pack gives the json::Error; sign_pack_document turns it into
    // SigningError::InvalidPack.
    return read_text<SemanticPack>(text);
}

} // namespace vok::semantic_pack
