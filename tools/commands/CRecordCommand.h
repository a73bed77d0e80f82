// vacard record: the card's capture device, found as capture programs find it, into our WAV
// writer renderer.
#pragma once

#include "tools/commands/CCommand.h"
#include "tools/filters/CGraph.h"
#include "tools/filters/CRecordRenderer.h"

class CRecordCommand : public CCommand {
public:
    CRecordCommand();

    const CommandSyntax& Syntax() const override { return m_syntax; }
    int Run(const CArguments& args, COutput& out) override;

private:
    // The wall time --timeout allows.
    struct Deadline;

    // Connects the capture pin once the card offers a format, saying while it waits. S_FALSE
    // when Ctrl-C came first.
    // S_FALSE when Ctrl-C or the deadline came first.
    static HRESULT ConnectWhenPlaying(CGraph& graph, IPin* pCapture, IPin* pRecorder,
                                      const Deadline& deadline, COutput& out);
    // Runs until the time limit, the deadline, Ctrl-C or a failure; the failure's text, or empty.
    static std::wstring Record(CGraph& graph, CRecordRenderer* pRenderer, const Deadline& deadline,
                               COutput& out);

    CommandSyntax m_syntax;
};
