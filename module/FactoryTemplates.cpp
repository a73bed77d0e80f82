// The table through which the base classes' class factory creates the module's filters and
// their registration enters them in the system.
#include "baseclasses/CFactoryTemplate.h"
#include "module/SetupRecords.h"
#include "sink/CTulvaneSink.h"
#include "sink/SinkClassId.h"
#include "source/CTulvaneSource.h"
#include "source/SourceIds.h"

CFactoryTemplate g_Templates[] = {
    {TULVANE_SINK_NAME, &CLSID_TulvaneSink, CTulvaneSink::CreateInstance, nullptr, &g_sudSink},
    {SOURCE_FILTER_NAME, &CLSID_TulvaneSource, CTulvaneSource::CreateInstance, nullptr,
     &g_sudSource},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
