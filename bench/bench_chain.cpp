// The whole receive chain, one ring block per iteration, exactly as the data
// processing worker runs it per mode: decimation in place, fast FIR channel
// filter, level meter, AGC, detector, resampler to 8000 Hz (16000 Hz complex
// in RAW). Against it, on the same input, liquid-dsp's nearest equivalent:
// resamp2_crcf half-band cascade with the same stages, fftfilt_cccf (513
// complex taps, 512-sample steps), agc_crcf, the detector (real part,
// ampmodem DSB with carrier / suppressed carrier, freqdem) and resamp_rrrf /
// resamp_crcf; wideband FM as freqdem + resamp2_rrrf cascade + de-emphasis,
// wide AM as envelope + DC block + resamp2_rrrf cascade + agc_rrrf.
//
// Prints per benchmark: ns per input sample, input samples per second
// (items), the real-time factor against the receiver's rate, and at the end
// the ratio liquid-dsp CPU time / own CPU time per mode and rate.
#include <benchmark/benchmark.h>

#include <complex> // before liquid.h: its complex type becomes std::complex<float>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "benchsupport.h"
#include "dsp/agc.h"
#include "dsp/amdetector.h"
#include "dsp/decimate.h"
#include "dsp/fastfir.h"
#include "dsp/fmdetector.h"
#include "dsp/fractresampler.h"
#include "dsp/levelmeter.h"
#include "dsp/pskcharsink.h"
#include "dsp/pskdemod.h"
#include "dsp/ssbdetector.h"
#include "dsp/syncamdetector.h"
#include "dsp/wamdemod.h"
#include "dsp/wfmdemod.h"

#ifdef HALVEX_HAVE_LIQUID
#include <liquid/liquid.h>
#endif

namespace {

using benchsupport::SetCounters;

// One value per demodulation path that both chains switch on; Wfm and Wam take the wide path,
// which skips the channel filter and the AGC before the detector.
enum class Mode { Usb, Am, Sam, Fm, Psk, Raw, Wfm, Wam };

// One benchmark case: a mode at a receiver I/Q rate; main lists sixteen of them.
struct Setup {
    const char* name;
    Mode mode;
    float inRate; // Hz, the receiver's I/Q rate
};

// Upper bound on a ring block and the length of each of OwnChain's work vectors; bufSize is
// clamped to it.
constexpr int MAX_BLOCK = 16384;

bool IsWide(Mode m) { return m == Mode::Wfm || m == Mode::Wam; }

// Pass band of the channel filter per mode, Hz.
void Band(Mode m, float& lo, float& hi)
{
    // Usb is one-sided, 300 to 2800 Hz above the tuned frequency; every other mode is symmetric,
    // and Am, Sam, Raw and the wide modes all take the default ±2500 Hz, which the wide modes
    // never use.
    switch (m) {
    case Mode::Usb: lo = 300.0f; hi = 2800.0f; break;
    case Mode::Fm: lo = -6000.0f; hi = 6000.0f; break;
    case Mode::Psk: lo = -200.0f; hi = 200.0f; break;
    default: lo = -2500.0f; hi = 2500.0f; break;
    }
}

// A signal fitting the mode: tone-modulated carrier plus noise.
std::vector<CplxSample> Signal(Mode m, float fs, int n)
{
    // A fixed seed gives the same input on every run, and both chains build it from the same call.
    std::mt19937 gen(99);
    std::normal_distribution<float> noise(0.0f, 20.0f);
    std::vector<CplxSample> x(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) {
        const double t = i / double(fs);
        // A 1000 Hz modulating tone on a carrier 300 Hz off the tuned frequency.
        const double mod = std::sin(K_2PI * 1000.0 * t);
        double a = 3000.0, ph = K_2PI * 300.0 * t;
        // AM modulation depth 0.5; FM index 3 gives 3 × 1000 = 3 kHz peak deviation, and WFM index
        // 50 gives 50 kHz.
        if (m == Mode::Am || m == Mode::Sam || m == Mode::Wam)
            a *= 1.0 + 0.5 * mod;
        else if (m == Mode::Fm)
            ph += 3.0 * mod;
        else if (m == Mode::Wfm)
            ph += 50.0 * mod;
        x[size_t(i)] = {float(a * std::cos(ph)) + noise(gen), float(a * std::sin(ph)) + noise(gen)};
    }
    return x;
}

class NullSink : public CPskCharSink
{
public:
    // Accumulates the received characters so the demodulator's output has a consumer.
    void SendPskChar(quint8 ch) override { m_Count += ch; }
    unsigned m_Count = 0;
};

// The worker's blocks and calls, configured as its chain configuration does.
struct OwnChain {
    // psk is handed &sink, which is declared before psk and so is constructed by the time psk is.
    explicit OwnChain(const Setup& s) : mode(s.mode), wfm(s.inRate), wam(s.inRate), psk(&sink)
    {
        res.Prepare(65536);
        agc.SetAgcParams(-100, 0, 200);
        fm.SetSquelch(-160);
        float lo, hi;
        Band(mode, lo, hi);
        if (mode == Mode::Wfm) {
            // The wide modes take their processing rate from the demodulator, fed the decimator's
            // wide output rate; WAM's AGC runs at the demodulator's output rate because Run
            // applies it after demodulation.
            procRate = wfm.SetSampleRate(dec.SetWideRate(s.inRate, 300000.0f), true);
            agc.SetSampleRate(procRate);
        } else if (mode == Mode::Wam) {
            procRate = wam.SetSampleRate(dec.SetWideRate(s.inRate, 200000.0f));
            agc.SetSampleRate(wam.GetOutputRate());
        } else {
            // Narrow modes decimate toward 15000 Hz for FM and 3800 Hz otherwise, and every narrow
            // stage is set to the resulting rate.
            procRate = dec.SetNarrowRate(s.inRate, mode == Mode::Fm ? 15000.0f : 3800.0f);
            fir.SetSampleRate(procRate);
            fir.SetBand(lo, hi, 0.0f);
            fm.SetSampleRate(procRate);
            am.SetParams(3800.0f, procRate);
            sam.SetSampleRate(procRate);
            agc.SetSampleRate(procRate);
            psk.SetRates(procRate, 31.25f, 0);
        }
        // The block grows with the decimation ratio and is kept within 2048..16384 samples: a
        // ratio of 128 (2000000 to 15625 Hz) would give 262144 and is clamped to 16384, while a
        // ratio below 1 gives 0 and is raised to 2048.
        bufSize = std::min(MAX_BLOCK, std::max(2048, 2048 * int(s.inRate / procRate)));
    }

