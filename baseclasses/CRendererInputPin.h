// The input pin of a CBaseRenderer: connection hooks, samples, end of stream and flushing all go
// to the renderer.
#pragma once

#include "baseclasses/CBaseInputPin.h"

class CBaseRenderer;

class CRendererInputPin : public CBaseInputPin {
public:
    CRendererInputPin(CBaseRenderer* pRenderer, HRESULT* phr, LPCWSTR pPinName);

    HRESULT STDMETHODCALLTYPE Receive(IMediaSample* pMediaSample) override;
    HRESULT STDMETHODCALLTYPE EndOfStream() override;
    HRESULT STDMETHODCALLTYPE BeginFlush() override;
    HRESULT STDMETHODCALLTYPE EndFlush() override;

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    // Stores the type in the pin, then gives it to the renderer; a refusal fails the connection.
    HRESULT SetMediaType(const CMediaType* pmt) override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    HRESULT BreakConnect() override;

protected:
    CBaseRenderer* m_pRenderer;
};
