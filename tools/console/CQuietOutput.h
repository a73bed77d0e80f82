// What --quiet leaves of a command's output: its errors and warnings only, as arecord -q and
// sox -q do; progress, meters and summaries go nowhere.
#pragma once

#include "tools/console/COutput.h"

class CQuietOutput : public COutput {
public:
    explicit CQuietOutput(COutput& out) : m_out(out) {}

    void Line(const std::wstring&) override {}
    void Error(const std::wstring& text) override { m_out.Error(text); }
    bool IsTerminal() const override { return false; }
    void Status(const std::wstring&) override {}
    void ClearScreen() override {}
    void LeaveStandardOutputToData() override { m_out.LeaveStandardOutputToData(); }

private:
    COutput& m_out;
};