    // One ring block (processed in place); returns the output count.
    int Run(CplxSample* block)
    {
        // n becomes the number of samples left after decimation.
        int n = dec.Process(bufSize, block, a.data());
        if (IsWide(mode)) {
            // The wide path only meters here; its demodulator does the rest.
            meter.Process(n, a.data(), procRate);
        } else {
            // The narrow path alternates between a and b so that every detector below reads a.
            n = fir.Process(n, a.data(), b.data());
            meter.Process(n, b.data(), procRate);
            agc.Process(n, b.data(), a.data());
        }
        // Summed so the meter's work is kept; the total is passed to DoNotOptimize after the loop.
        level += meter.GetLevel();
        const float ratio = procRate / 8000.0f;
        switch (mode) {
        case Mode::Usb:
            ssb.Process(n, a.data(), audio.data());
            return res.ResampleReal(n, ratio, audio.data(), out.data(), 1.0f);
        case Mode::Am:
            am.Process(n, a.data(), audio.data());
            return res.ResampleReal(n, ratio, audio.data(), out.data(), 1.0f);
        case Mode::Sam:
            sam.Process(n, a.data(), audio.data());
            return res.ResampleReal(n, ratio, audio.data(), out.data(), 1.0f);
        case Mode::Fm:
            fm.Process(n, 4000.0f, a.data(), audio.data());
            return res.ResampleReal(n, ratio, audio.data(), out.data(), 1.0f);
        case Mode::Psk:
            psk.Process(n, a.data(), audio.data());
            return res.ResampleReal(n, ratio, audio.data(), out.data(), 1.0f);
        case Mode::Raw:
            // RAW resamples the complex samples in place to 16000 Hz instead of detecting.
            return res.ResampleComplex(n, procRate / 16000.0f, a.data(), a.data());
        case Mode::Wfm: {
            const int k = wfm.Process(n, a.data(), audio.data());
            return res.ResampleReal(k, wfm.GetOutputRate() / 8000.0f, audio.data(), out.data(), 1.0f);
        }
        case Mode::Wam: {
            const int k = wam.Process(n, a.data(), audio.data());
            // WAM's AGC works in place on the demodulated audio.
            agc.Process(k, audio.data(), audio.data());
            return res.ResampleReal(k, wam.GetOutputRate() / 8000.0f, audio.data(), out.data(), 1.0f);
        }
        }
        // Every enumerator returns above; this line only completes the function's return path.
        return 0;
    }

