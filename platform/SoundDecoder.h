#pragma once
// Decodes one sound file (WAV, OGG and what else libsndfile reads) into 16-bit
// samples, read through the sound layer's file callbacks or from a path. The
// output has one channel when mono was asked for or the file is not stereo,
// else two.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "SoundSystem.h"

struct sf_private_tag;

class SoundDecoder {
public:
    SoundDecoder() = default;
    ~SoundDecoder();
    SoundDecoder(const SoundDecoder&) = delete;
    SoundDecoder& operator=(const SoundDecoder&) = delete;

    // callbacks null: name is a file path. Mono mixes every channel down to one.
    SoundResult Open(const SoundFileCallbacks* callbacks, const void* name, bool mono);
    void Close();

    int OutputChannels() const { return m_OutChannels; }
    int Frequency() const { return m_Frequency; }
    // As the file's header gives it; may be wrong for a damaged file.
    int64_t Frames() const { return m_Frames; }
    // Frames() in milliseconds, at most UINT32_MAX: a damaged file may claim a frame
    // count (libsndfile's "unknown", INT64_MAX) that no product with 1000 holds.
    uint32_t LengthMilliseconds() const;

    // Reads up to `frames` frames into out (frames * OutputChannels() samples);
    // returns the frames read, 0 at the end or on a decoding error.
    size_t Read(int16_t* out, size_t frames);
    // Back to the first frame; false when the file cannot seek.
    bool Rewind();

    // Callbacks' state for libsndfile's virtual I/O.
    struct VirtualFile {
        const SoundFileCallbacks* callbacks = nullptr;
        void* handle = nullptr;
        int64_t size = 0;
        int64_t position = 0;
    };

private:
    sf_private_tag* m_File = nullptr;
    VirtualFile m_Virtual;
    int m_FileChannels = 0;
    int m_OutChannels = 0;
    int m_Frequency = 0;
    int64_t m_Frames = 0;
    std::vector<float> m_Mix;
};
