/*
 * Exercises BSTR allocation and VariantClear through the platform's COM functions. The string
 * tests read both the stored length and the terminator behind it. The variant tests set vt and the
 * matching union member by hand, then check what VariantClear released and what it left in vt.
 */
#include "TestObject.h"

#include <cwchar>
#include <gtest/gtest.h>

namespace {

TEST(Bstr, KeepsLengthAndTerminator) {
    BSTR text = SysAllocString(L"FriendlyName");
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, L"FriendlyName");
    EXPECT_EQ(SysStringLen(text), 12u);
    EXPECT_EQ(SysStringByteLen(text), 12u * sizeof(OLECHAR));
    SysFreeString(text);

    // A BSTR may hold nulls; its length is the stored one, not the C-string length.
    BSTR counted = SysAllocStringLen(L"a\0bcdef", 3);
    ASSERT_NE(counted, nullptr);
    EXPECT_EQ(SysStringLen(counted), 3u);
    EXPECT_EQ(counted[2], L'b');
    EXPECT_EQ(counted[3], L'\0');
    SysFreeString(counted);

    // With no source the characters have no defined contents, so only the length and the
    // terminator are checked.
    BSTR uninitialised = SysAllocStringLen(nullptr, 5);
    ASSERT_NE(uninitialised, nullptr);
    EXPECT_EQ(SysStringLen(uninitialised), 5u);
    EXPECT_EQ(uninitialised[5], L'\0');
    SysFreeString(uninitialised);

    BSTR empty = SysAllocString(L"");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(SysStringLen(empty), 0u);
    SysFreeString(empty);
}

TEST(Bstr, NullIsTheEmptyString) {
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);
}

TEST(Variant, ClearFreesWhatTheVariantOwns) {
    VARIANT value;
    VariantInit(&value);
    EXPECT_EQ(value.vt, VT_EMPTY);

    value.vt = VT_BSTR;
    value.bstrVal = SysAllocString(L"{B5A463DF-4016-4C34-AA4F-48EC1B51C73F}");
    EXPECT_EQ(VariantClear(&value), S_OK);
    EXPECT_EQ(value.vt, VT_EMPTY);

    auto* object = new TestObject(GUID_NULL);
    // Two references now: the variant takes over one, and the other keeps the object alive so that
    // its count can be read after the clear.
    object->AddRef();
    value.vt = VT_UNKNOWN;
    value.punkVal = object;
    EXPECT_EQ(VariantClear(&value), S_OK);
    EXPECT_EQ(value.vt, VT_EMPTY);
    EXPECT_EQ(object->References(), 1u);
    object->Release();
    EXPECT_EQ(TestObject::s_live, 0);

    value.vt = VT_I4;
    value.lVal = 0x200000;
    EXPECT_EQ(VariantClear(&value), S_OK);
    EXPECT_EQ(value.vt, VT_EMPTY);
}

TEST(Variant, ClearRefusesAnUnknownType) {
    VARIANT value;
    VariantInit(&value);
    // A failed clear leaves vt at 0x7FF instead of resetting it to VT_EMPTY.
    value.vt = 0x7FF;
    EXPECT_EQ(VariantClear(&value), DISP_E_BADVARTYPE);
    EXPECT_EQ(value.vt, 0x7FF);
}

} // namespace
