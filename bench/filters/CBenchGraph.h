// A filter graph of two filters joined directly. Without a clock the benchmarks run unpaced, and
// a renderer renders each sample as it comes; a clocked graph keeps the clock its graph manager
// chose, as a player's and a recorder's graphs do.
#pragma once

#include "platform/win32.h"
#include "platform/com.h"
#include "platform/directshow.h"

class CBenchGraph {
public:
    explicit CBenchGraph(bool bClocked = false) : m_bClocked(bClocked) {}
    ~CBenchGraph();
    CBenchGraph(const CBenchGraph&) = delete;
    CBenchGraph& operator=(const CBenchGraph&) = delete;

    // Adds both filters (the graph holds its own references) and connects pOut to pIn, with
    // pmt when it is not NULL.
    HRESULT Connect(IBaseFilter* pUpstream, IPin* pOut, IBaseFilter* pDownstream, IPin* pIn,
                    const AM_MEDIA_TYPE* pmt);
    HRESULT Run();
    HRESULT Stop();

private:
    HRESULT RemoveClock();

    const bool m_bClocked;
    IGraphBuilder* m_pGraph = nullptr;
    IMediaControl* m_pControl = nullptr;
};
