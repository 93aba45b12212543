#pragma once
// Small sound files written by the tests themselves.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

// The running test's own folder for its sound files, named after the prefix and
// the test, as an absolute path (OGRE is given it as a resource location).
inline std::string TestSoundFolder(const std::string& prefix)
{
    const std::string dir = prefix + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    mkdir(dir.c_str(), 0755);
    char real[4096];
    return realpath(dir.c_str(), real) ? std::string(real) : dir;
}

// Writes interleaved float frames as they are; format as libsndfile takes it (e.g. SF_FORMAT_WAV | SF_FORMAT_PCM_16).
// `strings` are text fields (SF_STR_TITLE and the like) stored beside the samples.
inline bool WriteFrames(const std::string& path, int format, int channels, int rate, const std::vector<float>& data,
                        const std::vector<std::pair<int, const char*>>& strings = {})
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        return false;
    for (const auto& [field, text] : strings)
        sf_set_string(file, field, text);
    const sf_count_t frames = static_cast<sf_count_t>(data.size() / static_cast<size_t>(channels));
    const bool ok = sf_writef_float(file, data.data(), frames) == frames;
    sf_close(file);
    return ok;
}

// A sine tone (its frames, or written to a file); format is a libsndfile major|minor format such as
// SF_FORMAT_WAV | SF_FORMAT_PCM_16 or SF_FORMAT_OGG | SF_FORMAT_VORBIS.
inline std::vector<float> ToneFrames(int channels, int rate, float seconds, float frequency, float amplitude = 0.5f)
{
    const sf_count_t frames = static_cast<sf_count_t>(seconds * static_cast<float>(rate));
    std::vector<float> data(static_cast<size_t>(frames) * static_cast<size_t>(channels));
    for (sf_count_t f = 0; f < frames; ++f) {
        float v = amplitude * std::sin(6.2831853f * frequency * static_cast<float>(f) / static_cast<float>(rate));
        for (int c = 0; c < channels; ++c)
            data[static_cast<size_t>(f) * static_cast<size_t>(channels) + static_cast<size_t>(c)] = v;
    }
    return data;
}
inline bool WriteTone(const std::string& path, int format, int channels, int rate, float seconds, float frequency,
                      float amplitude = 0.5f)
{
    return WriteFrames(path, format, channels, rate, ToneFrames(channels, rate, seconds, frequency, amplitude));
}

// Renders `seconds` of the loopback device's stereo output in frame-sized chunks, each after an
// audio update with the listener at `listener`, as the game's tick would; `afterChunk(n)` runs
// after each chunk of n frames (to move a test clock along, say).
template <class Audio, class System, class Listener, class AfterChunk>
std::vector<float> RenderInChunks(Audio& audio, System& system, int rate, float seconds, const Listener& listener,
                                  AfterChunk afterChunk)
{
    const int chunk = 1024;
    const int frames = int(seconds * float(rate));
    std::vector<float> out(size_t(frames) * 2);
    for (int done = 0; done < frames; done += chunk) {
        int n = std::min(chunk, frames - done);
        audio.Update(listener, float(n) / float(rate));
        EXPECT_TRUE(system.RenderLoopback(out.data() + size_t(done) * 2, n));
        afterChunk(n);
    }
    return out;
}

// How loud each side of rendered stereo is.
struct Levels {
    float left = 0.0f, right = 0.0f;
};

// Root mean square of each side of interleaved stereo frames [from, to).
inline Levels Rms(const std::vector<float>& stereo, size_t from = 0, size_t to = SIZE_MAX)
{
    double l = 0.0, r = 0.0;
    size_t n = 0;
    for (size_t f = from; f < to && f * 2 + 1 < stereo.size(); ++f, ++n) {
        l += double(stereo[f * 2]) * stereo[f * 2];
        r += double(stereo[f * 2 + 1]) * stereo[f * 2 + 1];
    }
    if (n == 0)
        return {};
    return {float(std::sqrt(l / double(n))), float(std::sqrt(r / double(n)))};
}
