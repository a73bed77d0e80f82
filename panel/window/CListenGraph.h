// "Listen": a graph of the card's capture filter rendered by what the graph manager picks for
// its pin, the system's default audio output. Started and stopped on the window's thread, in
// its apartment; stopping releases the graph and every filter in it.
#pragma once

#include "tools/filters/CGraph.h"

#include <memory>
#include <string>

class CListenGraph {
public:
    // S_OK, or the failing step's code with *pProblem saying what failed in words.
    HRESULT Start(std::wstring* pProblem);
    void Stop();
    bool Running() const { return m_pGraph != nullptr; }
    // False, with the reason, when the graph ended by itself (an error of a filter in it); the
    // graph is then stopped and released. Looked at on the window's timer.
    bool StillRunning(std::wstring* pProblem);

private:
    std::unique_ptr<CGraph> m_pGraph;
};