    Mode mode;
    float procRate = 0.0f;
    int bufSize = 0;
    float level = 0.0f;
    CDecimate dec;
    CFastFIR fir;
    CLevelMeter meter;
    CAgc agc;
    CSsbDetector ssb;
    CAmDetector am;
    CSyncAmDetector sam;
    CFmDetector fm;
    CWFmDemod wfm;
    CWAmDemod wam;
    NullSink sink;
    CPskDemod psk;
    CFractResampler res;
    std::vector<CplxSample> a = std::vector<CplxSample>(MAX_BLOCK);
    std::vector<CplxSample> b = std::vector<CplxSample>(MAX_BLOCK);
    std::vector<float> audio = std::vector<float>(MAX_BLOCK);
    std::vector<qint16> out = std::vector<qint16>(MAX_BLOCK);
};

// One iteration runs one block of bufSize input samples through the whole chain.
void BM_Chain(benchmark::State& state, Setup s)
{
    OwnChain chain(s);
    const int n = chain.bufSize;
    const std::vector<CplxSample> input = Signal(s.mode, s.inRate, n);
    std::vector<CplxSample> ring(static_cast<size_t>(n));
    int outputs = 0;
    for (auto _ : state) {
        // A fresh block each time, as the datagrams fill the ring.
        std::copy(input.begin(), input.end(), ring.begin());
        outputs += chain.Run(ring.data());
        benchmark::DoNotOptimize(outputs);
    }
    benchmark::DoNotOptimize(chain.level);
    // Average output samples per block, to compare with the liquid-dsp chain's count.
    state.counters["out/block"] = double(outputs) / double(state.iterations());
    // Items and the real-time factor are counted in input samples at the receiver's rate.
    SetCounters(state, n, s.inRate);
}

#ifdef HALVEX_HAVE_LIQUID
using cf = std::complex<float>;

// Sets up liquid-dsp objects to mirror OwnChain's stages; only the objects the mode needs are
// created, and the rest stay null.
struct LiquidChain {
    explicit LiquidChain(const Setup& s) : mode(s.mode)
    {
        // Same cascade as the own decimator plans it.
        CDecimate plan;
        float lo, hi;
        Band(mode, lo, hi);
        if (mode == Mode::Wfm || mode == Mode::Wam) {
            wideRate = plan.SetWideRate(s.inRate, mode == Mode::Wfm ? 300000.0f : 200000.0f);
            procRate = wideRate;
        } else {
            procRate = plan.SetNarrowRate(s.inRate, mode == Mode::Fm ? 15000.0f : 3800.0f);
        }
        for (int i = 0; i < plan.GetStageCount(); ++i) {
            const int taps = plan.GetStageTaps(i);
            // A tap count maps to the half-band semi-length (taps + 1) / 4: 23 taps give 6, and a
            // 4-tap stage gets 2.
            decim.push_back(resamp2_crcf_create(taps == 4 ? 2u : unsigned((taps + 1) / 4), 0.0f, 80.0f));
        }
        if (!IsWide(mode)) {
            // 513-tap Kaiser low-pass of half the bandwidth, shifted to the
            // band centre, applied in 512-sample steps.
            std::vector<float> h(513);
            // Cutoff is half the band width over the rate: USB's 2500 Hz band at a hypothetical
            // 4000 Hz gives 0.3125.
            liquid_firdes_kaiser(513, 0.5f * (hi - lo) / procRate, 60.0f, 0.0f, h.data());
            std::vector<cf> hc(513);
            // w0 is 2π times the band centre (lo + hi) / 2 over the rate; taps are rotated around
            // tap 256, so the centre tap keeps phase zero.
            const float w0 = float(K_PI) * (lo + hi) / procRate;
            for (int i = 0; i < 513; ++i)
                hc[size_t(i)] = h[size_t(i)] * std::polar(1.0f, w0 * float(i - 256));
            fir = fftfilt_cccf_create(hc.data(), 513, 512);
            agc = agc_crcf_create();
            agc_crcf_set_bandwidth(agc, 1e-3f);
        }
        float outRate = 8000.0f;
        if (mode == Mode::Wfm || mode == Mode::Wam) {
            // The audio decimators of the wideband demodulators.
            const double thresholds[7] = {1024000, 512000, 256000, 128000, 64000, 32000, 16000};
            const unsigned wfmLengths[7] = {23, 27, 31, 35, 39, 43, 51};
            for (int k = 0; k < 7; ++k) {
                if (mode == Mode::Wam && k == 0)
                    continue;
                if (wideRate > thresholds[k]) {
                    // WFM stages take (length + 1) / 4 from the table, so 23 gives 6; WAM stages
                    // all use 12.
                    audioDecim.push_back(resamp2_rrrf_create(mode == Mode::Wfm ? (wfmLengths[k] + 1) / 4 : 12, 0.0f, 80.0f));
                    procRate /= 2.0f;
                }
            }
            // De-emphasis with a 75 µs time constant: at 9375 Hz, 1 / (9375 × 75e-6) is about
            // 1.42, giving alpha about 0.759.
            alpha = float(1.0 - std::exp(-1.0 / (procRate * 75e-6)));
            if (mode == Mode::Wam) {
                ragc = agc_rrrf_create();
                agc_rrrf_set_bandwidth(ragc, 1e-3f);
            }
        }
        if (mode == Mode::Fm || mode == Mode::Wfm)
            fdem = freqdem_create(0.5f);
        if (mode == Mode::Am || mode == Mode::Sam)
            am = ampmodem_create(0.5f, LIQUID_AMPMODEM_DSB, mode == Mode::Sam ? 1 : 0);
        if (mode == Mode::Raw) {
            outRate = 16000.0f;
            // The cutoff is scaled by the rate ratio when downsampling, so it stays below the
            // output Nyquist.
            cres = resamp_crcf_create(outRate / procRate, 14, 0.45f * std::min(1.0f, outRate / procRate), 60.0f, 64);
        } else {
            rres = resamp_rrrf_create(outRate / procRate, 14, 0.45f * std::min(1.0f, outRate / procRate), 60.0f, 64);
        }
    }
    // Destroys only the objects this mode created; the rest are still null.
    ~LiquidChain()
    {
        for (auto q : decim)
            resamp2_crcf_destroy(q);
        for (auto q : audioDecim)
            resamp2_rrrf_destroy(q);
        if (fir)
            fftfilt_cccf_destroy(fir);
        if (agc)
            agc_crcf_destroy(agc);
        if (ragc)
            agc_rrrf_destroy(ragc);
        if (fdem)
            freqdem_destroy(fdem);
        if (am)
            ampmodem_destroy(am);
        if (cres)
            resamp_crcf_destroy(cres);
        if (rres)
            resamp_rrrf_destroy(rres);
    }

