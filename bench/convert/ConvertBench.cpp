// Our converter beside sox's `rate -v` on the same input in the same run, from 44.1 to 48 kHz
// and back, into float and into 16 bits (sox without dither, as we have none): the SNR of a
// 997 Hz sine, the passband's largest deviation up to 0.9 of the lower Nyquist frequency, the
// rejection of images (up) or aliases (down), and the CPU per second of a stereo stream in 10 ms
// packets. sox's CPU is that of its command less that of the same command without the rate
// effect: its own reading and writing of files is not counted against it.
//   convert_bench [seconds of the CPU stream, default 60]
// Prints one line per figure: "convert <in>-<out> <float|s16> <snr|passband|images|aliases|cpu>
// ours <x> sox <y> <unit>", the passband as its largest deviation (in thousandths of a dB),
// images and aliases as dB below the tone (200: nothing came out at all).
#include "bench/support/BenchClock.h"
#include "convert/CAudioConverter.h"
#include "convert/CSampleCodec.h"
#include "tests/support/SineFit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr double kAmplitude = 0.5;
constexpr double kTwoPi = 6.283185307179586476925286766559;
constexpr int kCpuRepeats = 3;
constexpr double kNothingDb = 200.0;

struct Output {
    const char* name;
    WORD wBits;
    bool bFloat;
    const char* soxEncoding;
};

const Output kOutputs[] = {{"float", 32, true, "floating-point"},
                           {"s16", 16, false, "signed-integer"}};

std::string g_dir;

std::string PathOf(const std::string& name) {
    return g_dir + "/" + name;
}

// A float sine of dFrequency at kAmplitude on every channel.
std::vector<float> Sine(DWORD dwRate, WORD wChannels, double dSeconds, double dFrequency) {
    const size_t frames = static_cast<size_t>(dwRate * dSeconds);
    std::vector<float> samples(frames * wChannels);
    for (size_t i = 0; i < frames; ++i) {
        const double dCycles = dFrequency * static_cast<double>(i) / dwRate;
        const float v =
            static_cast<float>(kAmplitude * std::sin(kTwoPi * (dCycles - std::floor(dCycles))));
        std::fill_n(samples.begin() + static_cast<std::ptrdiff_t>(i * wChannels), wChannels, v);
    }
    return samples;
}

std::vector<BYTE> Bytes(const std::vector<float>& samples) {
    const BYTE* p = reinterpret_cast<const BYTE*>(samples.data());
    return std::vector<BYTE>(p, p + samples.size() * sizeof(float));
}

// The first channel's samples of bytes in format.
std::vector<double> FirstChannel(const CWaveFormat& format, const std::vector<BYTE>& bytes) {
    const CSampleCodec codec(format);
    std::vector<double> samples(bytes.size() / format.BlockAlign());
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = codec.Decode(bytes.data() + i * format.BlockAlign(), 0);
    }
    return samples;
}

// Our conversion of the input in 10 ms packets, and the CPU seconds it took.
std::vector<BYTE> OursConvert(const CWaveFormat& in, const CWaveFormat& out,
                              const std::vector<BYTE>& input, double* pCpuSeconds) {
    CAudioConverter converter;
    if (converter.SetFormats(in, out) != S_OK) {
        std::fprintf(stderr, "convert_bench: %ls to %ls refused\n", in.Describe().c_str(),
                     out.Describe().c_str());
        std::exit(1);
    }
    const LONG cbPacket = static_cast<LONG>(in.BytesPerSecond() / 100);
    std::vector<BYTE> output(static_cast<size_t>(converter.MaxOutputBytes(cbPacket)) *
                             (input.size() / cbPacket + 2));
    const double dStart = dv_bench::ProcessCpuSeconds();
    size_t cbOut = 0;
    for (size_t offset = 0; offset < input.size(); offset += cbPacket) {
        const LONG cb = static_cast<LONG>(std::min<size_t>(cbPacket, input.size() - offset));
        cbOut += converter.Convert(input.data() + offset, cb, output.data() + cbOut);
    }
    cbOut += converter.Drain(output.data() + cbOut);
    *pCpuSeconds = dv_bench::ProcessCpuSeconds() - dStart;
    output.resize(cbOut);
    return output;
}

