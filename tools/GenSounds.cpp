// Writes the demo data's sounds: "gold.wav" (a coin's chime), "hit.wav" (a blow),
// the unit actions' "sword.wav", "club.wav", "claw.wav", "die.wav", "heal.wav" and
// "crumble.wav", the placement click "pointassign.wav", and "music.ogg" (a
// four-second loop for a level's music). Everything is synthesised, so the output
// depends on nothing but this file. The build runs it into the folder it packs.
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

// The Windows runtime's generator: the same noise on every run.
struct Noise {
    uint32_t seed;
    float Next()
    {
        seed = seed * 214013u + 2531011u;
        return static_cast<float>((seed >> 16) & 0x7FFF) / 16383.5f - 1.0f;
    }
};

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
    Noise noise{12345};
    float low = 0.0f;
    for (size_t i = 0; i < out.size(); ++i) {
        float t = static_cast<float>(i) / kRate;
        low += 0.25f * (noise.Next() - low); // a soft low-pass: a thud, not a hiss
        float thump = std::sin(kTwoPi * (90.0f - 200.0f * t) * t);
        out[i] = (0.6f * low + 0.5f * thump) * std::exp(-30.0f * t) * std::min(1.0f, t / 0.002f);
    }
    return out;
}

// A blade's swish (noise that brightens, then fades) and its ring.
std::vector<float> Sword()
{
    std::vector<float> out = Silence(0.3f);
    Noise noise{777};
    float low = 0.0f;
    for (size_t i = 0; i < out.size(); ++i) {
        float t = static_cast<float>(i) / kRate;
        float n = noise.Next();
        low += 0.3f * (n - low);
        float swish = (n - low) * std::sin(3.1415926f * std::min(1.0f, t / 0.12f)) * (t < 0.12f ? 1.0f : 0.0f);
        out[i] = 0.45f * swish;
    }
    AddNote(out, 0.1f, 0.2f, 2093.0f, 0.2f, 18.0f);
    AddNote(out, 0.1f, 0.2f, 3136.0f, 0.1f, 25.0f);
    return out;
}

// A heavy, dull blow: lower and longer than "hit.wav".
std::vector<float> Club()
{
    std::vector<float> out = Silence(0.25f);
    Noise noise{4242};
    float low = 0.0f;
    for (size_t i = 0; i < out.size(); ++i) {
        float t = static_cast<float>(i) / kRate;
        low += 0.08f * (noise.Next() - low);
        float thump = std::sin(kTwoPi * (70.0f - 80.0f * t) * t);
        out[i] = (1.2f * low + 0.6f * thump) * std::exp(-18.0f * t) * std::min(1.0f, t / 0.003f);
    }
    return out;
}

// Two quick scratches.
std::vector<float> Claw()
{
    std::vector<float> out = Silence(0.22f);
    Noise noise{99};
    float low = 0.0f;
    for (size_t i = 0; i < out.size(); ++i) {
        float t = static_cast<float>(i) / kRate;
        float n = noise.Next();
        low += 0.5f * (n - low);
        float gate = 0.0f;
        for (float start : {0.0f, 0.09f})
            if (t >= start && t < start + 0.07f)
                gate = std::sin(3.1415926f * (t - start) / 0.07f);
        out[i] = 0.5f * (n - 0.5f * low) * gate;
    }
    return out;
}

// A falling groan.
std::vector<float> Die()
{
    std::vector<float> out = Silence(0.6f);
    float phase = 0.0f;
    for (size_t i = 0; i < out.size(); ++i) {
        float t = static_cast<float>(i) / kRate;
        float frequency = 320.0f * std::exp(-2.2f * t);
        phase += kTwoPi * frequency / kRate;
        float envelope = std::min(1.0f, t / 0.01f) * std::min(1.0f, (0.6f - t) / 0.05f);
        out[i] = 0.35f * envelope * (std::sin(phase) + 0.3f * std::sin(2.0f * phase));
    }
    return out;
}

// A rising arpeggio.
std::vector<float> Heal()
{
    std::vector<float> out = Silence(0.45f);
    const float notes[4] = {523.3f, 659.3f, 784.0f, 1046.5f};
    for (int i = 0; i < 4; ++i)
        AddNote(out, 0.08f * static_cast<float>(i), 0.45f - 0.08f * static_cast<float>(i), notes[i], 0.2f, 6.0f);
    return out;
}

// Falling stones: crackles that thin out.
std::vector<float> Crumble()
{
    std::vector<float> out = Silence(0.6f);
    Noise noise{31337};
    float low = 0.0f;
    for (size_t i = 0; i < out.size(); ++i) {
        float t = static_cast<float>(i) / kRate;
        float n = noise.Next();
        low += 0.15f * (n - low);
        float crackle = noise.Next() > 1.0f - 0.02f * std::exp(-4.0f * t) ? 1.0f : 0.0f;
        out[i] = (0.9f * low * std::exp(-5.0f * t) + 0.4f * crackle * n) * std::min(1.0f, t / 0.005f);
    }
    return out;
}

// A short click for placing a unit.
std::vector<float> PointAssign()
{
    std::vector<float> out = Silence(0.1f);
    AddNote(out, 0.0f, 0.1f, 987.8f, 0.3f, 30.0f);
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
    const struct {
        const char* name;
        std::vector<float> samples;
    } sounds[] = {{"gold.wav", Gold()},   {"hit.wav", Hit()},   {"sword.wav", Sword()},
                  {"club.wav", Club()},   {"claw.wav", Claw()}, {"die.wav", Die()},
                  {"heal.wav", Heal()},   {"crumble.wav", Crumble()},
                  {"pointassign.wav", PointAssign()}};
    bool ok = true;
    for (const auto& sound : sounds)
        ok = Write(dir + "/" + sound.name, SF_FORMAT_WAV | SF_FORMAT_PCM_16, sound.samples) && ok;
    ok = Write(dir + "/music.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, Music(), 0.1) && ok;
    return ok ? 0 : 1;
}
