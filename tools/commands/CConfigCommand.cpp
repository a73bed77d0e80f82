// vacard config: shows the card's idle setting and its origin, and writes it for user or machine.
#include "tools/commands/CConfigCommand.h"

#include "settings/CIdleSettings.h"
#include "settings/CSettingsKey.h"
#include "tools/console/ResultText.h"
#include "convert/CWaveFormat.h"

namespace {

// The full stop and the pointer to the help are added here, so callers pass a problem without end
// punctuation and return the result straight away as the exit code.
int Usage(COutput& out, const std::wstring& problem) {
    out.Error(L"vacard config: " + problem + L". Try 'vacard config --help'.");
    return EXIT_USAGE;
}

// A type that CWaveFormat cannot take over is shown as the bare words "a format", so the lines
// built from this never need a failure path of their own.
std::wstring Describe(const CMediaType& mt) {
    CWaveFormat format;
    return CWaveFormat::FromMediaType(mt, &format, nullptr) ? format.Describe() : L"a format";
}

// A text value as the user's key, else the machine's, gives it, and whose it is.
bool ReadText(LPCWSTR pszName, std::wstring* pText, std::wstring* pOrigin) {
    // The root key doubles as the answer: null means no value was found. OriginText is asked in
    // that case too, so pOrigin is filled even when this returns false, and Show prints it as it
    // is.
    const HKEY hRoot = CIdleSettings::ReadInEffect(pszName, pText);
    *pOrigin = CIdleSettings::OriginText(hRoot);
    return hRoot != nullptr;
}

// A value that is set but means nothing: the next one, or the default, counts instead.
std::wstring Unreadable(const std::wstring& text, const std::wstring& origin) {
    // The result takes the place of the origin in Show's output, which puts it in brackets after
    // the value that does count. The origin has to read on from the quoted text.
    return L"'" + text + L"' " + origin + L" cannot be read and does not count";
}

} // namespace

// An option whose value name is empty, here --machine, is a flag. With no operands allowed, the
// options are all the command accepts.
CConfigCommand::CConfigCommand() {
    m_syntax.name = L"config";
    m_syntax.summary = L"show or set what the card does while nothing plays";
    m_syntax.options = {
        {L"--when-idle", L"MODE", L"wait (the default) or silence"},
        {L"--idle-format", L"R,B,C",
         L"the format offered before any player: rate, bits (8 or 16), channels (1 or 2)"},
        {L"--machine", L"", L"set the machine's default instead of this user's"},
    };
    m_syntax.minOperands = 0;
    m_syntax.maxOperands = 0;
    m_syntax.details =
        L"With 'wait' a capture program finds a format on the card only while a player plays,\n"
        L"and records only what is played. With 'silence' the card offers a format before any\n"
        L"player (IdleFormat, or the format the last player played, which it remembers) and\n"
        L"delivers silence in real time while nothing plays, so that a recording is as long\n"
        L"as the time it ran. Setting --idle-format for this user forgets the remembered\n"
        L"format. A capture program reads the settings when it starts capturing. This user's\n"
        L"settings win over the machine's; without options the settings in effect are shown.\n"
        L"The setup program sets the machine's to silence, at 48000,16,2, unless told not to.";
}

int CConfigCommand::Run(const CArguments& args, COutput& out) {
    // Both options are parsed before anything is written, so a bad --idle-format beside a good
    // --when-idle leaves the settings untouched. The parsed mode and type are dropped; Write goes
    // back to the arguments.
    CIdleSettings::WhenIdle mode = CIdleSettings::WhenIdle::Wait;
    if (args.Has(L"--when-idle") &&
        !CIdleSettings::ParseWhenIdle(args.Value(L"--when-idle"), &mode)) {
        return Usage(out, L"--when-idle takes wait or silence, not '" + args.Value(L"--when-idle") +
                              L"'");
    }
    CMediaType mt;
    if (args.Has(L"--idle-format") &&
        !CIdleSettings::ParseIdleFormat(args.Value(L"--idle-format"), &mt)) {
        return Usage(out, L"--idle-format takes RATE,BITS,CHANNELS of 8 or 16 bits and 1 or 2 "
                          L"channels, such as 48000,16,2, not '" +
                              args.Value(L"--idle-format") + L"'");
    }
    // Without --when-idle or --idle-format, Write touches nothing and succeeds, so a plain 'vacard
    // config' goes on to Show. The same holds for --machine alone.
    if (!Write(args, args.Has(L"--machine") ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, out)) {
        return EXIT_FAILED;
    }
    // This shows the settings in effect, not the ones just written: after a write with --machine,
    // a value of this user's still wins and is the one printed.
    Show(out);
    return EXIT_DONE;
}

