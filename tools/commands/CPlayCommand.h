// vacard play: a WAV file or a tone, through our own source filter, into the card's sink.
#pragma once

#include "tools/commands/CCommand.h"
#include "tools/wav/CAudioSource.h"
#include "tools/wav/CWavReader.h"

#include <memory>

class CPlayCommand : public CCommand {
public:
    CPlayCommand();

    const CommandSyntax& Syntax() const override { return m_syntax; }
    int Run(const CArguments& args, COutput& out) override;

private:
    // What the arguments ask for.
    struct Request {
        std::unique_ptr<CAudioSource> pTone; // null for a file
        std::wstring path;
        double seconds; // 0 for no limit
    };
    // False, with the reason, for arguments that do not fit together.
    static bool ReadRequest(const CArguments& args, Request* pRequest, std::wstring* pProblem);
    // Opens the file asked for ("-": standard input): false, with the reason, when it cannot be
    // played. *ppReader is the reader, owned by *ppAudio.
    static bool OpenFile(const std::wstring& path, std::unique_ptr<CAudioSource>* ppAudio,
                         const CWavReader** ppReader, COutput& out, std::wstring* pProblem);
    // Tells, as a warning, how much of the audio a file's data chunk declares is not there.
    static void WarnCutShort(const CWavReader& reader, COutput& out);

    CommandSyntax m_syntax;
};
