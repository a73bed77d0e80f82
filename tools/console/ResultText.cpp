// The words for each HRESULT the tool reports, the same on both builds.
#include "tools/console/ResultText.h"

#include "tools/console/Text.h"

#include "platform/directshow.h"

namespace {

// Turns an HRESULT into text for messages. DescribeResult searches kResults from the top for an
// equal code and appends its words to what HexResult prints; a code without an entry, success
// codes included, comes out as the hex number alone. The table is constant and no state is kept,
// so calls do not depend on each other. A new wording needs just a new row.
struct ResultName {
    HRESULT hr;
    const wchar_t* text;
};

// Builds the HRESULT of a Win32 error by setting the failure bit and the Win32 facility above the
// code: 126 is 0x7E, which gives 0x8007007E. The error must fit in the low 16 bits, as nothing is
// masked off, and 0 would give 0x80070000, not S_OK.
constexpr HRESULT WIN32_RESULT(DWORD error) {
    return static_cast<HRESULT>(0x80070000UL | error);
}

// The results the card, COM, the loader and the graph give in practice.
const ResultName kResults[] = {
    {E_FAIL, L"unspecified failure"},
    {E_UNEXPECTED, L"unexpected failure"},
    {E_NOTIMPL, L"not implemented"},
    {E_NOINTERFACE, L"interface not supported"},
    {E_POINTER, L"null pointer"},
    {E_ABORT, L"aborted"},
    {E_PENDING, L"not ready yet"},
    {E_ACCESSDENIED, L"access denied"},
    {E_OUTOFMEMORY, L"out of memory"},
    {E_INVALIDARG, L"invalid argument"},
    {REGDB_E_CLASSNOTREG, L"class not registered"},
    {CLASS_E_CLASSNOTAVAILABLE, L"the module does not serve this class"},
    {CO_E_NOTINITIALIZED, L"COM is not initialised"},
    {WIN32_RESULT(2), L"the file was not found"},
    {WIN32_RESULT(3), L"the path was not found"},
    {WIN32_RESULT(126), L"the module or one of its dependencies was not found"},
    {WIN32_RESULT(123), L"the object name is not valid"},
    {WIN32_RESULT(127), L"the module lacks the entry point"},
    {WIN32_RESULT(183), L"the object already exists"},
    {WIN32_RESULT(193), L"not a loadable 64-bit module"},
    {WIN32_RESULT(1114), L"the module refused to load"},
    {VFW_E_INVALIDMEDIATYPE, L"invalid media type"},
    {VFW_E_ALREADY_CONNECTED, L"already connected"},
    {VFW_E_NO_TYPES, L"no media types"},
    {VFW_E_NO_ACCEPTABLE_TYPES, L"no acceptable media type"},
    {VFW_E_NOT_CONNECTED, L"not connected"},
    {VFW_E_CANNOT_CONNECT, L"cannot connect"},
    {VFW_E_TYPE_NOT_ACCEPTED, L"media type not accepted"},
    {VFW_E_NOT_STOPPED, L"the graph is not stopped"},
    {VFW_E_WRONG_STATE, L"wrong state"},
    {VFW_E_RUNTIME_ERROR, L"streaming error"},
    {VFW_E_SAMPLE_REJECTED, L"sample rejected"},
};

} // namespace

std::wstring HexResult(HRESULT hr) {
    // HRESULT is signed and %X takes an unsigned value, hence the cast; E_FAIL prints as
    // 0x80004005.
    return Printf(L"0x%08X", static_cast<unsigned>(hr));
}

std::wstring DescribeResult(HRESULT hr) {
    for (const ResultName& entry : kResults) {
        if (entry.hr == hr) {
            return HexResult(hr) + L" (" + entry.text + L")";
        }
    }
    return HexResult(hr);
}
