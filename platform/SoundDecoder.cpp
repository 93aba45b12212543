#include "SoundDecoder.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include <sndfile.h>

namespace {

sf_count_t VirtualLength(void* user) { return static_cast<SoundDecoder::VirtualFile*>(user)->size; }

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
    while (total < count) {
        uint32_t want = static_cast<uint32_t>(std::min<sf_count_t>(count - total, 1 << 30));
        uint32_t got = 0;
        SoundResult result = file->callbacks->Read(file->handle, out + total, want, &got);
        got = std::min(got, want);
        total += got;
        file->position += got;
        if (result != SoundResult::Ok || got == 0)
            break;
    }
    return total;
}

sf_count_t VirtualWrite(const void*, sf_count_t, void*) { return 0; }

sf_count_t VirtualTell(void* user) { return static_cast<SoundDecoder::VirtualFile*>(user)->position; }

} // namespace

SoundDecoder::~SoundDecoder() { Close(); }

void SoundDecoder::Close()
{
    if (m_File) {
        sf_close(m_File);
        m_File = nullptr;
    }
    if (m_Virtual.handle) {
        m_Virtual.callbacks->Close(m_Virtual.handle);
        m_Virtual.handle = nullptr;
    }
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
        if (opened != SoundResult::Ok)
            return opened == SoundResult::FileNotFound ? opened : SoundResult::FileBad;
        m_Virtual.callbacks = callbacks;
        m_Virtual.handle = handle;
        m_Virtual.size = static_cast<int64_t>(std::min<uint64_t>(size, std::numeric_limits<int64_t>::max()));
        SF_VIRTUAL_IO io{VirtualLength, VirtualSeek, VirtualRead, VirtualWrite, VirtualTell};
        m_File = sf_open_virtual(&io, SFM_READ, &info, &m_Virtual);
    } else {
        const char* path = static_cast<const char*>(name);
        if (!path)
            return SoundResult::FileNotFound;
        FILE* probe = std::fopen(path, "rb");
        if (!probe)
            return SoundResult::FileNotFound;
        std::fclose(probe);
        m_File = sf_open(path, SFM_READ, &info);
    }
    if (!m_File || info.channels <= 0 || info.samplerate <= 0) {
        Close();
        return SoundResult::FileBad;
    }
    // Float data would wrap around when read as integers without scaling.
    sf_command(m_File, SFC_SET_SCALE_FLOAT_INT_READ, nullptr, SF_TRUE);
    m_FileChannels = info.channels;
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
    const uint64_t ms = frames / rate * 1000u + frames % rate * 1000u / rate;
    return static_cast<uint32_t>(std::min<uint64_t>(ms, UINT32_MAX));
}

size_t SoundDecoder::Read(int16_t* out, size_t frames)
{
    if (!m_File || frames == 0)
        return 0;
    if (m_OutChannels == m_FileChannels) {
        sf_count_t got = sf_readf_short(m_File, out, static_cast<sf_count_t>(frames));
        return got > 0 ? static_cast<size_t>(got) : 0;
    }
    size_t done = 0;
    const size_t chunk = 4096;
    while (done < frames) {
        size_t want = std::min(chunk, frames - done);
        m_Mix.resize(want * static_cast<size_t>(m_FileChannels));
        sf_count_t got = sf_readf_short(m_File, m_Mix.data(), static_cast<sf_count_t>(want));
        if (got <= 0)
            break;
        for (sf_count_t f = 0; f < got; ++f) {
            int sum = 0;
            for (int c = 0; c < m_FileChannels; ++c)
                sum += m_Mix[static_cast<size_t>(f) * static_cast<size_t>(m_FileChannels) + static_cast<size_t>(c)];
            out[done + static_cast<size_t>(f)] = static_cast<int16_t>(sum / m_FileChannels);
        }
        done += static_cast<size_t>(got);
        if (static_cast<size_t>(got) < want)
            break;
    }
    return done;
}

bool SoundDecoder::Rewind() { return m_File && sf_seek(m_File, 0, SEEK_SET) == 0; }