    int Run(cf* block, int n)
    {
        // Decimate in place.
        for (auto q : decim) {
            // Output i is written at block + i while input is read from block + 2i, so no unread
            // sample is overwritten; an odd count drops the last sample.
            for (int i = 0; i < n / 2; ++i)
                resamp2_crcf_decim_execute(q, block + 2 * i, block + i);
            n /= 2;
        }
        cf* x = block;
        if (!IsWide(mode)) {
            // Channel filter in 512-sample steps, the remainder kept.
            std::copy(block, block + n, staged.begin() + stagedLen);
            stagedLen += n;
            int m = 0;
            while (stagedLen - m >= 512) {
                fftfilt_cccf_execute(fir, staged.data() + m, filtered.data() + m);
                m += 512;
            }
            std::copy(staged.begin() + m, staged.begin() + stagedLen, staged.begin());
            stagedLen -= m;
            // Only the filtered samples go on, so n can differ from the block's decimated count.
            n = m;
            agc_crcf_execute_block(agc, filtered.data(), unsigned(n), filtered.data());
            x = filtered.data();
        }
        unsigned produced = 0;
        switch (mode) {
        case Mode::Usb:
        case Mode::Psk:
            // USB and PSK both take just the real part here.
            for (int i = 0; i < n; ++i)
                audio[size_t(i)] = x[i].real();
            break;
        case Mode::Am:
        case Mode::Sam:
            ampmodem_demodulate_block(am, x, unsigned(n), audio.data());
            break;
        case Mode::Fm:
            freqdem_demodulate_block(fdem, x, unsigned(n), audio.data());
            break;
        case Mode::Raw:
            // RAW returns straight from the complex resampler and skips the real one below.
            resamp_crcf_execute_block(cres, x, unsigned(n), cout.data(), &produced);
            return int(produced);
        case Mode::Wfm:
        case Mode::Wam: {
            if (mode == Mode::Wfm) {
                freqdem_demodulate_block(fdem, x, unsigned(n), audio.data());
            } else {
                for (int i = 0; i < n; ++i) {
                    // Leaky integrator for the DC block: with a steady |x| of 3000, dc settles at
                    // 3000000 and the output at 3000 - 0.001 × 3000000 = 0.
                    const float e = std::abs(x[i]) + 0.999f * dc;
                    audio[size_t(i)] = e - dc;
                    dc = e;
                }
            }
            // The same in-place halving as the input decimators, on the real audio.
            for (auto q : audioDecim) {
                for (int i = 0; i < n / 2; ++i)
                    resamp2_rrrf_decim_execute(q, audio.data() + 2 * i, audio.data() + i);
                n /= 2;
            }
            if (mode == Mode::Wfm) {
                for (int i = 0; i < n; ++i) {
                    // One-pole low-pass, then doubled.
                    y = (1.0f - alpha) * y + alpha * audio[size_t(i)];
                    audio[size_t(i)] = 2.0f * y;
                }
            } else {
                agc_rrrf_execute_block(ragc, audio.data(), unsigned(n), audio.data());
            }
            break;
        }
        }
        // Real audio is resampled to 8000 Hz.
        resamp_rrrf_execute_block(rres, audio.data(), unsigned(n), rout.data(), &produced);
        return int(produced);
    }

