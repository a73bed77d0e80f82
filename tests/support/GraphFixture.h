// The graph half of a test fixture: the platform's own filter graph manager (ours natively,
// Wine's under Wine) with its control and event interfaces, the filters a fixture hands over,
// and their release. A fixture mixes it in beside ::testing::Test (or beside a fixture of its
// own), calls CreateGraph from its SetUp and ReleaseGraph from its TearDown.
//
// The rules it keeps: COM is started on the test's thread for the graph's life; the graph's
// interfaces are released before the graph, whose last reference must be the fixture's
// (releasing it removes the filters, which disconnects them); then every filter handed over is
// released, last handed first, and that reference too must be the last; and no object of our
// base classes created since CreateGraph may be left.
#pragma once

#include "platform/com.h"
#include "platform/directshow.h"
#include "platform/win32.h"

#include <vector>

namespace dv_test {

struct GraphEvent {
    LONG lCode;
    LONG_PTR lParam1;
    LONG_PTR lParam2;
};

// How many of the events have this code.
size_t CountOf(const std::vector<GraphEvent>& events, LONG lCode);

class GraphFixture {
protected:
    GraphFixture() = default;
    ~GraphFixture() = default;
    GraphFixture(const GraphFixture&) = delete;
    GraphFixture& operator=(const GraphFixture&) = delete;

    // Starts COM, notes the objects alive and creates the graph with its interfaces. Fatal
    // failures: a caller goes on only without them (ASSERT_NO_FATAL_FAILURE).
    void CreateGraph();
    // Stops and releases the graph, then the filters handed over, checking each reference was
    // the last and no object is left over; ends COM.
    void ReleaseGraph();

    // Takes over the caller's one reference to a filter, to release it after the graph.
    void HandOver(IBaseFilter* pFilter);
    // Adds the filter to the graph under this name.
    void AddFilter(IBaseFilter* pFilter, LPCWSTR pName);

    // No clock: a renderer renders each sample as soon as it arrives.
    void RemoveClock();
    // Runs the graph. A live source cannot cue, so Run may answer S_FALSE.
    void Run();
    void RunWithoutClock();
    void Stop();

    // Takes one event off the graph's queue, as an application does; false when it is empty.
    bool TakeEvent(GraphEvent* pEvent);
    // Takes every event off the graph's queue.
    std::vector<GraphEvent> TakeEvents();
    // Polls the graph's queue until an event with this code comes off it (events before it are
    // taken too; those after it stay). Under Wine GetEvent on an empty queue answers at once
    // whatever its time-out, so it is polled.
    bool WaitForGraphEvent(LONG lCode, DWORD dwMs, LONG_PTR* pParam1 = nullptr,
                           LONG_PTR* pParam2 = nullptr);

    IGraphBuilder* m_pGraph = nullptr;
    IMediaControl* m_pControl = nullptr;
    IMediaEvent* m_pEvent = nullptr;
    IMediaFilter* m_pGraphFilter = nullptr;

private:
    HRESULT m_hrCom = E_FAIL;
    LONG m_lObjectsBefore = 0;
    std::vector<IBaseFilter*> m_handedOver;
};

} // namespace dv_test