// Runs sox with the arguments and gives the CPU seconds it took; exits when it fails.
double RunSox(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("sox"));
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "sox", nullptr, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "convert_bench: sox cannot be started (scripts/install-deps)\n");
        std::exit(1);
    }
    int status = 0;
    rusage usage = {};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "convert_bench: sox failed\n");
        std::exit(1);
    }
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// sox's conversion of the same input, through raw files, and the CPU seconds of its rate effect.
std::vector<BYTE> SoxConvert(const CWaveFormat& in, const Output& output, DWORD dwOutRate,
                             const std::vector<BYTE>& input, double* pCpuSeconds) {
    const std::string inPath = PathOf("in.raw");
    const std::string outPath = PathOf("out.raw");
    std::ofstream(inPath, std::ios::binary)
        .write(reinterpret_cast<const char*>(input.data()),
               static_cast<std::streamsize>(input.size()));
    const std::vector<std::string> read = {"-q", "-D",
                                           "-t", "raw",
                                           "-r", std::to_string(in.Rate()),
                                           "-c", std::to_string(in.Channels()),
                                           "-e", "floating-point",
                                           "-b", "32",
                                           "-L", inPath,
                                           "-t", "raw",
                                           "-e", output.soxEncoding,
                                           "-b", std::to_string(output.wBits),
                                           "-L", outPath};
    std::vector<std::string> plain = read;
    plain.back() = PathOf("plain.raw");
    std::vector<std::string> rate = read;
    rate.insert(rate.end(), {"rate", "-v", std::to_string(dwOutRate)});
    double dRate = RunSox(rate);
    if (pCpuSeconds != nullptr) {
        double dPlain = RunSox(plain);
        for (int i = 1; i < kCpuRepeats; ++i) {
            dRate = std::min(dRate, RunSox(rate));
            dPlain = std::min(dPlain, RunSox(plain));
        }
        *pCpuSeconds = std::max(0.0, dRate - dPlain);
    }
    std::ifstream file(outPath, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(file), {});
}

struct Converted {
    std::vector<double> ours;
    std::vector<double> sox;
};

// One mono sine through both converters.
Converted ConvertTone(DWORD dwIn, DWORD dwOut, const Output& output, double dFrequency) {
    const CWaveFormat in = CWaveFormat::Make(dwIn, 1, 32, true);
    const CWaveFormat out = CWaveFormat::Make(dwOut, 1, output.wBits, output.bFloat);
    const std::vector<BYTE> input = Bytes(Sine(dwIn, 1, 1.0, dFrequency));
    double dIgnored = 0;
    Converted converted;
    converted.ours = FirstChannel(out, OursConvert(in, out, input, &dIgnored));
    converted.sox = FirstChannel(out, SoxConvert(in, output, dwOut, input, nullptr));
    return converted;
}

// What lies between the first and last 50 ms, where both converters' sums stand on the stream.
struct Middle {
    const double* p;
    size_t frames;
    long long first;
};

Middle MiddleOf(const std::vector<double>& samples, DWORD dwRate) {
    const size_t edge = dwRate / 20;
    return {samples.data() + edge, samples.size() - 2 * edge, static_cast<long long>(edge)};
}

dv_test::SineFit Fit(const std::vector<double>& samples, DWORD dwRate, double dFrequency) {
    const Middle m = MiddleOf(samples, dwRate);
    return dv_test::FitSine(m.p, m.frames, 1, dFrequency / dwRate, m.first);
}

// Where a frequency of the continuous signal lands once sampled at dwRate.
double Folded(double dFrequency, DWORD dwRate) {
    return std::fabs(dFrequency - dwRate * std::round(dFrequency / dwRate));
}

// The image of an input tone of dFrequency (at dwIn - dFrequency) in the output, dB below the
// tone: the tone is fitted and taken out first, so that it does not leak into the image's fit.
double ImageDb(std::vector<double> samples, DWORD dwIn, DWORD dwOut, double dFrequency) {
    const dv_test::SineFit tone = Fit(samples, dwOut, dFrequency);
    const size_t edge = dwOut / 20;
    dv_test::RemoveSine(samples.data() + edge, samples.size() - 2 * edge, 1, dFrequency / dwOut,
                        static_cast<long long>(edge), tone);
    const dv_test::SineFit image = Fit(samples, dwOut, Folded(dwIn - dFrequency, dwOut));
    return 20 * std::log10(image.dAmplitude / kAmplitude);
}

// What comes out of an input tone the output cannot hold, dB below the tone; nothing at all
// (sox's float output is exactly silent there) counts as kNothingDb.
double LeakDb(const std::vector<double>& samples, DWORD dwOut) {
    const Middle m = MiddleOf(samples, dwOut);
    return std::max(-kNothingDb, dv_test::LevelDb(m.p, m.frames, 1, kAmplitude));
}

