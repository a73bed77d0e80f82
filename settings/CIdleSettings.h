// What the source does while nothing plays into the card, as set under the card's settings key
// of the user (HKEY_CURRENT_USER) or of the machine (HKEY_LOCAL_MACHINE); the user's value wins.
//   WhenIdle    "wait" (the default): the pin offers a format only once a player has published
//               one, and delivers only what is played;
//               "silence": it offers a format before any player, and delivers silence in real
//               time while nothing plays.
//   IdleFormat  "rate,bits,channels" of integer PCM (8 or 16 bits, mono or stereo) offered
//               before any player; 48000,16,2 without one.
//   LastFormat  the user's only: the format the last player published (its subtype and format
//               block), which the source remembers and offers before IdleFormat.
#pragma once

#include "baseclasses/CMediaType.h"

#include <string>
#include <vector>

class CIdleSettings {
public:
    enum class WhenIdle { Wait, Silence };

    static const WCHAR WHEN_IDLE[];
    static const WCHAR IDLE_FORMAT[];
    static const WCHAR LAST_FORMAT[];
    // The IdleFormat of a card where none is set.
    static const WCHAR DEFAULT_IDLE_FORMAT[];

    // Reads the settings as they are now; what is missing or cannot be read takes the default.
    void Read();

    WhenIdle Mode() const { return m_mode; }
    // The type offered before a player publishes one.
    const CMediaType& IdleType() const { return m_mtIdle; }

    // Stores the user's LastFormat when mt differs from the type offered before a player.
    void Remember(const CMediaType& mt);

    // "wait" or "silence", in any case.
    static BOOL ParseWhenIdle(const std::wstring& text, WhenIdle* pMode);
    static std::wstring WhenIdleText(WhenIdle mode);
    // "rate,bits,channels" as the media type a player of that format publishes.
    static BOOL ParseIdleFormat(const std::wstring& text, CMediaType* pmt);
    // A LastFormat value as a media type; FALSE for bytes that are not one the source can offer.
    static BOOL ParseLastFormat(const std::vector<BYTE>& value, CMediaType* pmt);

    // The text of a value as this user's key gives it, else the machine's: the root it came
    // from, or nullptr when neither has it.
    static HKEY ReadInEffect(LPCWSTR pszName, std::wstring* pText);
    // Whose a value is, for people: "set for this user", "set for this machine" (hRoot of
    // HKEY_LOCAL_MACHINE) or, for nullptr, "the default".
    static std::wstring OriginText(HKEY hRoot);
    // Write one setting under the key of hRoot; HRESULT_FROM_WIN32 of the registry's error. A
    // user's IdleFormat also forgets the user's LastFormat, which would be offered before it.
    static HRESULT WriteWhenIdle(HKEY hRoot, WhenIdle mode);
    static HRESULT WriteIdleFormat(HKEY hRoot, const std::wstring& text);

private:
    static BOOL ReadWhenIdle(HKEY hRoot, WhenIdle* pMode);
    static BOOL ReadIdleFormat(HKEY hRoot, CMediaType* pmt);
    static BOOL ReadLastFormat(CMediaType* pmt);

    WhenIdle m_mode = WhenIdle::Wait;
    CMediaType m_mtIdle;
};
