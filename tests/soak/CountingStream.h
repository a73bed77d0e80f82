// The soak's stream: packet k holds 1 + k % SOAK_MAX_WORDS 32-bit words, and the words count up
// from 0 across packets, so that a reader tells a lost, repeated, reordered, cut or damaged
// packet from the right one at its first wrong word.
#pragma once

#include "channel/CSharedMemory.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// 1,764 bytes: 10 ms of 44.1 kHz 16-bit stereo.
constexpr UINT SOAK_MAX_WORDS = 441;
constexpr LONGLONG SOAK_PACKET_BYTES = SOAK_MAX_WORDS * 4;

class CountingWriter {
public:
    // Writes the next packet into a slot no reader is owed, waiting up to dwMaxWaitMs for one;
    // E_PENDING when none came free.
    HRESULT WriteNext(CSharedMemory& writer, DWORD dwMaxWaitMs) {
        CSharedStream* pSlot = nullptr;
        const HRESULT hr = writer.AcquireWriteSlotWithin(&pSlot, ACQUIRE_WAIT, dwMaxWaitMs);
        if (hr != S_OK) {
            return hr;
        }
        m_words.resize(1 + m_cPackets % SOAK_MAX_WORDS);
        for (std::uint32_t& word : m_words) {
            word = m_uNext++;
        }
        UINT cbWritten = 0;
        pSlot->Write(reinterpret_cast<const BYTE*>(m_words.data()),
                     static_cast<UINT>(m_words.size() * 4), &cbWritten);
        pSlot->Release();
        ++m_cPackets;
        return cbWritten == m_words.size() * 4 ? S_OK : E_FAIL;
    }
    std::uint64_t Packets() const { return m_cPackets; }

private:
    std::uint32_t m_uNext = 0;
    std::uint64_t m_cPackets = 0;
    std::vector<std::uint32_t> m_words;
};

class CountingReader {
public:
    // Takes every packet readable now; false once a packet was wrong (Error() says how).
    bool ReadAvailable(CSharedMemory& reader) {
        CSharedStream* pSlot = nullptr;
        while (m_error.empty() && reader.AcquireReadSlot(&pSlot, ACQUIRE_NOWAIT) == S_OK) {
            const LONGLONG cb = pSlot->GetActualLength();
            BYTE* pData = nullptr;
            pSlot->GetPointer(&pData);
            Check(pData, cb);
            pSlot->Release();
        }
        return m_error.empty();
    }
    std::uint64_t Packets() const { return m_cPackets; }
    const std::string& Error() const { return m_error; }

private:
    void Check(const BYTE* pData, LONGLONG cb) {
        const LONGLONG cbExpected = 4 * (1 + static_cast<LONGLONG>(m_cPackets % SOAK_MAX_WORDS));
        const std::string packet = "packet " + std::to_string(m_cPackets);
        if (cb != cbExpected) {
            m_error =
                packet + ": " + std::to_string(cb) + " bytes, not " + std::to_string(cbExpected);
            return;
        }
        for (LONGLONG i = 0; i < cb; i += 4) {
            std::uint32_t word;
            std::memcpy(&word, pData + i, 4);
            if (word != m_uNext) {
                m_error = packet + ": word " + std::to_string(word) + " where " +
                          std::to_string(m_uNext) + " belongs";
                return;
            }
            ++m_uNext;
        }
        ++m_cPackets;
    }

    std::uint32_t m_uNext = 0;
    std::uint64_t m_cPackets = 0;
    std::string m_error;
};