bool CConfigCommand::Write(const CArguments& args, HKEY hRoot, COutput& out) {
    HRESULT hr = S_OK;
    if (args.Has(L"--when-idle")) {
        CIdleSettings::WhenIdle mode = CIdleSettings::WhenIdle::Wait;
        // The result can be ignored only because Run has already accepted the same text. A new
        // caller of Write would have to check the options first.
        CIdleSettings::ParseWhenIdle(args.Value(L"--when-idle"), &mode);
        hr = CIdleSettings::WriteWhenIdle(hRoot, mode);
    }
    // The format is written only if the mode's write succeeded or was not asked for, so hr holds
    // the first failure for the message below.
    if (SUCCEEDED(hr) && args.Has(L"--idle-format")) {
        hr = CIdleSettings::WriteIdleFormat(hRoot, args.Value(L"--idle-format"));
    }
    if (FAILED(hr)) {
        out.Error(L"vacard config: cannot write the settings: " + DescribeResult(hr) + L".");
        return false;
    }
    return true;
}

// The mode printed is the one CIdleSettings settles on, while the raw texts are read separately to
// tell where a value came from and whether it could be parsed.
void CConfigCommand::Show(COutput& out) {
    CIdleSettings settings;
    settings.Read();
    std::wstring text;
    std::wstring origin;
    CIdleSettings::WhenIdle mode = CIdleSettings::WhenIdle::Wait;
    // This mode is only a place for the parser to write to. A stored text 'loud' fails here, and
    // the line then gives settings.Mode() followed by the note that 'loud' does not count.
    if (ReadText(CIdleSettings::WHEN_IDLE, &text, &origin) &&
        !CIdleSettings::ParseWhenIdle(text, &mode)) {
        origin = Unreadable(text, origin);
    }
    out.Line(L"WhenIdle    " + CIdleSettings::WhenIdleText(settings.Mode()) + L" (" + origin +
             L")");
    CMediaType mt;
    const bool bSet = ReadText(CIdleSettings::IDLE_FORMAT, &text, &origin);
    // Two cases end at the default: with no value set, the origin from ReadText stays; with an
    // unreadable one, the origin becomes the note about it. The note must be made before text is
    // overwritten, since it quotes the old text. The default is then parsed so that mt matches
    // what is printed.
    if (!bSet || !CIdleSettings::ParseIdleFormat(text, &mt)) {
        origin = bSet ? Unreadable(text, origin) : origin;
        text = CIdleSettings::DEFAULT_IDLE_FORMAT;
        CIdleSettings::ParseIdleFormat(text, &mt);
    }
    out.Line(L"IdleFormat  " + text + L" = " + Describe(mt) + L" (" + origin + L")");
    std::vector<BYTE> remembered;
    // The remembered format is looked up under the user's key alone, whatever --machine says. The
    // line is left out when there is no such value or its bytes do not parse.
    if (CSettingsKey(HKEY_CURRENT_USER).ReadBinary(CIdleSettings::LAST_FORMAT, &remembered) &&
        CIdleSettings::ParseLastFormat(remembered, &mt)) {
        out.Line(L"LastFormat  " + Describe(mt) +
                 L" (the last player's, offered before the next player instead of IdleFormat)");
    }
}
