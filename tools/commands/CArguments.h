// A command's options and operands, parsed against what the command declares. Options are
// "--name VALUE", "--name=VALUE" or flags, or their short forms ("-s VALUE"); "--help" (or "-h")
// anywhere asks for the usage. A lone "-" is an operand (standard input or output).
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

struct OptionSyntax {
    OptionSyntax(std::wstring name_, std::wstring value_, std::wstring help_,
                 std::vector<std::wstring> aliases_ = {})
        : name(std::move(name_)), value(std::move(value_)), help(std::move(help_)),
          aliases(std::move(aliases_)) {}

    std::wstring name;  // "--seconds"
    std::wstring value; // "S" for an option with a value; empty for a flag
    std::wstring help;
    std::vector<std::wstring> aliases; // short forms: "-s"
};

struct CommandSyntax {
    std::wstring name;     // "play"
    std::wstring operands; // "FILE.wav" as shown in the usage
    std::wstring summary;
    std::vector<OptionSyntax> options;
    size_t minOperands;
    size_t maxOperands;
    std::wstring details; // further paragraphs of the usage
};

class CArguments {
public:
    // The words after the command's name: false, with the word at fault named, when they do not
    // fit the command.
    bool Parse(const CommandSyntax& syntax, const std::vector<std::wstring>& words,
               std::wstring* pProblem);

    bool HelpAsked() const { return m_bHelp; }
    bool Has(const std::wstring& name) const { return m_values.count(name) != 0; }
    std::wstring Value(const std::wstring& name) const;
    const std::vector<std::wstring>& Operands() const { return m_operands; }

    // An option's value as a number within [min, max]; false with the reason otherwise.
    bool Number(const std::wstring& name, double min, double max, double* pValue,
                std::wstring* pProblem) const;
    bool WholeNumber(const std::wstring& name, long min, long max, long* pValue,
                     std::wstring* pProblem) const;

    // The text of "vacard NAME --help".
    static std::wstring Usage(const CommandSyntax& syntax);

private:
    bool m_bHelp = false;
    std::map<std::wstring, std::wstring> m_values;
    std::vector<std::wstring> m_operands;
};
