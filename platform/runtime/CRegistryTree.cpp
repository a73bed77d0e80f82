#include "platform/runtime/CRegistryTree.h"

#include <cwctype>
#include <sstream>

namespace {

const char kHeader[] = "DRAVENHOLT-REGISTRY 1";
const char kTrailer[] = "END";

void AppendUtf8(std::string& out, wchar_t ch) {
    auto c = static_cast<std::uint32_t>(ch);
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool DecodeUtf8(const std::string& in, std::wstring& out) {
    out.clear();
    for (size_t i = 0; i < in.size();) {
        auto lead = static_cast<unsigned char>(in[i]);
        int extra = lead < 0x80           ? 0
                    : (lead >> 5) == 0x06 ? 1
                    : (lead >> 4) == 0x0E ? 2
                    : (lead >> 3) == 0x1E ? 3
                                          : -1;
        if (extra < 0 || i + static_cast<size_t>(extra) >= in.size()) {
            return false;
        }
        std::uint32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            auto next = static_cast<unsigned char>(in[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            c = (c << 6) | (next & 0x3F);
        }
        out += static_cast<wchar_t>(c);
        i += 1 + extra;
    }
    return true;
}

std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2 + 1);
    out += '=';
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
    for (wchar_t ch : text) {
        AppendUtf8(out, ch);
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
        Create(path.substr(0, cut));
    }
    m_keys[Fold(path)].m_strPath = path;
    return true;
}

void CRegistryTree::DeleteChildren(const std::wstring& path) {
    std::wstring prefix = path.empty() ? std::wstring() : Fold(path) + L'\\';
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
        if (it->first.find(L'\\', prefix.size()) == std::wstring::npos) {
            names.push_back(it->second.m_strPath.substr(prefix.size()));
        }
    }
    return names;
}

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
        if (tag == kTrailer && !(fields >> rest)) {
            ended = true;
            continue;
        }
        std::wstring wideName;
        if (tag == "K" && (fields >> name) && !(fields >> rest) && UnhexText(name, wideName) &&
            !wideName.empty()) {
            std::wstring folded = Fold(wideName);
            if (keys.count(folded) != 0) {
                return false;
            }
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
        size_t cut = entry.first.rfind(L'\\');
        if (cut != std::wstring::npos && keys.count(entry.first.substr(0, cut)) == 0) {
            return false;
        }
    }
    m_keys = std::move(keys);
    return true;
}
