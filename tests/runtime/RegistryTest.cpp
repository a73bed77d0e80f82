// The registry calls as the registration code and the filter mapper use them. The same tests
// run against the system's registry under Wine and against our file-backed one natively.
#include "platform/win32.h"
#include "tests/runtime/RuntimeTestKey.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Keys are made below the path of m_root, so the subkey arguments start with a backslash.
class RegistryTest : public ::testing::Test {
protected:
    RuntimeTestKey m_root;

    // Opens the key if it already exists, which the disposition tells apart from a new one. The
    // caller closes the handle. EXPECT is used because ASSERT cannot return from a function with a
    // result; after a failure the handle may be null.
    HKEY Create(const std::wstring& subKey, DWORD* disposition = nullptr) {
        HKEY key = nullptr;
        EXPECT_EQ(ERROR_SUCCESS,
                  RegCreateKeyExW(HKEY_CLASSES_ROOT, (m_root.Path() + subKey).c_str(), 0, nullptr,
                                  REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                                  disposition));
        return key;
    }

    // Hands back the result unchecked, since several tests expect the open to fail.
    LONG Open(const std::wstring& subKey, HKEY* key) {
        return RegOpenKeyExW(HKEY_CLASSES_ROOT, (m_root.Path() + subKey).c_str(), 0, KEY_READ, key);
    }
};

// The data is the raw bytes as stored, so a string case includes its terminating null.
struct ValueCase {
    const wchar_t* name;
    DWORD type;
    std::vector<BYTE> data;
};

TEST_F(RegistryTest, ValuesRoundTripThroughANewHandle) {
    const std::wstring text = L"Dravenholt \u00e9\u4e2d";
    // The + 1 takes in the terminating null: 13 characters of text become 14 stored ones. The two
    // non-ASCII characters show that text survives storage unchanged.
    std::vector<BYTE> sz(reinterpret_cast<const BYTE*>(text.c_str()),
                         reinterpret_cast<const BYTE*>(text.c_str() + text.size() + 1));
    // The empty name stands for the key's default value. The last case has no bytes at all, yet
    // must still be found as a value of its own type.
    const ValueCase cases[] = {
        {L"", REG_SZ, sz},
        {L"ThreadingModel", REG_SZ, sz},
        {L"Merit", REG_DWORD, {0x00, 0x00, 0x20, 0x00}},
        {L"FilterData", REG_BINARY, {0x02, 0x00, 0x0a, 0xff, 0x00, 0x0d}},
        {L"Empty", REG_BINARY, {}},
    };
    DWORD disposition = 0;
    HKEY key = Create(L"\\Values", &disposition);
    EXPECT_EQ(static_cast<DWORD>(REG_CREATED_NEW_KEY), disposition);
    for (const auto& c : cases) {
        EXPECT_EQ(ERROR_SUCCESS, RegSetValueExW(key, c.name, 0, c.type, c.data.data(),
                                                static_cast<DWORD>(c.data.size())));
    }
    // Setting a value again replaces it.
    DWORD merit = 0x600000;
    // The name differs from Merit only in case and must hit the same value. 0x600000 is stored low
    // byte first as 00 00 60 00, which is what the read loop expects in place of the table's 00 00
    // 20 00.
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, L"merit", 0, REG_DWORD,
                                            reinterpret_cast<const BYTE*>(&merit), sizeof merit));
    RegCloseKey(key);

    // Key names also ignore case, so this must open the key made above and not create a second
    // one.
    HKEY again = Create(L"\\VALUES", &disposition);
    EXPECT_EQ(static_cast<DWORD>(REG_OPENED_EXISTING_KEY), disposition);
    RegCloseKey(again);

    HKEY read = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, Open(L"\\values", &read));
    for (const auto& c : cases) {
        std::vector<BYTE> expected = c.data;
        if (std::wstring(c.name) == L"Merit") {
            expected = {0x00, 0x00, 0x60, 0x00};
        }
        BYTE buffer[256] = {};
        DWORD type = REG_NONE;
        // The size is the buffer's capacity on the way in and the value's length on the way out,
        // so it is set anew for each value.
        DWORD size = sizeof buffer;
        ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExW(read, c.name, nullptr, &type, buffer, &size))
            << c.name;
        EXPECT_EQ(c.type, type) << c.name;
        EXPECT_EQ(expected, std::vector<BYTE>(buffer, buffer + size)) << c.name;
    }
    RegCloseKey(read);
}

TEST_F(RegistryTest, QuerySizesAndMissingNames) {
    HKEY key = Create(L"\\Sizes");
    const BYTE data[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, L"Data", 0, REG_BINARY, data, sizeof data));

    DWORD size = 0;
    // Without a buffer the call succeeds and only reports how many bytes are needed.
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, L"Data", nullptr, nullptr, nullptr, &size));
    EXPECT_EQ(10u, size);
    BYTE small[4] = {};
    size = sizeof small;
    // A buffer of 4 bytes is too small for 10. The call fails but still returns the needed size,
    // so a caller can allocate and ask again.
    EXPECT_EQ(ERROR_MORE_DATA, RegQueryValueExW(key, L"Data", nullptr, nullptr, small, &size));
    EXPECT_EQ(10u, size);

    size = sizeof small;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND,
              RegQueryValueExW(key, L"Missing", nullptr, nullptr, small, &size));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteValueW(key, L"Missing"));
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteValueW(key, L"Data"));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueExW(key, L"Data", nullptr, nullptr, small, &size));
    RegCloseKey(key);

    HKEY missing = nullptr;
    // The parent Sizes exists, so the error is about the last part of the path alone.
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, Open(L"\\Sizes\\Nowhere", &missing));
}

