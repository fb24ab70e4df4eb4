#pragma once
#include <QString>
#include <complex>
#include <vector>

// Reading what halvex-client wrote and measuring the tone in it.
namespace acceptance {

struct WavData {
    bool ok = false;
    QString error;
    int rate = 0;
    int channels = 0;
    int bits = 0;
    std::vector<double> samples;  // 16-bit PCM values
};
WavData ReadWav(const QString& path);

// Interleaved signed 16-bit little-endian I,Q pairs.
std::vector<std::complex<double>> ReadIq(const QString& path);

struct Tone {
    bool ok = false;
    double hz = 0.0;     // strongest component; signed for complex input
    double snrDb = 0.0;  // its power against the rest of the spectrum
    int points = 0;      // transform length used
};

// The longest power-of-two stretch after `skip` samples (at most 32768) is
// windowed and transformed. The bins next to 0 Hz are left out of the rest:
// a detector's DC offset is not noise in the audio a listener hears.
Tone MeasureTone(const std::vector<double>& x, double rate, size_t skip);
Tone MeasureTone(const std::vector<std::complex<double>>& x, double rate, size_t skip);

} // namespace acceptance
