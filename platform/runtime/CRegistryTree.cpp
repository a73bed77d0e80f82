/*
 * Holds the registry as one flat sorted map from case-folded path to key, with no node for the
 * root. Subtrees are not linked: the methods that deal with subkeys find them as the run of map
 * entries that begin with the parent's path and a backslash. Serialize writes the map as lines of
 * text, and Parse reads them back, taking over the result only when the whole text is valid.
 * Create and Parse both see to it that a key's parent exists.
 */
#include "platform/runtime/CRegistryTree.h"
#include "platform/win32.h"

#include <cwctype>
#include <sstream>

namespace {

const char kHeader[] = "DRAVENHOLT-REGISTRY 1";
const char kTrailer[] = "END";

// Names and strings are stored as UTF-8; a file whose text does not decode is damaged.
bool DecodeUtf8(const std::string& in, std::wstring& out) {
    out.clear();
    // MultiByteToWideChar fails on a length of 0, so empty text, which is valid, has to be
    // answered here.
    if (in.empty()) {
        return true;
    }
    const int cbIn = static_cast<int>(in.size());
    const int cch = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, in.data(), cbIn, nullptr, 0);
    if (cch <= 0) {
        return false;
    }
    out.assign(static_cast<size_t>(cch), L'\0');
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, in.data(), cbIn, &out[0], cch) == cch;
}

std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2 + 1);
    out += '=';
    // The bytes are taken as unsigned char, since a negative char would index outside digits. The
    // two bytes "AB" become "=4142".
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// Every field is written as '=' followed by hex so that empty fields and any bytes survive.
bool Unhex(const std::string& field, std::string& bytes) {
    // A valid field has odd length, one '=' and two digits for each byte, which also keeps field[i
    // + 1] in range below. "=" alone is a valid empty field.
    if (field.empty() || field[0] != '=' || field.size() % 2 == 0) {
        return false;
    }
    bytes.clear();
    for (size_t i = 1; i < field.size(); i += 2) {
        int hi = HexDigit(field[i]);
        int lo = HexDigit(field[i + 1]);
        if (hi < 0 || lo < 0) {
            return false;
        }
        bytes += static_cast<char>(hi * 16 + lo);
    }
    return true;
}

std::string Utf8(const std::wstring& text) {
    std::string out;
    if (text.empty()) {
        return out;
    }
    const int cchIn = static_cast<int>(text.size());
    const int cb =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), cchIn, nullptr, 0, nullptr, nullptr);
    out.assign(static_cast<size_t>(cb > 0 ? cb : 0), '\0');
    if (cb > 0) {
        WideCharToMultiByte(CP_UTF8, 0, text.data(), cchIn, &out[0], cb, nullptr, nullptr);
    }
    return out;
}

bool UnhexText(const std::string& field, std::wstring& text) {
    std::string bytes;
    return Unhex(field, bytes) && DecodeUtf8(bytes, text);
}

} // namespace

std::wstring CRegistryTree::Join(const std::wstring& parent, const std::wstring& child) {
    if (parent.empty()) {
        return child;
    }
    if (child.empty()) {
        return parent;
    }
    return parent + L'\\' + child;
}

// Folds one character at a time and so keeps the length, which Children needs when it applies the
// length of a folded prefix to an unfolded path.
std::wstring CRegistryTree::Fold(const std::wstring& path) {
    std::wstring folded(path);
    for (auto& ch : folded) {
        ch = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(ch)));
    }
    return folded;
}

bool CRegistryTree::Exists(const std::wstring& path) const {
    return path.empty() || m_keys.count(Fold(path)) != 0;
}

// The pointer stays good while other keys come and go, as map nodes do not move, but not after
// this key is deleted or Parse replaces the map.
CRegistryKey* CRegistryTree::Find(const std::wstring& path) {
    if (path.empty()) {
        return nullptr; // the root holds no values of ours
    }
    auto it = m_keys.find(Fold(path));
    return it == m_keys.end() ? nullptr : &it->second;
}

bool CRegistryTree::Create(const std::wstring& path) {
    if (Exists(path)) {
        return false;
    }
    size_t cut = path.rfind(L'\\');
    if (cut != std::wstring::npos) {
        // Each step drops the last component and the recursion stops at the first ancestor that
        // exists. For "A\B\C" with only "A" present, "A\B" is added first, then the full path.
        Create(path.substr(0, cut));
    }
    m_keys[Fold(path)].m_strPath = path;
    return true;
}

void CRegistryTree::DeleteChildren(const std::wstring& path) {
    // The closing backslash keeps siblings out: deleting below "ab" looks for "ab\" and so leaves
    // "abc" alone. For the root the prefix is empty and matches every key.
    std::wstring prefix = path.empty() ? std::wstring() : Fold(path) + L'\\';
    // In a sorted map the entries with a common prefix lie next to each other, so the loop can
    // stop at the first one that does not match.
    auto it = m_keys.lower_bound(prefix);
    while (it != m_keys.end() && it->first.compare(0, prefix.size(), prefix) == 0) {
        it = m_keys.erase(it);
    }
}

