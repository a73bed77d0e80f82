// A filter graph of two filters joined directly, with no reference clock: the benchmarks run
// unpaced, and a renderer renders each sample as it comes.
#pragma once

#include "platform/win32.h"
#include "platform/com.h"
#include "platform/directshow.h"

class CBenchGraph {
public:
    CBenchGraph() = default;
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
    IGraphBuilder* m_pGraph = nullptr;
    IMediaControl* m_pControl = nullptr;
};
