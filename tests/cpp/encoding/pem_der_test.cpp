#include <gtest/gtest.h>

#include "encoding/der.h"
#include "encoding/pem.h"

namespace vok::encoding {
namespace {

constexpr const char* kPublicKey = "-----BEGIN PUBLIC KEY-----\n"
                                   "MCowBQYDK2VwAyEA11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=\n"
                                   "-----END PUBLIC KEY-----\n";

TEST(Pem, AcceptsTheStrictFormWithSurroundingSpaceAndCrLf) {
    for (std::string text : {std::string(kPublicKey), "\n  " + std::string(kPublicKey) + "\n\n"}) {
        auto der = pem_decode(text, "PUBLIC KEY");
        ASSERT_TRUE(der) << der.error();
        EXPECT_EQ(der->size(), 44u);
    }
    std::string crlf = "-----BEGIN PUBLIC KEY-----\r\n"
                       "MCowBQYDK2VwAyEA11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=\r\n"
                       "-----END PUBLIC KEY-----\r\n";
    EXPECT_TRUE(pem_decode(crlf, "PUBLIC KEY"));
    std::string split = "-----BEGIN PUBLIC KEY-----\nMCowBQYDK2VwAyEA11qYAYKxCrfVS/7Ty\n"
                        "WQHOg7hcvPapiMlrwIaaPcHURo=\n-----END PUBLIC KEY-----";
    EXPECT_TRUE(pem_decode(split, "PUBLIC KEY"));
}

TEST(Pem, NamesTheFault) {
    const std::pair<std::string, std::string> cases[] = {
        {kPublicKey, "unexpected PEM type label: expecting \"PRIVATE KEY\""},
        {"not pem", "PEM pre-encapsulation boundary not found"},
        {"", "PEM pre-encapsulation boundary not found"},
        {"-----BEGIN PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\n\nAAAA\n-----END PRIVATE KEY-----",
         "PEM headers disallowed by RFC7468"},
        {"-----BEGIN PRIVATE KEY-----\nAAAA\n", "PEM post-encapsulation boundary not found"},
        {"-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PUBLIC KEY-----", "PEM boundaries mismatch"},
        {"-----BEGIN PRIVATE KEY-----\nAAA=A\n-----END PRIVATE KEY-----",
         "PEM Base64 encoding invalid"},
        {"-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\nmore",
         "PEM data follows the end boundary"},
        {"-----BEGIN PRIVATE  KEY-----\nAAAA\n-----END PRIVATE  KEY-----",
         "PEM type label invalid"},
    };
    for (const auto& [text, message] : cases) {
        auto der = pem_decode(text, "PRIVATE KEY");
        ASSERT_FALSE(der) << text;
        EXPECT_EQ(der.error(), message) << text;
    }
}

TEST(Der, ReadsElementsAndRefusesMalformedLengths) {
    const std::vector<uint8_t> ok = {0x30, 0x03, 0x02, 0x01, 0x01};
    DerReader reader(ok);
    auto sequence = reader.read(der_tag::kSequence);
    ASSERT_TRUE(sequence);
    EXPECT_TRUE(reader.finish());
    DerReader inner = DerReader::inside(*sequence);
    auto integer = inner.read(der_tag::kInteger);
    ASSERT_TRUE(integer);
    EXPECT_EQ(integer->offset, 2u);
    EXPECT_EQ(der_small_unsigned(*integer).value(), 1u);

    const std::vector<std::vector<uint8_t>> bad = {
        {0x30, 0x80, 0x00, 0x00},                   // indefinite length
        {0x30, 0x81, 0x01, 0x00},                   // long form below 128
        {0x30, 0x82, 0x00, 0x81},                   // leading zero length byte
        {0x30, 0x84, 0xFF, 0xFF, 0xFF, 0xFF},       // huge length
        {0x30, 0x85, 0x01, 0x00, 0x00, 0x00, 0x00}, // more length bytes than supported
        {0x30},                                     // no length
        {0x3F, 0x01, 0x00},                         // multi-byte tag
        {},
    };
    for (const auto& input : bad) {
        DerReader r(input);
        EXPECT_FALSE(r.read_any());
    }
    DerReader wrong_tag(ok);
    auto refused = wrong_tag.read(der_tag::kOctetString);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "DER unexpected tag 0x30 (expected 0x04) at byte 0");
}

TEST(Der, IntegersAndObjectIdentifiers) {
    auto element = [](uint8_t tag, std::vector<uint8_t> content) {
        static std::vector<std::vector<uint8_t>> keep;
        keep.push_back(std::move(content));
        return DerElement{tag, keep.back(), 0};
    };
    EXPECT_FALSE(der_small_unsigned(element(2, {0x00, 0x01}))); // not minimal
    EXPECT_FALSE(der_small_unsigned(element(2, {0x80})));       // negative
    EXPECT_FALSE(der_small_unsigned(element(2, {})));
    EXPECT_EQ(der_small_unsigned(element(2, {0x00, 0x80})).value(), 128u);

    EXPECT_EQ(der_object_identifier_text(element(6, {0x2B, 0x65, 0x70})).value(), "1.3.101.112");
    EXPECT_EQ(
        der_object_identifier_text(element(6, {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01})).value(),
        "1.2.840.10045.2.1");
    EXPECT_EQ(der_object_identifier_text(element(6, {0x88, 0x37})).value(), "2.999");
    EXPECT_FALSE(der_object_identifier_text(element(6, {0x2B, 0x80, 0x01}))); // padded arc
    EXPECT_FALSE(der_object_identifier_text(element(6, {0x2B, 0x86})));       // truncated
    EXPECT_FALSE(der_object_identifier_text(element(6, {})));
}

} // namespace
} // namespace vok::encoding
