// One filter graph of the system's filter graph manager, as the commands use it: filters added,
// two pins connected directly, run, stopped, and its events taken one by one.
#pragma once

#include "platform/directshow.h"
#include "tools/com/ComPointer.h"

class CGraph {
public:
    CGraph() = default;
    // Stops the graph; releasing it then releases its filters.
    ~CGraph();
    CGraph(const CGraph&) = delete;
    CGraph& operator=(const CGraph&) = delete;

    HRESULT Create();
    HRESULT Add(IBaseFilter* pFilter, const wchar_t* pszName);
    HRESULT Connect(IPin* pOut, IPin* pIn, const AM_MEDIA_TYPE* pmt);
    // Connects the pin to the filters the graph manager finds for it, up to a renderer.
    HRESULT Render(IPin* pOut);
    HRESULT Run();
    HRESULT Stop();
    // The next event on the graph's queue, without waiting (the queue is polled between the
    // command's other steps); false when there is none.
    bool NextEvent(LONG* plCode, LONG_PTR* plParam1);
    // Signalled while events wait on the queue, for a wait beside other objects; null when the
    // graph has none. The graph owns it.
    HANDLE EventHandle() const;

    // The filter's first pin of that direction, with a reference; null when it has none.
    static CComPointer<IPin> FindPin(IBaseFilter* pFilter, PIN_DIRECTION direction);

private:
    CComPointer<IGraphBuilder> m_pGraph;
    CComPointer<IMediaControl> m_pControl;
    CComPointer<IMediaEvent> m_pEvents;
};