TEST_F(RegistryTest, EnumeratesSubkeysAndValuesInNameOrder) {
    HKEY parent = Create(L"\\Enum");
    // Created out of order, so the sorted result cannot come from the order of creation.
    for (const wchar_t* name : {L"gamma", L"Alpha", L"beta"}) {
        RegCloseKey(Create(std::wstring(L"\\Enum\\") + name));
    }
    // A key two levels down must not show up in the list, which covers direct children only.
    RegCloseKey(Create(L"\\Enum\\beta\\grandchild"));

    std::vector<std::wstring> names;
    for (DWORD index = 0;; ++index) {
        WCHAR name[64];
        // On entry the count includes room for the terminating null; on return it leaves the null
        // out, hence the comparison with wcslen. It must be reset for every index.
        DWORD chars = 64;
        LONG result =
            RegEnumKeyExW(parent, index, name, &chars, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_NO_MORE_ITEMS) {
            break;
        }
        ASSERT_EQ(ERROR_SUCCESS, result);
        EXPECT_EQ(wcslen(name), chars);
        names.push_back(name);
    }
    EXPECT_EQ((std::vector<std::wstring>{L"Alpha", L"beta", L"gamma"}), names);

    WCHAR tiny[3];
    DWORD chars = 3;
    // Alpha needs 5 characters and a null, so 3 are not enough.
    EXPECT_EQ(ERROR_MORE_DATA,
              RegEnumKeyExW(parent, 0, tiny, &chars, nullptr, nullptr, nullptr, nullptr));

    const DWORD one = 1;
    for (const wchar_t* name : {L"Zed", L"Ant", L"Mid"}) {
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(parent, name, 0, REG_DWORD,
                                                reinterpret_cast<const BYTE*>(&one), sizeof one));
    }
    std::vector<std::wstring> values;
    WCHAR name[64];
    DWORD nameChars = 64;
    DWORD type = 0;
    // Any error ends this loop, not just the end of the list; the comparison after it catches a
    // list that stopped early. The name capacity is reset in the step expression because each call
    // overwrites it.
    for (DWORD index = 0; RegEnumValueW(parent, index, name, &nameChars, nullptr, &type, nullptr,
                                        nullptr) == ERROR_SUCCESS;
         ++index, nameChars = 64) {
        EXPECT_EQ(static_cast<DWORD>(REG_DWORD), type);
        values.push_back(name);
    }
    EXPECT_EQ((std::vector<std::wstring>{L"Ant", L"Mid", L"Zed"}), values);
    RegCloseKey(parent);
}

TEST_F(RegistryTest, DeletingKeys) {
    // One call creates the missing parents Tree and Child as well.
    RegCloseKey(Create(L"\\Tree\\Child\\Leaf"));
    // Stays open while the key is deleted through its parent, for the check at the end of the
    // test.
    HKEY held = Create(L"\\Tree\\Child");

    EXPECT_EQ(ERROR_ACCESS_DENIED,
              RegDeleteKeyW(HKEY_CLASSES_ROOT, (m_root.Path() + L"\\Tree").c_str()))
        << "a key with subkeys is not deleted";
    EXPECT_EQ(ERROR_SUCCESS,
              RegDeleteKeyW(HKEY_CLASSES_ROOT, (m_root.Path() + L"\\Tree\\Child\\Leaf").c_str()));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND,
              RegDeleteKeyW(HKEY_CLASSES_ROOT, (m_root.Path() + L"\\Tree\\Child\\Leaf").c_str()));

    // Puts a key below Child again, so the tree delete has to go down more than one level.
    RegCloseKey(Create(L"\\Tree\\Child\\Again"));
    EXPECT_EQ(ERROR_SUCCESS,
              RegDeleteTreeW(HKEY_CLASSES_ROOT, (m_root.Path() + L"\\Tree").c_str()));
    HKEY gone = nullptr;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, Open(L"\\Tree", &gone));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND,
              RegDeleteTreeW(HKEY_CLASSES_ROOT, (m_root.Path() + L"\\Tree").c_str()));

    // A handle to a deleted key is still a handle, but its key is gone.
    DWORD value = 0;
    EXPECT_EQ(ERROR_KEY_DELETED,
              RegSetValueExW(held, L"Late", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                             sizeof value));
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(held));
}

TEST_F(RegistryTest, DeleteTreeWithoutSubkeyEmptiesTheKey) {
    HKEY key = Create(L"\\Emptied");
    RegCloseKey(Create(L"\\Emptied\\Child"));
    const DWORD one = 1;
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, L"Value", 0, REG_DWORD,
                                            reinterpret_cast<const BYTE*>(&one), sizeof one));
    // With a null subkey the call removes the values and subkeys of the key but keeps the key
    // itself.
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteTreeW(key, nullptr));
    DWORD size = 0;
    // The answer is a missing value and not ERROR_KEY_DELETED, so the handle still refers to a
    // live key.
    EXPECT_EQ(ERROR_FILE_NOT_FOUND,
              RegQueryValueExW(key, L"Value", nullptr, nullptr, nullptr, &size));
    HKEY child = nullptr;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, Open(L"\\Emptied\\Child", &child));
    RegCloseKey(key);
    HKEY still = nullptr;
    // Opening by path confirms that the key is still there for new handles too.
    ASSERT_EQ(ERROR_SUCCESS, Open(L"\\Emptied", &still));
    RegCloseKey(still);
}

} // namespace
