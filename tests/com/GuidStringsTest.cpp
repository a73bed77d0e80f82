/*
 * Checks the conversion between a GUID and its braced text in both directions. The tests share one
 * sample value and its text and keep no other state. One fixes the written form and buffer size,
 * one the spellings that parse, and one the results for null arguments.
 */
#include "platform/com.h"

#include <cwchar>
#include <gtest/gtest.h>

namespace {

// Leading zeros in every group and hex letters in every position that has them.
const GUID kSample = {0x0A2673B0, 0x053E, 0xC027, {0x0E, 0xCC, 0x83, 0x94, 0x05, 0x46, 0x89, 0xF0}};
const wchar_t kSampleText[] = L"{0A2673B0-053E-C027-0ECC-8394054689F0}";

TEST(GuidStrings, StringFromGuid2WritesTheBracedUpperCaseForm) {
    wchar_t text[40];
    // The text has 32 hex digits, 4 hyphens and 2 braces, 38 characters in all, and the returned
    // 39 also counts the terminating null.
    ASSERT_EQ(StringFromGUID2(kSample, text, 39), 39);
    EXPECT_STREQ(text, kSampleText);
    EXPECT_EQ(StringFromGUID2(kSample, text, 38), 0) << "no room for the terminating null";
}

TEST(GuidStrings, ClsidFromStringReadsOnlyTheExactBracedForm) {
    struct Case {
        const wchar_t* text;
        HRESULT result;
    };
    const Case cases[] = {
        {kSampleText, S_OK},
        {L"{0a2673b0-053e-c027-0ecc-8394054689f0}", S_OK},
        {L"0A2673B0-053E-C027-0ECC-8394054689F0", CO_E_CLASSSTRING},
        {L"{0A2673B0-053E-C027-0ECC-8394054689F}", CO_E_CLASSSTRING},
        {L"{0A2673B0-053E-C027-0ECC-8394054689FG}", CO_E_CLASSSTRING},
        {L"{0A2673B0+053E-C027-0ECC-8394054689F0}", CO_E_CLASSSTRING},
        {L"{0A2673B0-053E-C027-0ECC-8394054689F0", CO_E_CLASSSTRING},
        {L"{0A2673B0-053E-C027-0ECC-8394054689F0}x", CO_E_CLASSSTRING},
        {L"{ A2673B0-053E-C027-0ECC-8394054689F0}", CO_E_CLASSSTRING},
        {L"", CO_E_CLASSSTRING},
    };
    for (const Case& c : cases) {
        CLSID parsed{};
        EXPECT_EQ(CLSIDFromString(c.text, &parsed), c.result) << c.text;
        if (c.result == S_OK) {
            EXPECT_TRUE(IsEqualGUID(parsed, kSample)) << c.text;
        }
    }
}

TEST(GuidStrings, ClsidFromStringNullArguments) {
    // Starting from a non-zero value shows that a null text makes the call write CLSID_NULL rather
    // than leave the output as it was.
    CLSID parsed = kSample;
    EXPECT_EQ(CLSIDFromString(nullptr, &parsed), S_OK);
    EXPECT_TRUE(IsEqualGUID(parsed, CLSID_NULL));
    EXPECT_EQ(CLSIDFromString(kSampleText, nullptr), E_INVALIDARG);
}

} // namespace