void Print(DWORD dwIn, DWORD dwOut, const Output& output, const char* figure, double dOurs,
           double dSox, const char* unit) {
    std::printf("convert %lu-%lu %s %s ours %.4f sox %.4f %s\n", static_cast<unsigned long>(dwIn),
                static_cast<unsigned long>(dwOut), output.name, figure, dOurs, dSox, unit);
    std::fflush(stdout);
}

void Measure(DWORD dwIn, DWORD dwOut, const Output& output, double dCpuSeconds) {
    Converted tone = ConvertTone(dwIn, dwOut, output, 997);
    Print(dwIn, dwOut, output, "snr", Fit(tone.ours, dwOut, 997).dSnrDb,
          Fit(tone.sox, dwOut, 997).dSnrDb, "dB");

    const double dEdge = 0.9 * std::min(dwIn, dwOut) / 2;
    double dOursFlat = 0;
    double dSoxFlat = 0;
    double dOursRejection = kNothingDb;
    double dSoxRejection = kNothingDb;
    for (const double dFrequency : {20.0, 1000.0, 5000.0, 10000.0, 15000.0, dEdge}) {
        tone = ConvertTone(dwIn, dwOut, output, dFrequency);
        const auto deviation = [&](const std::vector<double>& samples) {
            return std::fabs(20 *
                             std::log10(Fit(samples, dwOut, dFrequency).dAmplitude / kAmplitude));
        };
        dOursFlat = std::max(dOursFlat, deviation(tone.ours));
        dSoxFlat = std::max(dSoxFlat, deviation(tone.sox));
        if (dwOut > dwIn && dFrequency >= 10000) {
            dOursRejection = std::min(dOursRejection, -ImageDb(tone.ours, dwIn, dwOut, dFrequency));
            dSoxRejection = std::min(dSoxRejection, -ImageDb(tone.sox, dwIn, dwOut, dFrequency));
        }
    }
    Print(dwIn, dwOut, output, "passband", 1000 * dOursFlat, 1000 * dSoxFlat, "mdB");
    if (dwOut < dwIn) {
        // Tones between the two Nyquist frequencies, which would fold back into the output.
        const double dLow = dwOut / 2.0;
        const double dHigh = dwIn / 2.0;
        for (const double dFrequency : {dLow + 50, (dLow + dHigh) / 2, dHigh - 50}) {
            tone = ConvertTone(dwIn, dwOut, output, dFrequency);
            dOursRejection = std::min(dOursRejection, -LeakDb(tone.ours, dwOut));
            dSoxRejection = std::min(dSoxRejection, -LeakDb(tone.sox, dwOut));
        }
    }
    Print(dwIn, dwOut, output, dwOut > dwIn ? "images" : "aliases", dOursRejection, dSoxRejection,
          "dB");

    const CWaveFormat in = CWaveFormat::Make(dwIn, 2, 32, true);
    const CWaveFormat out = CWaveFormat::Make(dwOut, 2, output.wBits, output.bFloat);
    const std::vector<BYTE> stream = Bytes(Sine(dwIn, 2, dCpuSeconds, 997));
    double dOurs = 1e9;
    for (int i = 0; i < kCpuRepeats; ++i) {
        double dSeconds = 0;
        OursConvert(in, out, stream, &dSeconds);
        dOurs = std::min(dOurs, dSeconds);
    }
    double dSox = 0;
    SoxConvert(in, output, dwOut, stream, &dSox);
    Print(dwIn, dwOut, output, "cpu", dOurs * 1000 / dCpuSeconds, dSox * 1000 / dCpuSeconds,
          "ms/s");
}

} // namespace

int main(int argc, char** argv) {
    const double dCpuSeconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    if (dCpuSeconds < 1.0) {
        std::fprintf(stderr, "usage: convert_bench [seconds of the CPU stream, at least 1]\n");
        return 2;
    }
    char dir[] = "/tmp/convert_bench.XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        std::perror("convert_bench: mkdtemp");
        return 1;
    }
    g_dir = dir;
    for (const Output& output : kOutputs) {
        Measure(44100, 48000, output, dCpuSeconds);
        Measure(48000, 44100, output, dCpuSeconds);
    }
    std::remove(PathOf("in.raw").c_str());
    std::remove(PathOf("out.raw").c_str());
    std::remove(PathOf("plain.raw").c_str());
    rmdir(dir);
    return 0;
}
