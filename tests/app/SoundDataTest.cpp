// Damaged and missing sound data as the game meets it: pak archives read through
// the real archive type, sounds decoded and played by the real audio manager on
// OpenAL's loopback output. Each sound file that cannot be played is named once,
// with the pak it came from, and the sounds of the other paks still play.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <Ogre.h>

#include "GAAudioManager.h"
#include "GADataFile.h"
#include "GAPAK.h"
#include "LogCapture.h"
#include "OgreHeadless.h"
#include "SoundFiles.h"
#include "SoundOpenAL.h"
#include "TestFiles.h"

namespace fs = std::filesystem;

namespace {

const bool s_NullDriver = setenv("ALSOFT_DRIVERS", "null", 0) == 0;

constexpr int kRate = 22050;

std::string PakEntry(const std::string& name, uint32_t offset, const std::string& data)
{
    std::string header(Ogre::kPakHeaderSize, '\0');
    header.replace(0, name.size(), name);
    for (int i = 0; i < 4; ++i) {
        header[size_t(64 + i)] = char((offset >> (8 * i)) & 0xFF);
        header[size_t(68 + i)] = char((uint32_t(data.size()) >> (8 * i)) & 0xFF);
    }
    return header + data;
}

// A pak of the entries in order, each header at its true offset.
std::string Pak(const std::vector<std::pair<std::string, std::string>>& entries)
{
    std::string pak;
    for (const auto& entry : entries)
        pak += PakEntry(entry.first, uint32_t(pak.size()), entry.second);
    return pak;
}

float Rms(const std::vector<float>& samples)
{
    double sum = 0.0;
    for (float s : samples)
        sum += double(s) * s;
    return samples.empty() ? 0.0f : float(std::sqrt(sum / double(samples.size())));
}

class SoundData : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(s_NullDriver);
        m_Dir = TestSoundFolder("sounddata_");
        ASSERT_TRUE(WriteTone(m_Dir + "/tone.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, kRate, 0.5f, 440.0f));
        ASSERT_TRUE(WriteTone(m_Dir + "/tone.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, kRate, 0.5f, 440.0f));
        m_Wav = ReadFile(m_Dir + "/tone.wav");
        m_Ogg = ReadFile(m_Dir + "/tone.ogg");
        fs::remove(m_Dir + "/tone.wav");
        fs::remove(m_Dir + "/tone.ogg");
        m_Log.reset(new CapturedLog(m_Dir + "/sound.log"));
        m_Ogre.reset(new OgreHeadless);
        // As start-up registers it: the pak's own troubles become error lines.
        Ogre::ArchiveManager::getSingleton().addArchiveFactory(new Ogre::PakArchiveFactory(LogDataError));
    }
    void TearDown() override
    {
        m_Audio.reset();
        m_Ogre.reset();
        m_Log.reset();
    }

    // The game's sounds: the damaged pak first, then a sound pak written whole.
    void Start(const std::string& damaged)
    {
        m_Damaged = m_Dir + "/damaged.pak";
        WriteFile(m_Damaged, damaged);
        WriteFile(m_Dir + "/later.pak", Pak({{"later.wav", m_Wav}, {"later.ogg", m_Ogg}}));
        Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
        groups.addResourceLocation(m_Damaged, "Pak", "Main");
        groups.addResourceLocation(m_Dir + "/later.pak", "Pak", "Main");
        m_System = new OpenALSoundSystem(OpenALSoundSystem::Output::Loopback, kRate);
        m_Audio.reset(new CGAAudioManager(std::unique_ptr<SoundSystem>(m_System)));
        ASSERT_TRUE(m_Audio->Init());
    }

    // Plays the sound as the interface does (2D, once) or as music (2D, looping)
    // and answers the loudness of the next fifth of a second.
    float Play(const std::string& file, int kind = kSound2DOnce)
    {
        m_Audio->StopAll();
        m_Audio->PlaySound(file, nullptr, kind, kind == kSound2DOnce);
        std::vector<float> out(size_t(kRate / 5) * 2);
        for (size_t done = 0; done < out.size() / 2; done += 1024) {
            const size_t n = std::min<size_t>(1024, out.size() / 2 - done);
            m_Audio->Update(Ogre::Vector3::ZERO, float(n) / kRate);
            EXPECT_TRUE(m_System->RenderLoopback(out.data() + done * 2, int(n)));
        }
        return Rms(out);
    }

    size_t LinesWith(const std::string& text) const
    {
        return size_t(std::count_if(m_Log->errors.begin(), m_Log->errors.end(),
                                    [&text](const std::string& e) { return e.find(text) != std::string::npos; }));
    }

    std::string m_Dir, m_Wav, m_Ogg, m_Damaged;
    std::unique_ptr<CapturedLog> m_Log;
    std::unique_ptr<OgreHeadless> m_Ogre;
    OpenALSoundSystem* m_System = nullptr;
    std::unique_ptr<CGAAudioManager> m_Audio;
};

} // namespace

TEST_F(SoundData, DamagedPaksAndSoundsAreNamedOnceAndLaterPaksPlay)
{
    // A pak of two tones, for cutting.
    const std::string whole = Pak({{"a.wav", m_Wav}, {"b.wav", m_Wav}});
    struct Case {
        const char* what;
        std::function<std::string()> pak;
        const char* sound; // asked for; empty: none
        int kind;
        bool audible;
        std::vector<std::string> lines; // each held by exactly one error line
    };
    const std::string silent = "; it stays silent";
    const Case cases[] = {
        {"a sound pak written whole", [&] { return whole; }, "b.wav", kSound2DOnce, true, {}},
        {"an empty pak", [] { return std::string(); }, "a.wav", kSound2DOnce, false,
         {"Pak archive '" + m_Dir + "/damaged.pak' holds no entry (0 bytes)",
          "Sound file 'a.wav' is in no location of resource group 'Main'" + silent}},
        // Cut inside a.wav: a.wav keeps its first half, b.wav is gone.
        {"half a pak, the sound after the cut", [&] { return whole.substr(0, whole.size() / 3); }, "b.wav",
         kSound2DOnce, false,
         {"Pak archive '" + m_Dir + "/damaged.pak': entry 'a.wav' at offset 0 holds " + std::to_string(m_Wav.size()) +
              " bytes but the file ends after " + std::to_string(whole.size() / 3 - Ogre::kPakHeaderSize) +
              "; reading " + std::to_string(whole.size() / 3 - Ogre::kPakHeaderSize) +
              ", and no entry stored after it can be found",
          "Sound file 'b.wav' is in no location of resource group 'Main'" + silent}},
        {"half a pak, the sound at the cut", [&] { return whole.substr(0, whole.size() / 3); }, "a.wav",
         kSound2DOnce, true, {"entry 'a.wav' at offset 0 holds"}},
        {"random bytes named .wav", [] { return Pak({{"noise.wav", RandomBytes(4096, 1)}}); }, "noise.wav",
         kSound2DOnce, false,
         {"Sound file 'noise.wav' in '" + m_Dir + "/damaged.pak' cannot be played: file unreadable or not a sound" +
          silent}},
        {"random bytes as placed sound", [] { return Pak({{"noise.wav", RandomBytes(4096, 2)}}); }, "noise.wav",
         kSound3DOnce, false, {"Sound file 'noise.wav' in '" + m_Dir + "/damaged.pak' cannot be played"}},
        {"random bytes named .ogg as music", [] { return Pak({{"music.ogg", RandomBytes(8192, 3)}}); }, "music.ogg",
         kSound2DLoop, false,
         {"Sound file 'music.ogg' in '" + m_Dir + "/damaged.pak' cannot be played: file unreadable or not a sound" +
          silent}},
        {"an empty sound", [] { return Pak({{"empty.wav", ""}}); }, "empty.wav", kSound2DOnce, false,
         {"Sound file 'empty.wav' in '" + m_Dir + "/damaged.pak' cannot be played"}},
        {"a level naming a sound no pak holds", [&] { return whole; }, "nosuch.ogg", kSound2DLoop, false,
         {"Sound file 'nosuch.ogg' is in no location of resource group 'Main'" + silent}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        ASSERT_NO_FATAL_FAILURE(Start(c.pak()));
        // Asked for every wave: the line comes once.
        float level = 0.0f;
        for (int wave = 0; wave < 3; ++wave)
            level = std::max(level, Play(c.sound, c.kind));
        EXPECT_EQ(level > 0.01f, c.audible) << level;
        for (const std::string& line : c.lines)
            EXPECT_EQ(LinesWith(line), 1u) << line;
        EXPECT_EQ(m_Log->errors.size(), c.lines.size()) << (m_Log->errors.empty() ? "" : m_Log->errors.front());
        // The sounds of the next pak play, placed and as music, whatever went before.
        EXPECT_GT(Play("later.wav"), 0.01f);
        EXPECT_GT(Play("later.ogg", kSound2DLoop), 0.01f);
    }
}
