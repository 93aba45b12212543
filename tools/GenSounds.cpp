// Writes the demo data's sounds: "gold.wav" (a coin's chime), "hit.wav" (a blow)
// and "music.ogg" (a four-second loop for a level's music). Everything is
// synthesised, so the output depends on nothing but this file.
//
//   gensounds <folder>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <sndfile.h>

namespace {

constexpr int kRate = 22050;
constexpr float kTwoPi = 6.2831853f;

bool Write(const std::string& path, int format, const std::vector<float>& samples, double vorbisQuality = -1.0)
{
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 1;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) {
        std::fprintf(stderr, "gensounds: cannot write %s: %s\n", path.c_str(), sf_strerror(nullptr));
        return false;
    }
    // Out-of-range floats would wrap around in 16-bit output instead of clipping.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    if (vorbisQuality >= 0.0)
        sf_command(file, SFC_SET_VBR_ENCODING_QUALITY, &vorbisQuality, sizeof(vorbisQuality));
    const sf_count_t frames = static_cast<sf_count_t>(samples.size());
    bool ok = sf_writef_float(file, samples.data(), frames) == frames;
    sf_close(file);
    if (!ok)
        std::fprintf(stderr, "gensounds: short write to %s\n", path.c_str());
    return ok;
}

std::vector<float> Silence(float seconds) { return std::vector<float>(static_cast<size_t>(seconds * kRate), 0.0f); }

// A decaying sine note added into out from `start` seconds on.
void AddNote(std::vector<float>& out, float start, float length, float frequency, float amplitude, float decay)
{
    const size_t first = static_cast<size_t>(start * kRate);
    const size_t count = static_cast<size_t>(length * kRate);
    for (size_t i = 0; i < count && first + i < out.size(); ++i) {
        float t = static_cast<float>(i) / kRate;
        // A short attack and a release to zero at the note's end keep it click-free.
        float attack = std::min(1.0f, t / 0.005f);
        float release = std::min(1.0f, (length - t) / 0.02f);
        float envelope = attack * release * std::exp(-decay * t);
        out[first + i] += amplitude * envelope * std::sin(kTwoPi * frequency * t);
    }
}

std::vector<float> Gold()
{
    std::vector<float> out = Silence(0.3f);
    AddNote(out, 0.0f, 0.08f, 1318.5f, 0.35f, 10.0f);  // E6
    AddNote(out, 0.06f, 0.24f, 1760.0f, 0.35f, 12.0f); // A6
    AddNote(out, 0.06f, 0.24f, 3520.0f, 0.08f, 20.0f);
    return out;
}

std::vector<float> Hit()
{
    std::vector<float> out = Silence(0.15f);
    uint32_t seed = 12345;
    float low = 0.0f;
    for (size_t i = 0; i < out.size(); ++i) {
        float t = static_cast<float>(i) / kRate;
        seed = seed * 214013u + 2531011u;
        float noise = static_cast<float>((seed >> 16) & 0x7FFF) / 16383.5f - 1.0f;
        low += 0.25f * (noise - low); // a soft low-pass: a thud, not a hiss
        float thump = std::sin(kTwoPi * (90.0f - 200.0f * t) * t);
        out[i] = (0.6f * low + 0.5f * thump) * std::exp(-30.0f * t) * std::min(1.0f, t / 0.002f);
    }
    return out;
}

// Sixteen eighth notes at 120 beats a minute over a bass line: four seconds that
// end where they begin, so the loop joins without a seam.
std::vector<float> Music()
{
    const float step = 0.25f;
    std::vector<float> out = Silence(16 * step);
    const float melody[16] = {440.0f, 523.3f, 659.3f, 784.0f, 659.3f, 523.3f, 587.3f, 698.5f,
                              587.3f, 493.9f, 392.0f, 493.9f, 587.3f, 523.3f, 493.9f, 440.0f};
    const float bass[4] = {110.0f, 146.8f, 98.0f, 110.0f};
    for (int i = 0; i < 16; ++i)
        AddNote(out, static_cast<float>(i) * step, step, melody[i], 0.22f, 6.0f);
    for (int i = 0; i < 4; ++i)
        AddNote(out, static_cast<float>(i) * 4 * step, 4 * step, bass[i], 0.25f, 1.5f);
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: gensounds <folder>\n");
        return 2;
    }
    const std::string dir = argv[1];
    bool ok = Write(dir + "/gold.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, Gold());
    ok = Write(dir + "/hit.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, Hit()) && ok;
    ok = Write(dir + "/music.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, Music(), 0.1) && ok;
    return ok ? 0 : 1;
}