void CRegistryTree::DeleteTree(const std::wstring& path) {
    if (path.empty()) {
        return;
    }
    DeleteChildren(path);
    m_keys.erase(Fold(path));
}

bool CRegistryTree::HasChildren(const std::wstring& path) const {
    std::wstring prefix = path.empty() ? std::wstring() : Fold(path) + L'\\';
    auto it = m_keys.lower_bound(prefix);
    return it != m_keys.end() && it->first.compare(0, prefix.size(), prefix) == 0;
}

std::vector<std::wstring> CRegistryTree::Children(const std::wstring& path) const {
    std::wstring prefix = path.empty() ? std::wstring() : Fold(path) + L'\\';
    std::vector<std::wstring> names;
    for (auto it = m_keys.lower_bound(prefix);
         it != m_keys.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
        // A further backslash marks a deeper key. With the prefix "a\", "a\b" gives "b", while
        // "a\b\c" is passed over.
        if (it->first.find(L'\\', prefix.size()) == std::wstring::npos) {
            names.push_back(it->second.m_strPath.substr(prefix.size()));
        }
    }
    return names;
}

// A key "A" with one unnamed value of type 4 and the bytes 1, 0, 0, 0 gives the lines "K =41" and
// "V = 4 =01000000". Values belong to the K line above them, and the trailer lets Parse notice a
// file that was cut short.
std::string CRegistryTree::Serialize() const {
    std::string text = std::string(kHeader) + "\n";
    for (const auto& entry : m_keys) {
        const CRegistryKey& key = entry.second;
        text += "K " + Hex(Utf8(key.m_strPath)) + "\n";
        for (const auto& value : key.m_values) {
            std::string data(value.m_data.begin(), value.m_data.end());
            text += "V " + Hex(Utf8(value.m_strName)) + " " + std::to_string(value.m_dwType) + " " +
                    Hex(data) + "\n";
        }
    }
    return text + kTrailer + "\n";
}

bool CRegistryTree::Parse(const std::string& text) {
    // Built apart from m_keys, so a false return leaves the tree as it was.
    std::map<std::wstring, CRegistryKey> keys;
    std::istringstream lines(text);
    std::string line;
    if (!std::getline(lines, line) || line != kHeader) {
        return false;
    }
    CRegistryKey* current = nullptr;
    bool ended = false;
    while (std::getline(lines, line)) {
        if (ended) {
            return false;
        }
        std::istringstream fields(line);
        std::string tag, name, type, data, rest;
        fields >> tag;
        // The read into rest has to fail, which shows that nothing follows the tag; an END line
        // with more on it falls through and is refused.
        if (tag == kTrailer && !(fields >> rest)) {
            ended = true;
            continue;
        }
        std::wstring wideName;
        if (tag == "K" && (fields >> name) && !(fields >> rest) && UnhexText(name, wideName) &&
            !wideName.empty()) {
            std::wstring folded = Fold(wideName);
            // The test is on the folded path, so "Abc" and "ABC" count as the same key and the
            // file is refused.
            if (keys.count(folded) != 0) {
                return false;
            }
            // Adding further keys to a std::map does not move this one, so the pointer holds for
            // the V lines that follow.
            current = &keys[folded];
            current->m_strPath = wideName;
            continue;
        }
        CRegistryValue value;
        std::string bytes;
        if (tag == "V" && current != nullptr && (fields >> name >> type >> data) &&
            !(fields >> rest) && UnhexText(name, value.m_strName) && Unhex(data, bytes) &&
            !type.empty() && type.size() <= 10 &&
            type.find_first_not_of("0123456789") == std::string::npos) {
            // At most ten digits reach this point, so stoull cannot overflow or throw. The range
            // still needs a test: 4294967295 passes and 4294967296 does not.
            unsigned long long typeValue = std::stoull(type);
            if (typeValue > 0xFFFFFFFFull) {
                return false;
            }
            value.m_dwType = static_cast<DWORD>(typeValue);
            value.m_data.assign(bytes.begin(), bytes.end());
            current->m_values.push_back(std::move(value));
            continue;
        }
        return false;
    }
    if (!ended) {
        return false;
    }
    // Every key's parent must be present, or enumeration would not reach it.
    for (const auto& entry : keys) {
        // Checked after all lines are read, so the order of keys in the file does not matter.
        // "a\b\c" needs "a\b", which in turn needs "a".
        size_t cut = entry.first.rfind(L'\\');
        if (cut != std::wstring::npos && keys.count(entry.first.substr(0, cut)) == 0) {
            return false;
        }
    }
    m_keys = std::move(keys);
    return true;
}
