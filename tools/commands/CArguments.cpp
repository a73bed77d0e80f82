// Parsing a command's options and operands against what the command declares.
#include "tools/commands/CArguments.h"

#include "tools/console/Text.h"

#include <cerrno>
#include <cmath>
#include <cwchar>

namespace {

// The result points into syntax and is good only as long as that is. An alias leads to the same
// entry as the main name, which lets Parse store both under one key.
const OptionSyntax* FindOption(const CommandSyntax& syntax, const std::wstring& name) {
    for (const OptionSyntax& option : syntax.options) {
        if (option.name == name) {
            return &option;
        }
        for (const std::wstring& alias : option.aliases) {
            if (alias == name) {
                return &option;
            }
        }
    }
    return nullptr;
}

bool Refuse(std::wstring* pProblem, const std::wstring& problem) {
    *pProblem = problem;
    return false;
}

std::wstring OptionWithValue(const OptionSyntax& option) {
    return option.value.empty() ? option.name : option.name + L" " + option.value;
}

// "-s, --seconds S" as the usage lists it.
std::wstring OptionWithAliases(const OptionSyntax& option) {
    std::wstring text;
    for (const std::wstring& alias : option.aliases) {
        text += alias + L", ";
    }
    return text + OptionWithValue(option);
}

} // namespace

// Goes through the words once, filling m_operands and m_values, and checks the number of operands
// at the end. It adds to what is there, so each command line needs a new CArguments. After a
// refusal the object holds what was parsed up to then.
bool CArguments::Parse(const CommandSyntax& syntax, const std::vector<std::wstring>& words,
                       std::wstring* pProblem) {
    bool bOptionsEnd = false;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::wstring& word = words[i];
        // A lone '-' is an operand, and so is everything after '--', a second '--' included.
        // Before that, an operand such as -5 would be looked up as an option.
        if (bOptionsEnd || word.size() < 2 || word[0] != L'-') {
            m_operands.push_back(word);
            continue;
        }
        if (word == L"--") {
            bOptionsEnd = true;
            continue;
        }
        if (word == L"--help" || word == L"-h") {
            // Parsing goes on, so an unknown option is still refused even when help is asked for.
            m_bHelp = true;
            continue;
        }
        // Splits at the first '=', so --name=a=b gives the value a=b. Without one, equals is npos
        // and substr returns the whole word.
        const size_t equals = word.find(L'=');
        const std::wstring given = word.substr(0, equals);
        const OptionSyntax* pOption = FindOption(syntax, given);
        if (pOption == nullptr) {
            return Refuse(pProblem,
                          L"unknown option " + given + L" for 'vacard " + syntax.name + L"'");
        }
        const std::wstring& name = pOption->name;
        // Tested by the main name, so an option given once by its alias and once in full counts as
        // twice.
        if (Has(name)) {
            return Refuse(pProblem, name + L" is given twice");
        }
        if (pOption->value.empty()) {
            // An option without a value refuses even an empty one, as in --quiet=.
            if (equals != std::wstring::npos) {
                return Refuse(pProblem, name + L" takes no value");
            }
            m_values[name] = std::wstring();
        } else if (equals != std::wstring::npos) {
            m_values[name] = word.substr(equals + 1);
        } else if (i + 1 < words.size()) {
            // The next word is the value whatever it looks like, so a negative number can follow
            // its option. Advancing i keeps it from being parsed again.
            m_values[name] = words[++i];
        } else {
            return Refuse(pProblem, name + L" needs a value: " + OptionWithValue(*pOption));
        }
    }
    // Comes before the operand counts, so that --help works without the operands the command
    // needs.
    if (m_bHelp) {
        return true;
    }
    if (m_operands.size() < syntax.minOperands) {
        return Refuse(pProblem, L"'vacard " + syntax.name + L"' needs " + syntax.operands);
    }
    if (m_operands.size() > syntax.maxOperands) {
        // Names the first operand too many: with a maximum of 1 and two given, that is index 1.
        return Refuse(pProblem, L"unexpected argument " + m_operands[syntax.maxOperands]);
    }
    return true;
}

// An absent option and one without a value both give an empty string; Has tells them apart.
std::wstring CArguments::Value(const std::wstring& name) const {
    const auto found = m_values.find(name);
    return found == m_values.end() ? std::wstring() : found->second;
}

// Both limits are allowed values. *pValue is written only on success, so a caller's default
// survives a refusal. An absent option reads as empty text and is refused, so callers need to ask
// Has first.
bool CArguments::Number(const std::wstring& name, double min, double max, double* pValue,
                        std::wstring* pProblem) const {
    const std::wstring text = Value(name);
    wchar_t* pEnd = nullptr;
    // wcstod sets errno on a range error but does not clear it on success, so an old value would
    // look like a failure.
    errno = 0;
    const double value = std::wcstod(text.c_str(), &pEnd);
    // Empty text needs its own test, as parsing it stops at the terminator just as a complete
    // number does. 12x stops at the x. wcstod also accepts inf and nan, and nan would pass the
    // range test below because its comparisons are false.
    if (text.empty() || *pEnd != L'\0' || errno != 0 || !std::isfinite(value)) {
        return Refuse(pProblem, name + L" needs a number, not '" + text + L"'");
    }
    if (value < min || value > max) {
        // Plain digits, as the help gives the limits.
        return Refuse(pProblem, name + L" must lie between " + Printf(L"%.15g", min) + L" and " +
                                    Printf(L"%.15g", max) + L", not " + text);
    }
    *pValue = value;
    return true;
}

bool CArguments::WholeNumber(const std::wstring& name, long min, long max, long* pValue,
                             std::wstring* pProblem) const {
    const std::wstring text = Value(name);
    wchar_t* pEnd = nullptr;
    errno = 0;
    // Base 10 is fixed, so 010 is ten and 0x10 stops at the x. With the 32-bit long of Windows,
    // 3000000000 sets errno and is refused as not a whole number.
    const long value = std::wcstol(text.c_str(), &pEnd, 10);
    if (text.empty() || *pEnd != L'\0' || errno != 0) {
        return Refuse(pProblem, name + L" needs a whole number, not '" + text + L"'");
    }
    if (value < min || value > max) {
        return Refuse(pProblem,
                      name + Printf(L" must lie between %ld and %ld, not ", min, max) + text);
    }
    *pValue = value;
    return true;
}

std::wstring CArguments::Usage(const CommandSyntax& syntax) {
    std::wstring text = L"Usage: vacard " + syntax.name;
    if (!syntax.operands.empty()) {
        text += L" " + syntax.operands;
    }
    text += L" [options]";
    text += L"\n\n" + syntax.summary + L"\n";
    text += L"\nOptions:\n";
    for (const OptionSyntax& option : syntax.options) {
        const std::wstring left = OptionWithAliases(option);
        // Help texts start in one column: '-s, --seconds S' has 15 characters and gets 7 spaces.
        // An entry of 22 or more gets a single space, which also keeps the unsigned subtraction
        // from wrapping. The fixed help line below is spaced by hand to the same width.
        text += L"  " + left + std::wstring(left.size() < 22 ? 22 - left.size() : 1, L' ') +
                option.help + L"\n";
    }
    text += L"  -h, --help            show this help\n";
    if (!syntax.details.empty()) {
        text += L"\n" + syntax.details + L"\n";
    }
    return text;
}
