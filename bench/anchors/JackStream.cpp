// The JACK anchor's player and recorder, clients of a JACK server as ordinary as pacat's and
// pw-record's are of theirs: two ports each, samples converted between the stream's 16-bit
// frames and JACK's float buffers (exactly, both ways), the process callback touching nothing
// but the ports and a lock-free ring buffer.
//
//   jack_stream record <client name> <file>
//     records its two input ports into a WAV file until SIGTERM or SIGINT;
//   jack_stream play <file>
//     connects its two output ports to the input ports of every client whose name begins
//     "bench-rec", then plays the WAV file once and ends.
#include "bench/anchors/WavFile.h"

#include <jack/jack.h>
#include <jack/ringbuffer.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace dv_anchors;

namespace {

// Four seconds of frames: 4 * 48000 * 4 = 768000 bytes, against a drain about every 20 ms, so the
// file writes can stall for a while before frames are lost.
constexpr size_t RING_BYTES = 4 * RATE * FRAME_BYTES;
// The most frames RecordCycle converts at once, which keeps its buffer at a fixed 512 samples on
// the stack however long the cycle is.
constexpr jack_nframes_t CHUNK_FRAMES = 256;
constexpr auto DRAIN_GAP = std::chrono::milliseconds(20);
// The recorder registers these names and ConnectRecorders searches for them, so both sides must
// use the same list.
const char* const PORT_NAMES[CHANNELS] = {"in_1", "in_2"};
const char* const OUT_PORT_NAMES[CHANNELS] = {"out_1", "out_2"};

// The one kind of object a signal handler may portably write; Record polls it between drains.
volatile std::sig_atomic_t g_bStop = 0;

void OnStopSignal(int) {
    g_bStop = 1;
}

// Undoes ToFloat: 16384 becomes 0.5 and comes back as 16384. The limits matter for input from
// elsewhere: 1.0 gives 32768, one more than a short holds, and is held to 32767.
short ToSample(float f) {
    const long l = std::lrint(f * 32768.0f);
    return static_cast<short>(l < -32768 ? -32768 : (l > 32767 ? 32767 : l));
}

float ToFloat(short s) {
    return static_cast<float>(s) / 32768.0f;
}

jack_client_t* OpenClient(const char* pszName) {
    jack_status_t status{};
    // With JackNoStartServer the open fails when no server runs, instead of starting one.
    jack_client_t* pClient = jack_client_open(pszName, JackNoStartServer, &status);
    if (pClient == nullptr) {
        std::fprintf(stderr, "jack_stream: no JACK server (status 0x%x)\n",
                     static_cast<unsigned>(status));
    }
    return pClient;
}

bool RegisterPorts(jack_client_t* pClient, const char* const (&names)[CHANNELS],
                   unsigned long flags, jack_port_t* (&ports)[CHANNELS]) {
    for (unsigned i = 0; i < CHANNELS; ++i) {
        ports[i] = jack_port_register(pClient, names[i], JACK_DEFAULT_AUDIO_TYPE, flags, 0);
        if (ports[i] == nullptr) {
            return false;
        }
    }
    return true;
}

// Shared by JACK's thread, which writes the ring, and the main thread, which reads it. The ring
// needs no lock only while there is one writer and one reader.
struct Recorder {
    jack_port_t* ports[CHANNELS] = {};
    jack_ringbuffer_t* pRing = nullptr;
    std::atomic<bool> bOverrun{false};
};

int RecordCycle(jack_nframes_t nFrames, void* pArg) {
    auto* pRecorder = static_cast<Recorder*>(pArg);
    const float* channels[CHANNELS];
    for (unsigned c = 0; c < CHANNELS; ++c) {
        channels[c] = static_cast<const float*>(jack_port_get_buffer(pRecorder->ports[c], nFrames));
    }
    short chunk[CHUNK_FRAMES * CHANNELS];
    for (jack_nframes_t i = 0; i < nFrames; i += CHUNK_FRAMES) {
        // The last chunk takes what remains: 600 frames go as 256, 256 and 88.
        const jack_nframes_t n = nFrames - i < CHUNK_FRAMES ? nFrames - i : CHUNK_FRAMES;
        for (jack_nframes_t k = 0; k < n; ++k) {
            for (unsigned c = 0; c < CHANNELS; ++c) {
                chunk[k * CHANNELS + c] = ToSample(channels[c][i + k]);
            }
        }
        const size_t cb = n * FRAME_BYTES;
        // A chunk that does not fit is dropped whole, so the ring holds only whole frames and the
        // channels cannot change places. The callback must not wait or print, so it sets a flag
        // that Record reports at the end.
        if (jack_ringbuffer_write_space(pRecorder->pRing) < cb) {
            pRecorder->bOverrun = true;
        } else {
            jack_ringbuffer_write(pRecorder->pRing, reinterpret_cast<const char*>(chunk), cb);
        }
    }
    return 0;
}

ULONG Drain(jack_ringbuffer_t* pRing, std::ofstream& out) {
    ULONG cbDrained = 0;
    jack_ringbuffer_data_t parts[2];
    // The readable bytes may wrap round the end of the ring, so they come as two parts; the second
    // is empty when they do not.
    jack_ringbuffer_get_read_vector(pRing, parts);
    for (const auto& part : parts) {
        out.write(part.buf, static_cast<std::streamsize>(part.len));
        cbDrained += static_cast<ULONG>(part.len);
    }
    // Gives the space back to the callback, so it must follow the writes: before them, the bytes
    // could be overwritten while still being read.
    jack_ringbuffer_read_advance(pRing, cbDrained);
    return cbDrained;
}

int Record(const char* pszName, const char* pszFile) {
    std::ofstream out(pszFile, std::ios::binary);
    // Holds the place of the real header, which has the same length and is written over this one
    // once the size is known.
    out << WavHeader(0);
    jack_client_t* pClient = OpenClient(pszName);
    if (pClient == nullptr) {
        return 1;
    }
    Recorder recorder;
    // Must exist before the client is activated, since the callback may run from then on.
    recorder.pRing = jack_ringbuffer_create(RING_BYTES);
    if (!RegisterPorts(pClient, PORT_NAMES, JackPortIsInput, recorder.ports) ||
        jack_set_process_callback(pClient, RecordCycle, &recorder) != 0 ||
        jack_activate(pClient) != 0) {
        std::fprintf(stderr, "jack_stream: cannot record\n");
        return 1;
    }
    std::signal(SIGTERM, OnStopSignal);
    std::signal(SIGINT, OnStopSignal);
    ULONG cbData = 0;
    while (!g_bStop) {
        std::this_thread::sleep_for(DRAIN_GAP);
        cbData += Drain(recorder.pRing, out);
    }
    // Ends the callbacks, so the drain that follows takes all that is left and nothing is added
    // behind it. The ring is freed only after the client is closed.
    jack_deactivate(pClient);
    cbData += Drain(recorder.pRing, out);
    jack_client_close(pClient);
    jack_ringbuffer_free(recorder.pRing);
    out.seekp(0);
    out << WavHeader(cbData);
    if (recorder.bOverrun) {
        std::fprintf(stderr, "jack_stream: the recorder fell behind and lost frames\n");
    }
    return out ? 0 : 1;
}

// The samples are loaded before activation, and from then on only the callback uses them and the
// offset. The two flags cross threads: bConnected from Play to the callback, bDone back.
struct Player {
    jack_port_t* ports[CHANNELS] = {};
    std::vector<BYTE> samples;
    size_t offset = 0;
    std::atomic<bool> bConnected{false};
    std::atomic<bool> bDone{false};
};

// Silence until the ports are connected, then the file, then silence again.
int PlayCycle(jack_nframes_t nFrames, void* pArg) {
    auto* pPlayer = static_cast<Player*>(pArg);
    float* channels[CHANNELS];
    for (unsigned c = 0; c < CHANNELS; ++c) {
        channels[c] = static_cast<float*>(jack_port_get_buffer(pPlayer->ports[c], nFrames));
    }
    for (jack_nframes_t k = 0; k < nFrames; ++k) {
        // Until the ports are connected the offset stands still, so no frame is lost to an
        // unconnected port. An incomplete frame at the end is not played: of 10 bytes, 8 are.
        const bool bPlaying =
            pPlayer->bConnected && pPlayer->offset + FRAME_BYTES <= pPlayer->samples.size();
        short frame[CHANNELS] = {};
        if (bPlaying) {
            std::memcpy(frame, &pPlayer->samples[pPlayer->offset], FRAME_BYTES);
            pPlayer->offset += FRAME_BYTES;
        }
        for (unsigned c = 0; c < CHANNELS; ++c) {
            channels[c][k] = ToFloat(frame[c]);
        }
    }
    if (pPlayer->offset + FRAME_BYTES > pPlayer->samples.size()) {
        pPlayer->bDone = true;
    }
    return 0;
}

// Connects port c of the player to port c of every recorder.
bool ConnectRecorders(jack_client_t* pClient, const Player& player) {
    for (unsigned c = 0; c < CHANNELS; ++c) {
        // For c = 0 the pattern is "^bench-rec.*:in_1$".
        const std::string pattern = std::string("^bench-rec.*:") + PORT_NAMES[c] + "$";
        const char** names =
            jack_get_ports(pClient, pattern.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput);
        // Null means that no port matched, so the recorders must be running before the player
        // starts.
        if (names == nullptr) {
            return false;
        }
        for (const char** ppName = names; *ppName != nullptr; ++ppName) {
            jack_connect(pClient, jack_port_name(player.ports[c]), *ppName);
        }
        jack_free(names);
    }
    return true;
}

int Play(const char* pszFile) {
    Player player;
    if (!ReadWavSamples(pszFile, &player.samples)) {
        std::fprintf(stderr, "jack_stream: %s is no WAV file\n", pszFile);
        return 1;
    }
    jack_client_t* pClient = OpenClient("bench-play");
    if (pClient == nullptr) {
        return 1;
    }
    // The order counts: JACK connects only the ports of an active client, so the callback is
    // already running, playing silence, while the connections are made.
    if (!RegisterPorts(pClient, OUT_PORT_NAMES, JackPortIsOutput, player.ports) ||
        jack_set_process_callback(pClient, PlayCycle, &player) != 0 ||
        jack_activate(pClient) != 0 || !ConnectRecorders(pClient, player)) {
        std::fprintf(stderr, "jack_stream: cannot play to the recorders\n");
        jack_client_close(pClient);
        return 1;
    }
    // Set only after both channels have been connected, so that they start together at the file's
    // first frame.
    player.bConnected = true;
    while (!player.bDone) {
        std::this_thread::sleep_for(DRAIN_GAP);
    }
    // Ends the callbacks before the player they point to goes out of scope.
    jack_client_close(pClient);
    return 0;
}

} // namespace

// The argument count is tested first, so no missing argument is read. Wrong usage exits with 2, a
// failed run with 1.
int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "record") == 0) {
        return Record(argv[2], argv[3]);
    }
    if (argc == 3 && std::strcmp(argv[1], "play") == 0) {
        return Play(argv[2]);
    }
    std::fprintf(stderr, "usage: jack_stream record <client name> <file> | play <file>\n");
    return 2;
}
