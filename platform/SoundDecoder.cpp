/*
 * Decodes sound files with libsndfile, either from a path or through the sound layer's file
 * callbacks, which Open wraps in a VirtualFile. The file-scope adapters below translate
 * libsndfile's virtual I/O into those callbacks, and that VirtualFile's address is their user
 * pointer. Read pulls float frames in chunks into m_Mix and turns them into clipped 16-bit
 * samples. When the output has fewer channels than the file, Read averages every channel into one.
 * Every Open starts with Close, so one decoder can be reused.
 */
#include "SoundDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include <sndfile.h>

namespace {

// Reports the size the callbacks gave at Open, clamped there to the int64_t range.
sf_count_t VirtualLength(void* user) { return static_cast<SoundDecoder::VirtualFile*>(user)->size; }

// Turns libsndfile's whence into an absolute offset. For example, SEEK_END with offset -10 on a
// 100-byte file targets 90, and SEEK_CUR +50 from 80 clamps to 100. A failed callback Seek returns
// -1 and leaves position unchanged.
sf_count_t VirtualSeek(sf_count_t offset, int whence, void* user)
{
    auto* file = static_cast<SoundDecoder::VirtualFile*>(user);
    int64_t target = offset;
    if (whence == SEEK_CUR)
        target += file->position;
    else if (whence == SEEK_END)
        target += file->size;
    // A decoder probing past either end of a damaged file stays inside it.
    target = std::clamp<int64_t>(target, 0, file->size);
    if (file->callbacks->Seek(file->handle, static_cast<uint64_t>(target)) != SoundResult::Ok)
        return -1;
    file->position = target;
    return target;
}

sf_count_t VirtualRead(void* buffer, sf_count_t count, void* user)
{
    auto* file = static_cast<SoundDecoder::VirtualFile*>(user);
    sf_count_t total = 0;
    auto* out = static_cast<char*>(buffer);
    // Loops because one callback Read takes at most a uint32_t count, so each request is capped at
    // 2^30 bytes. An error result or a zero-byte read ends the loop with whatever arrived, which
    // libsndfile takes as the end of data.
    while (total < count) {
        uint32_t want = static_cast<uint32_t>(std::min<sf_count_t>(count - total, 1 << 30));
        uint32_t got = 0;
        SoundResult result = file->callbacks->Read(file->handle, out + total, want, &got);
        // A callback that reports more bytes than were asked for cannot push total or position
        // past the buffer.
        got = std::min(got, want);
        total += got;
        file->position += got;
        if (result != SoundResult::Ok || got == 0)
            break;
    }
    return total;
}

// The file is opened with SFM_READ only, so writes report zero bytes.
sf_count_t VirtualWrite(const void*, sf_count_t, void*) { return 0; }

sf_count_t VirtualTell(void* user) { return static_cast<SoundDecoder::VirtualFile*>(user)->position; }

int16_t ToSample(float v)
{
    if (std::isnan(v)) // a damaged float file
        return 0;
    // Scales by 32768 and clips. For example, 0.5 gives 16384, 1.0 would give 32768 and is held at
    // 32767, and -1.0 gives -32768.
    return static_cast<int16_t>(std::lrint(std::clamp(v * 32768.0f, -32768.0f, 32767.0f)));
}

} // namespace

SoundDecoder::~SoundDecoder() { Close(); }

void SoundDecoder::Close()
{
    if (m_File) {
        // The libsndfile handle goes first, since it reads through the callbacks' handle.
        sf_close(m_File);
        m_File = nullptr;
    }
    if (m_Virtual.handle) {
        m_Virtual.callbacks->Close(m_Virtual.handle);
        m_Virtual.handle = nullptr;
    }
    // Also drops the callbacks pointer, size and position, so a path-based Open that follows does
    // not see stale virtual state.
    m_Virtual = VirtualFile();
    m_FileChannels = m_OutChannels = m_Frequency = 0;
    m_Frames = 0;
}