    Mode mode;
    float procRate = 0.0f;
    float wideRate = 0.0f;
    float alpha = 0.0f, y = 0.0f, dc = 0.0f;
    std::vector<resamp2_crcf> decim;
    std::vector<resamp2_rrrf> audioDecim;
    fftfilt_cccf fir = nullptr;
    agc_crcf agc = nullptr;
    agc_rrrf ragc = nullptr;
    freqdem fdem = nullptr;
    ampmodem am = nullptr;
    resamp_crcf cres = nullptr;
    resamp_rrrf rres = nullptr;
    int stagedLen = 0;
    // Twice MAX_BLOCK, to hold a block plus up to 511 leftover samples.
    std::vector<cf> staged = std::vector<cf>(2 * MAX_BLOCK);
    std::vector<cf> filtered = std::vector<cf>(2 * MAX_BLOCK);
    std::vector<float> audio = std::vector<float>(2 * MAX_BLOCK);
    // Room for outputs up to four times a block.
    std::vector<float> rout = std::vector<float>(4 * MAX_BLOCK);
    std::vector<cf> cout = std::vector<cf>(4 * MAX_BLOCK);
};

void BM_Liquid(benchmark::State& state, Setup s)
{
    // A whole OwnChain is built only to take its block size, so both chains process equal blocks.
    const int n = OwnChain(s).bufSize;
    LiquidChain chain(s);
    const std::vector<CplxSample> sig = Signal(s.mode, s.inRate, n);
    const std::vector<cf> input = benchsupport::ToStdComplex(sig);
    std::vector<cf> ring(static_cast<size_t>(n));
    int outputs = 0;
    for (auto _ : state) {
        std::copy(input.begin(), input.end(), ring.begin());
        outputs += chain.Run(ring.data(), n);
        benchmark::DoNotOptimize(outputs);
    }
    state.counters["out/block"] = double(outputs) / double(state.iterations());
    SetCounters(state, n, s.inRate);
}
#endif

} // namespace

int main(int argc, char** argv)
{
    // Each narrow mode runs at 2000000 and 240240.24 Hz; the wide modes run at 2000000 and 1200000
    // Hz.
    const Setup setups[] = {
        {"USB_2000000", Mode::Usb, 2000000.0f},  {"USB_240240", Mode::Usb, 240240.24f},
        {"AM_2000000", Mode::Am, 2000000.0f},    {"AM_240240", Mode::Am, 240240.24f},
        {"SAM_2000000", Mode::Sam, 2000000.0f},  {"SAM_240240", Mode::Sam, 240240.24f},
        {"FM_2000000", Mode::Fm, 2000000.0f},    {"FM_240240", Mode::Fm, 240240.24f},
        {"PSK_2000000", Mode::Psk, 2000000.0f},  {"PSK_240240", Mode::Psk, 240240.24f},
        {"RAW_2000000", Mode::Raw, 2000000.0f},  {"RAW_240240", Mode::Raw, 240240.24f},
        {"WFM_2000000", Mode::Wfm, 2000000.0f},  {"WFM_1200000", Mode::Wfm, 1200000.0f},
        {"WAM_2000000", Mode::Wam, 2000000.0f},  {"WAM_1200000", Mode::Wam, 1200000.0f},
    };
    const char* title = "liquid-dsp CPU time / own chain CPU time, same input, same run (PSK: liquid runs\n"
                        "only the real-part stand-in for the PSK demodulator):";
    return benchsupport::RunAgainstLiquid(argc, argv, "BM_Chain/", BM_Chain, HALVEX_LIQUID_BENCH(BM_Liquid), setups,
                                          title, 14, 2);
}