SoundResult SoundDecoder::Open(const SoundFileCallbacks* callbacks, const void* name, bool mono)
{
    Close();
    SF_INFO info{};
    if (callbacks) {
        uint64_t size = 0;
        void* handle = nullptr;
        SoundResult opened = callbacks->Open(name, &size, &handle);
        // Every failure other than FileNotFound is reported as FileBad.
        if (opened != SoundResult::Ok)
            return opened == SoundResult::FileNotFound ? opened : SoundResult::FileBad;
        m_Virtual.callbacks = callbacks;
        m_Virtual.handle = handle;
        // libsndfile's offsets are signed, so a size above INT64_MAX is held at that value.
        m_Virtual.size = static_cast<int64_t>(std::min<uint64_t>(size, std::numeric_limits<int64_t>::max()));
        SF_VIRTUAL_IO io{VirtualLength, VirtualSeek, VirtualRead, VirtualWrite, VirtualTell};
        // m_Virtual is a member of a non-copyable object, so the pointer libsndfile keeps stays
        // valid until Close.
        m_File = sf_open_virtual(&io, SFM_READ, &info, &m_Virtual);
    } else {
        const char* path = static_cast<const char*>(name);
        if (!path)
            return SoundResult::FileNotFound;
        // Probes with fopen so that a missing path reports FileNotFound rather than the FileBad
        // that a failing sf_open would give.
        FILE* probe = std::fopen(path, "rb");
        if (!probe)
            return SoundResult::FileNotFound;
        std::fclose(probe);
        m_File = sf_open(path, SFM_READ, &info);
    }
    // Close here also releases the callbacks' handle opened above.
    if (!m_File || info.channels <= 0 || info.samplerate <= 0) {
        Close();
        return SoundResult::FileBad;
    }
    m_FileChannels = info.channels;
    // Only stereo files keep two channels: a mono request or a 6-channel file both give one output
    // channel.
    m_OutChannels = (mono || info.channels != 2) ? 1 : 2;
    m_Frequency = info.samplerate;
    m_Frames = std::max<int64_t>(info.frames, 0);
    return SoundResult::Ok;
}

uint32_t SoundDecoder::LengthMilliseconds() const
{
    if (m_Frames <= 0 || m_Frequency <= 0)
        return 0;
    const uint64_t frames = static_cast<uint64_t>(m_Frames);
    const uint64_t rate = static_cast<uint64_t>(m_Frequency);
    // Split so that frames * 1000 cannot overflow. For example, 66150 frames at 44100 Hz give 1 *
    // 1000 + 22050 * 1000 / 44100 = 1500 ms.
    const uint64_t ms = frames / rate * 1000u + frames % rate * 1000u / rate;
    return static_cast<uint32_t>(std::min<uint64_t>(ms, UINT32_MAX));
}

size_t SoundDecoder::Read(int16_t* out, size_t frames)
{
    if (!m_File || frames == 0)
        return 0;
    // Read as floats and clip: libsndfile's own short conversion of float data (float
    // and double files, Ogg Vorbis) either wraps loud samples around or, told to scale,
    // stretches every file to its own peak, so that a quiet file would play at full.
    // Integer data comes normalised to [-1, 1) and converts back exactly.
    size_t done = 0;
    const size_t chunk = 4096;
    const size_t outChannels = static_cast<size_t>(m_OutChannels);
    const size_t fileChannels = static_cast<size_t>(m_FileChannels);
    while (done < frames) {
        size_t want = std::min(chunk, frames - done);
        // m_Mix is reused across calls and holds one chunk of interleaved file frames.
        m_Mix.resize(want * fileChannels);
        sf_count_t got = sf_readf_float(m_File, m_Mix.data(), static_cast<sf_count_t>(want));
        if (got <= 0)
            break;
        for (size_t f = 0; f < static_cast<size_t>(got); ++f) {
            const float* in = &m_Mix[f * fileChannels];
            int16_t* to = out + (done + f) * outChannels;
            if (outChannels == fileChannels) {
                for (size_t c = 0; c < fileChannels; ++c)
                    to[c] = ToSample(in[c]);
            } else {
                float sum = 0.0f;
                for (size_t c = 0; c < fileChannels; ++c)
                    sum += in[c];
                // Averages the channels. For example, a stereo frame (0.5, -0.5) mixed to mono
                // gives 0.
                to[0] = ToSample(sum / static_cast<float>(fileChannels));
            }
        }
        done += static_cast<size_t>(got);
        // A short read means the end of the data or an error, so asking again is pointless.
        if (static_cast<size_t>(got) < want)
            break;
    }
    return done;
}

// sf_seek returns the new offset, which is 0 on success here and -1 on failure.
bool SoundDecoder::Rewind() { return m_File && sf_seek(m_File, 0, SEEK_SET) == 0; }
