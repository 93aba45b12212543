/*
 * Tests the audio manager against a fake sound system that records what it is asked, while a
 * headless OGRE serves tone files written for each test. Each manager gets TestClock, so a test
 * controls time through s_Now and can steer the 200 ms record reuse. Tests inspect the fake's
 * channels and sounds, and the manager's record table, to check modes, volumes, distances, reuse,
 * skipping and failure handling. AudioXmlTest adds a CEGUI system for sound lists. The
 * free-standing tests cover a missing device and a missing "Main" resource group.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include <CEGUI/CEGUI.h>
#include <CEGUI/RendererModules/Null/Renderer.h>
#include <Ogre.h>

#include "GAAudioManager.h"
#include "LogCapture.h"
#include "OgreHeadless.h"
#include "SoundFiles.h"

namespace {

// The only time the manager sees. SetUp resets it to 1000 so every fixture test starts at the same
// instant, and tests move it forward to get past the 200 ms reuse window.
uint32_t s_Now = 1000;
// Returns s_Now unchanged, so time stands still between calls unless a test moves it.
uint32_t TestClock() { return s_Now; }

// Records what the manager asks of a sound system. Files are opened and their
// first bytes read through the manager's callbacks, as a real system would. What
// is then heard (levels, sides, silence after stop or pause, overlapping plays,
// a mended file) is measured on OpenAL's loopback output in AudioLoopbackTest.cpp.
class FakeSoundSystem : public SoundSystem {
public:
    // Keeps the arguments the sound was made with, so tests can cast a record's m_Sound back and
    // check them. The default distances stay in place unless SetSound3DMinMaxDistance is called.
    struct FakeSound : Sound {
        const void* name = nullptr;
        unsigned mode = 0;
        bool stream = false;
        float minDistance = 1.0f, maxDistance = 10000.0f;
    };
    // play is the serial number of the PlaySound that took this channel. It lets IsPlaying reject
    // a handle whose channel has since gone to another play.
    struct Channel {
        FakeSound* sound = nullptr;
        uint32_t play = 0;
        bool playing = false;
        bool paused = false;
        float volume = 1.0f;
        SoundVector position;
    };

    // Returned by Init; the no-device test sets it to NoDevice.
    SoundResult initResult = SoundResult::Ok;
    // Checked only after the file has been opened and read, so lastHeader still changes when
    // creation fails.
    bool failCreate = false;
    // created counts successful Make calls and plays counts PlaySound calls, which lets tests tell
    // a fresh load from a shared sound.
    int created = 0;
    int plays = 0;
    int updates = 0;
    SoundVector listener;
    // Owns every sound made. ReleaseSound frees nothing, so record pointers to these sounds stay
    // valid for as long as the fake lives.
    std::vector<std::unique_ptr<FakeSound>> sounds;
    // Sized by the manager's kChannels, so a channel index from the manager indexes this array
    // directly.
    Channel channels[CGAAudioManager::kChannels];
    SoundFileCallbacks files;
    // Up to four leading bytes of the last file opened; tests expect "RIFF" for WAV files and
    // "OggS" for Ogg files.
    std::string lastHeader;

    // Ends a play the way a finished sound would; the play number is kept, so an old handle to it
    // now reads as not playing.
    void Finish(int channel) { channels[channel].playing = false; }

    SoundResult Init(int, bool) override { return initResult; }
    SoundResult Set3DSettings(float, float, float) override { return SoundResult::Ok; }
    SoundResult SetFileSystem(const SoundFileCallbacks& callbacks, int) override
    {
        files = callbacks;
        return SoundResult::Ok;
    }
    // Opens the file through the manager's callbacks and reads up to 4 bytes before deciding
    // anything. A failed open passes its result through, and a file under 4 bytes or failCreate
    // gives FileBad. In each of these cases *sound stays null.
    SoundResult Make(const void* name, unsigned mode, bool stream, Sound** sound)
    {
        *sound = nullptr;
        uint64_t size = 0;
        void* handle = nullptr;
        SoundResult opened = files.Open(name, &size, &handle);
        if (opened != SoundResult::Ok)
            return opened;
        char header[4] = {};
        uint32_t got = 0;
        files.Read(handle, header, 4, &got);
        files.Close(handle);
        // got may be under 4 for a short file, so only the bytes actually read are kept.
        lastHeader.assign(header, got);
        if (failCreate || size < 4)
            return SoundResult::FileBad;
        auto made = std::make_unique<FakeSound>();
        made->name = name;
        made->mode = mode;
        made->stream = stream;
        *sound = made.get();
        sounds.push_back(std::move(made));
        ++created;
        return SoundResult::Ok;
    }
    SoundResult CreateSound(const void* name, unsigned mode, Sound** sound) override
    {
        return Make(name, mode, false, sound);
    }
    SoundResult CreateStream(const void* name, unsigned mode, Sound** sound) override
    {
        return Make(name, mode, true, sound);
    }
    SoundResult ReleaseSound(Sound*) override { return SoundResult::Ok; }
    SoundResult SetSound3DMinMaxDistance(Sound* sound, float minDistance, float maxDistance) override
    {
        auto* s = static_cast<FakeSound*>(sound);
        s->minDistance = minDistance;
        s->maxDistance = maxDistance;
        return SoundResult::Ok;
    }
    // Always 1500 ms, which StopPauseAndLength expects to come back as 1.5 seconds.
    SoundResult GetSoundLength(Sound*, uint32_t* ms) override
    {
        *ms = 1500;
        return SoundResult::Ok;
    }
    // Takes the first channel that is not playing, or channel 0 when all are busy. The channel is
    // reset, so its volume is 1 until the manager sets one. The handle pairs the channel with a
    // play number: the first play is 1.
    SoundResult PlaySound(Sound* sound, bool paused, SoundChannel* out) override
    {
        int pick = 0;
        while (pick < CGAAudioManager::kChannels && channels[pick].playing)
            ++pick;
        if (pick == CGAAudioManager::kChannels)
            pick = 0;
        Channel& ch = channels[pick];
        ch = Channel();
        ch.sound = static_cast<FakeSound*>(sound);
        ch.play = static_cast<uint32_t>(++plays);
        ch.playing = true;
        ch.paused = paused;
        *out = SoundChannel{pick, ch.play};
        return SoundResult::Ok;
    }
    // True only while the channel still carries this handle's play number and has not been stopped
    // or finished.
    SoundResult IsPlaying(const SoundChannel& c, bool* playing) override
    {
        *playing = channels[c.index].play == c.play && channels[c.index].playing;
        return SoundResult::Ok;
    }
    SoundResult Stop(int i) override
    {
        channels[i].playing = false;
        return SoundResult::Ok;
    }
    SoundResult SetPaused(int i, bool paused) override
    {
        channels[i].paused = paused;
        return SoundResult::Ok;
    }
    SoundResult GetPaused(int i, bool* paused) override
    {
        *paused = channels[i].paused;
        return SoundResult::Ok;
    }
    SoundResult SetVolume(int i, float volume) override
    {
        channels[i].volume = volume;
        return SoundResult::Ok;
    }
    // Only the position is kept; the velocity argument is dropped.
    SoundResult Set3DAttributes(int i, const SoundVector& p, const SoundVector&) override
    {
        channels[i].position = p;
        return SoundResult::Ok;
    }
    SoundResult Set3DMinMaxDistance(int, float, float) override { return SoundResult::Ok; }
    // Only the listener position is kept, for the hearing-range checks.
    SoundResult Set3DListenerAttributes(const SoundVector& p, const SoundVector&, const SoundVector&,
                                        const SoundVector&) override
    {
        listener = p;
        return SoundResult::Ok;
    }
    SoundResult Update() override
    {
        ++updates;
        return SoundResult::Ok;
    }
};

// Each test gets a fresh folder holding two mono WAV tones and a stereo Ogg tone, registered in
// group "Main", and a manager that owns a new fake.
class AudioManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Earlier tests move the clock, so it is put back before the manager is built.
        s_Now = 1000;
        m_Dir = TestSoundFolder("audio_");
        ASSERT_TRUE(WriteTone(m_Dir + "/gold.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 22050, 0.1f, 880.0f));
        ASSERT_TRUE(WriteTone(m_Dir + "/hit.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 22050, 0.1f, 220.0f));
        ASSERT_TRUE(WriteTone(m_Dir + "/music.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 22050, 0.3f, 440.0f));
        m_Ogre.reset(new OgreHeadless);
        m_Ogre->AddFolder(m_Dir, "Main");
        m_Fake = new FakeSoundSystem;
        // The unique_ptr owns the fake from here on; m_Fake only observes it and dangles once
        // m_Audio is reset.
        m_Audio.reset(new CGAAudioManager(std::unique_ptr<SoundSystem>(m_Fake), TestClock));
        ASSERT_TRUE(m_Audio->Init());
    }
    void TearDown() override
    {
        // The manager is destroyed before OGRE, so it never outlives the resource system its file
        // callbacks read through.
        m_Audio.reset();
        m_Ogre.reset();
    }

    Ogre::SceneNode* Node(const char* name, const Ogre::Vector3& at)
    {
        return m_Ogre->scene()->getRootSceneNode()->createChildSceneNode(name, at);
    }
    // Follows the record's channel handle to the fake's channel. The reference is to the slot
    // itself, which a later play may take over.
    const FakeSoundSystem::Channel& ChannelOf(int record)
    {
        return m_Fake->channels[m_Audio->GetRecord(record)->m_Channel.index];
    }

    std::string m_Dir;
    std::unique_ptr<OgreHeadless> m_Ogre;
    FakeSoundSystem* m_Fake = nullptr;
    std::unique_ptr<CGAAudioManager> m_Audio;
};

} // namespace

// With no settings, a LoadSound factor of 0.5 gives 0.5 and an unlisted music file gives 1. The
// manager is then rebuilt so that record numbering starts again at 1.
TEST_F(AudioManagerTest, FirstPlayLoadsIntoRecordOneAndPlaysIn2DAtTheEffectVolume)
{
    EXPECT_EQ(CGAAudioManager::getSingletonPtr(), m_Audio.get());
    // Until the settings say otherwise, effects and music play at full volume.
    EXPECT_FLOAT_EQ(m_Audio->GetSoundVolume(), 1.0f);
    EXPECT_FLOAT_EQ(m_Audio->GetMusicVolume(), 1.0f);
    m_Audio->LoadSound("half", "hit.wav", 0.5f, 0, 50, kSound2DOnce);
    m_Audio->PlaySound("half", nullptr, kSound2DOnce, true);
    m_Audio->PlaySound("music.ogg", nullptr, kSound2DLoop, false);
    EXPECT_FLOAT_EQ(ChannelOf(1).volume, 0.5f);
    EXPECT_FLOAT_EQ(ChannelOf(2).volume, 1.0f);
    m_Audio->StopAll();
    // This destroys the old fake along with the manager, so m_Fake must be replaced before
    // ChannelOf is used again.
    m_Audio.reset();
    m_Fake = new FakeSoundSystem;
    m_Audio.reset(new CGAAudioManager(std::unique_ptr<SoundSystem>(m_Fake), TestClock));
    ASSERT_TRUE(m_Audio->Init());

    m_Audio->SetSoundVolume(0.5f);
    // No LoadSound came first: the file name is loaded into record 1 and serves as both the sound
    // name and the file name.
    m_Audio->PlaySound("gold.wav", nullptr, kSound2DOnce, true);

    ASSERT_EQ(m_Audio->GetLastRecord(), 1);
    const CGASoundRecord* record = m_Audio->GetRecord(1);
    EXPECT_EQ(record->m_SoundName, "gold.wav");
    EXPECT_EQ(record->m_FileName, "gold.wav");
    EXPECT_EQ(record->m_Kind, kSound2DOnce);
    EXPECT_EQ(m_Fake->lastHeader, "RIFF"); // the bytes came through OGRE's resource system
    const FakeSoundSystem::Channel& ch = ChannelOf(1);
    EXPECT_TRUE(ch.playing);
    EXPECT_FALSE(ch.paused);
    // A 2D sound is created as a stream, as KindsMapToModes also shows.
    EXPECT_TRUE(ch.sound->stream);
    EXPECT_EQ(ch.sound->mode, unsigned(kSoundMode2D));
    EXPECT_FLOAT_EQ(ch.volume, 0.5f);
    // A play with no owner leaves its channel slot without an owner.
    EXPECT_EQ(m_Audio->GetChannelSlot(record->m_Channel.index).m_Owner, nullptr);
}

TEST_F(AudioManagerTest, KindsMapToModes)
{
    // 3D kinds load whole sounds and 2D kinds load streams; the loop kinds add kSoundModeLoop to
    // the mode.
    struct Case {
        const char* file;
        int kind;
        bool stream;
        unsigned mode;
    } cases[] = {
        {"hit.wav", kSound3DOnce, false, kSoundMode3D},
        {"gold.wav", kSound3DLoop, false, kSoundMode3D | kSoundModeLoop},
        {"music.ogg", kSound2DOnce, true, kSoundMode2D},
        {"music.ogg", kSound2DLoop, true, kSoundMode2D | kSoundModeLoop},
    };
    for (const Case& c : cases) {
        s_Now += 1000;
        // The name joins the file and the kind, so the two music.ogg cases load into separate
        // records.
        int index = m_Audio->LoadSound(std::string(c.file) + std::to_string(c.kind), c.file, 1.0f, 0, 50, c.kind);
        ASSERT_NE(index, 0) << c.kind;
        auto* sound = static_cast<FakeSoundSystem::FakeSound*>(m_Audio->GetRecord(index)->m_Sound);
        EXPECT_EQ(sound->stream, c.stream) << c.kind;
        EXPECT_EQ(sound->mode, c.mode) << c.kind;
    }
    // The last case loaded music.ogg, so the last bytes read are an Ogg header.
    EXPECT_EQ(m_Fake->lastHeader, "OggS");
}

TEST_F(AudioManagerTest, RepeatsWithin200MsTakeNewRecordsThatShareTheSound)
{
    struct Step {
        uint32_t now;
        int record;
    } steps[] = {
        {1000, 1}, // first play loads record 1
        {1100, 2}, // record 1 started 100 ms ago: a second record
        {1200, 3}, // 200 ms is not over 200 ms; record 2 is 100 ms old
        {1300, 1}, // record 1 is 300 ms old: reused
        {1301, 2}, // record 2 is 201 ms old
    };
    // A record is reused only when its last play is more than 200 ms old; otherwise the next
    // record is taken.
    for (const Step& step : steps) {
        s_Now = step.now;
        m_Audio->PlaySound("gold.wav", nullptr, kSound2DOnce, true);
        EXPECT_EQ(m_Audio->GetRecord(step.record)->m_LastPlayTime, step.now) << step.now;
    }
    // Three records are enough for all five plays.
    EXPECT_EQ(m_Audio->GetLastRecord(), 3);
    EXPECT_EQ(m_Fake->plays, 5);
    // Overlapping plays share one loaded sound instead of loading a copy each.
    EXPECT_EQ(m_Fake->created, 1);
    EXPECT_EQ(m_Audio->GetRecord(2)->m_Sound, m_Audio->GetRecord(1)->m_Sound);
}

// The table starts with 100 entries and record 0 unused, so records 1 to 99 fit. Record 100 needs
// index 100 and grows the table to 120, and record 120 grows it to 140.
TEST_F(AudioManagerTest, TableGrowsByTwentyAndKeepsIndices)
{
    EXPECT_EQ(m_Audio->GetRecordTableSize(), 100);
    m_Audio->PlaySound("hit.wav", nullptr, kSound2DOnce, true);
    const CGASoundRecord* first = m_Audio->GetRecord(1);
    for (int n = 2; n <= 99; ++n)
        m_Audio->PlaySound("hit.wav", nullptr, kSound2DOnce, true); // the clock stands: every play needs a record
    EXPECT_EQ(m_Audio->GetLastRecord(), 99);
    EXPECT_EQ(m_Audio->GetRecordTableSize(), 100);
    m_Audio->PlaySound("hit.wav", nullptr, kSound2DOnce, true);
    EXPECT_EQ(m_Audio->GetLastRecord(), 100);
    EXPECT_EQ(m_Audio->GetRecordTableSize(), 120);
    for (int n = 101; n <= 120; ++n)
        m_Audio->PlaySound("hit.wav", nullptr, kSound2DOnce, true);
    EXPECT_EQ(m_Audio->GetRecordTableSize(), 140);
    // Record 1's address survives both growths, so pointers to records stay valid.
    EXPECT_EQ(m_Audio->GetRecord(1), first);
    EXPECT_EQ(m_Audio->GetRecord(1)->m_SoundName, "hit.wav");
    EXPECT_EQ(m_Audio->GetRecord(120)->m_SoundName, "hit.wav");
    EXPECT_EQ(m_Audio->GetRecord(0)->m_SoundName, ""); // record 0 is never filled
    // All 120 records share one loaded sound.
    EXPECT_EQ(m_Fake->created, 1);
}

// The start volume is the record factor times the current global volume, and a factor of 0 or
// below counts as 1. For example c gives 0.4 × 0.5 = 0.2, and d gives 1 × 0.8 = 0.8.
TEST_F(AudioManagerTest, VolumesComeFromTheFactorAndTheCurrentGlobalVolume)
{
    // Record factor, effect or music, expected start volume with effects at 0.5 and music at 0.8.
    struct Case {
        const char* name;
        float factor;
        bool effect;
        float expected;
    } cases[] = {
        {"a", 0.0f, true, 0.5f}, {"b", 1.0f, true, 0.5f}, {"c", 0.4f, true, 0.2f},
        {"d", -2.0f, false, 0.8f}, {"e", 0.5f, false, 0.4f},
    };
    m_Audio->SetSoundVolume(0.5f);
    m_Audio->SetMusicVolume(0.8f);
    std::vector<int> records;
    for (const Case& c : cases) {
        int index = m_Audio->LoadSound(c.name, "gold.wav", c.factor, 0, 50, kSound2DOnce);
        ASSERT_NE(index, 0);
        m_Audio->PlaySound(c.name, nullptr, kSound2DOnce, c.effect);
        EXPECT_FLOAT_EQ(ChannelOf(index).volume, c.expected) << c.name;
        records.push_back(index);
    }
    // Changing a global volume twice does not compound, and leaves the other kind alone.
    m_Audio->SetSoundVolume(0.25f);
    m_Audio->SetSoundVolume(0.25f);
    EXPECT_FLOAT_EQ(ChannelOf(records[0]).volume, 0.25f);
    EXPECT_FLOAT_EQ(ChannelOf(records[2]).volume, 0.1f);
    EXPECT_FLOAT_EQ(ChannelOf(records[4]).volume, 0.4f);
    // Music at 1.0 gives d 1.0 and e 0.5, while effect record c stays at 0.1.
    m_Audio->SetMusicVolume(1.0f);
    EXPECT_FLOAT_EQ(ChannelOf(records[3]).volume, 1.0f);
    EXPECT_FLOAT_EQ(ChannelOf(records[4]).volume, 0.5f);
    EXPECT_FLOAT_EQ(ChannelOf(records[2]).volume, 0.1f);
    // Out-of-range settings are clamped.
    m_Audio->SetSoundVolume(3.0f);
    EXPECT_FLOAT_EQ(m_Audio->GetSoundVolume(), 1.0f);
}

// The sound stays at x = 39. The listener at 0 is 39 away and hears it, at -2 it is 41 away and
// does not, at -0.9 it is 39.9 away and does. At 79 it is exactly 40 away and does not hear it,
// and at 78.5 it is 39.5 away and does.
TEST_F(AudioManagerTest, PlacedSoundIsHeardOnlyWithin40Units)
{
    Ogre::SceneNode* unit = Node("unit", Ogre::Vector3(39, 0, 0));
    m_Audio->SetSoundVolume(0.5f);
    // The listener is placed before the play so that the start volume is judged from the origin.
    m_Audio->Update(Ogre::Vector3::ZERO, 0.015f);
    m_Audio->PlaySound("hit.wav", unit, kSound3DOnce, true);
    const FakeSoundSystem::Channel& ch = ChannelOf(1);
    EXPECT_FLOAT_EQ(ch.position.x, 39.0f);
    EXPECT_FLOAT_EQ(ch.volume, 0.5f);

    unit->setPosition(0, 0, 0); // later movements of the owner are not followed
    struct Step {
        float listenerX;
        float expected;
    } steps[] = {{0.0f, 0.5f}, {-2.0f, 0.0f}, {-0.9f, 0.5f}, {79.0f, 0.0f}, {78.5f, 0.5f}};
    for (const Step& step : steps) {
        m_Audio->Update(Ogre::Vector3(step.listenerX, 0, 0), 0.015f);
        EXPECT_FLOAT_EQ(ch.volume, step.expected) << step.listenerX;
        EXPECT_FLOAT_EQ(ch.position.x, 39.0f);
        EXPECT_FLOAT_EQ(m_Fake->listener.x, step.listenerX);
        EXPECT_FLOAT_EQ(m_Audio->GetListenerPosition().x, step.listenerX);
    }
    // A volume change while in hearing lasts past the next update...
    m_Audio->SetSoundVolume(0.2f);
    m_Audio->Update(Ogre::Vector3(78.5f, 0, 0), 0.015f);
    EXPECT_FLOAT_EQ(ch.volume, 0.2f);
    // ...and one out of hearing does not make the sound audible.
    m_Audio->Update(Ogre::Vector3(100, 0, 0), 0.015f);
    m_Audio->SetSoundVolume(0.7f);
    EXPECT_FLOAT_EQ(ch.volume, 0.0f);
}

// The node is 50 units from the listener at the origin: the play still starts, but at volume 0.
TEST_F(AudioManagerTest, PlacedSoundStartedOutOfHearingStartsSilent)
{
    Ogre::SceneNode* far = Node("far", Ogre::Vector3(0, 0, 50));
    m_Audio->Update(Ogre::Vector3::ZERO, 0.015f);
    m_Audio->PlaySound("hit.wav", far, kSound3DOnce, true);
    EXPECT_FLOAT_EQ(ChannelOf(1).volume, 0.0f);
    EXPECT_TRUE(ChannelOf(1).playing);
}

// For the same owner and sound, a play is skipped while the record's channel still carries that
// record's play.
TEST_F(AudioManagerTest, StillPlayingAsksTheChannelTheRecordPlaysOn)
{
    Ogre::SceneNode* a = Node("a", Ogre::Vector3(1, 0, 0));
    Ogre::SceneNode* b = Node("b", Ogre::Vector3(2, 0, 0));
    m_Audio->PlaySound("hit.wav", a, kSound3DOnce, true);
    const int channel = m_Audio->GetRecord(1)->m_Channel.index;
    EXPECT_EQ(channel, 0); // not the record's index: the two numberings differ

    // 500 ms puts the record past the 200 ms reuse window, so any skip comes from the owner check
    // alone.
    s_Now += 500;
    m_Audio->PlaySound("hit.wav", a, kSound3DOnce, true); // still sounding for this owner: skipped
    EXPECT_EQ(m_Fake->plays, 1);
    m_Audio->PlaySound("hit.wav", b, kSound3DOnce, true); // another owner plays
    EXPECT_EQ(m_Fake->plays, 2);
    m_Audio->PlaySound("hit.wav", nullptr, kSound3DOnce, true); // no owner never skips
    EXPECT_EQ(m_Fake->plays, 3);

    // Once the play ends, the same owner plays again.
    s_Now += 500;
    for (int i = 0; i < CGAAudioManager::kChannels; ++i)
        m_Fake->Finish(i);
    m_Audio->PlaySound("hit.wav", a, kSound3DOnce, true);
    EXPECT_EQ(m_Fake->plays, 4);
    // A channel handed to another play no longer counts as this record's.
    s_Now += 500;
    // The gold.wav play takes this freed channel with a new play number. The hit.wav record's old
    // handle then reads as not playing, so play 6 goes ahead.
    const SoundChannel last = m_Audio->GetRecord(1)->m_Channel;
    m_Fake->Finish(last.index);
    m_Audio->PlaySound("gold.wav", a, kSound3DOnce, true); // takes the same channel, same owner
    ASSERT_EQ(m_Audio->GetRecord(m_Audio->GetLastRecord())->m_Channel.index, last.index);
    m_Audio->PlaySound("hit.wav", a, kSound3DOnce, true);
    EXPECT_EQ(m_Fake->plays, 6);
}

// Neither the empty name, the missing file nor the empty file name takes a record or starts a
// play.
TEST_F(AudioManagerTest, FailedLoadsPlayNothingAndAreTriedAgain)
{
    // A level without music plays the empty name: that is no missing file.
    CapturedLog lines("audio_failedloads.log");
    m_Audio->PlaySound("", nullptr, kSound2DOnce, true);
    EXPECT_TRUE(lines.all.empty()) << lines.all.front();
    m_Audio->PlaySound("missing.wav", nullptr, kSound2DOnce, true);
    EXPECT_EQ(m_Audio->LoadSound("x", "", 1.0f, 0, 50, kSound2DOnce), 0); // empty file name
    EXPECT_EQ(m_Audio->GetLastRecord(), 0);
    EXPECT_EQ(m_Fake->plays, 0);

    // A kind outside 1 to 4 plays nothing and uses up one record, however often it is asked.
    m_Audio->PlaySound("gold.wav", nullptr, 5, true);
    m_Audio->PlaySound("gold.wav", nullptr, 5, true);
    EXPECT_EQ(m_Audio->GetLastRecord(), 1);
    EXPECT_EQ(m_Audio->GetRecord(1)->m_Sound, nullptr);
    EXPECT_EQ(m_Fake->plays, 0);

    // A sound whose creation failed is made on a later play, in the same record.
    m_Fake->failCreate = true;
    m_Audio->PlaySound("hit.wav", nullptr, kSound2DOnce, true);
    EXPECT_EQ(m_Audio->GetLastRecord(), 2);
    EXPECT_EQ(m_Fake->plays, 0);
    m_Fake->failCreate = false;
    m_Audio->PlaySound("hit.wav", nullptr, kSound2DOnce, true);
    EXPECT_EQ(m_Audio->GetLastRecord(), 2);
    EXPECT_NE(m_Audio->GetRecord(2)->m_Sound, nullptr);
    EXPECT_EQ(m_Fake->plays, 1);
}

// LoadSound's distances are divided by 100 and kept at least 1, and the maximum is raised to the
// minimum. For example 0 and 50 give 0 and 0.5, which both become 1. 50000 and 100000 give 500 and
// 1000. 250 and 100 give 2.5 and 1, so the maximum becomes 2.5.
TEST_F(AudioManagerTest, PlacedSoundsGetDistancesThatLetThemBeHeard)
{
    struct Case {
        const char* file;
        int minDistance, maxDistance;
        float expectedMin, expectedMax;
    } cases[] = {
        {"hit.wav", 0, 50, 1.0f, 1.0f},               // PlaySound's load: a minimum of 0 would silence it
        {"gold.wav", 50000, 100000, 500.0f, 1000.0f}, // the sound list's defaults
        {"music.ogg", 250, 100, 2.5f, 2.5f},          // a maximum below the minimum
    };
    for (const Case& c : cases) {
        int index = m_Audio->LoadSound(c.file, c.file, 1.0f, c.minDistance, c.maxDistance, kSound3DOnce);
        ASSERT_NE(index, 0);
        auto* sound = static_cast<FakeSoundSystem::FakeSound*>(m_Audio->GetRecord(index)->m_Sound);
        EXPECT_FLOAT_EQ(sound->minDistance, c.expectedMin) << c.file;
        EXPECT_FLOAT_EQ(sound->maxDistance, c.expectedMax) << c.file;
    }
}

TEST_F(AudioManagerTest, StopPauseAndLength)
{
    m_Audio->PlaySound("music.ogg", nullptr, kSound2DLoop, false);
    m_Audio->PlaySound("hit.wav", nullptr, kSound2DOnce, true);
    // The fake's 1500 ms is reported as 1.5 seconds, and record 0 or an index beyond the table
    // gives 0.
    EXPECT_FLOAT_EQ(m_Audio->GetSoundLength(1), 1.5f);
    EXPECT_FLOAT_EQ(m_Audio->GetSoundLength(0), 0.0f);
    EXPECT_FLOAT_EQ(m_Audio->GetSoundLength(5000), 0.0f);
    // The first index past the table is no record either.
    const int size = m_Audio->GetRecordTableSize();
    // Valid indices run from 0 to size - 1.
    for (int index : {-1, size, size + 1})
        EXPECT_EQ(m_Audio->GetRecord(index), nullptr) << index;
    EXPECT_NE(m_Audio->GetRecord(size - 1), nullptr);
    EXPECT_FLOAT_EQ(m_Audio->GetSoundLength(size), 0.0f);

    // TogglePause looks the record up by its sound name and flips its channel's pause state.
    m_Audio->TogglePause("music.ogg");
    EXPECT_TRUE(ChannelOf(1).paused);
    m_Audio->TogglePause("music.ogg");
    EXPECT_FALSE(ChannelOf(1).paused);
    m_Audio->StopSound("music.ogg");
    EXPECT_FALSE(ChannelOf(1).playing);
    EXPECT_TRUE(ChannelOf(2).playing);

    Ogre::SceneNode* unit = Node("unit", Ogre::Vector3(1, 0, 0));
    m_Audio->PlaySound("gold.wav", unit, kSound3DOnce, true);
    // Stops every channel and clears every slot owner, including the one set by the placed
    // gold.wav play.
    m_Audio->StopAll();
    for (int i = 0; i < CGAAudioManager::kChannels; ++i) {
        EXPECT_FALSE(m_Fake->channels[i].playing);
        EXPECT_EQ(m_Audio->GetChannelSlot(i).m_Owner, nullptr);
    }
}

// When Init reports no device, the manager stays unavailable and every later call does nothing.
// Three frames of calls take no record, start no play and write exactly one log line.
TEST(AudioManagerNoDevice, RunsOnSilentlyAndSaysSoOnce)
{
    CapturedLog lines("audio_nodevice.log");
    OgreHeadless ogre;
    auto* fake = new FakeSoundSystem;
    fake->initResult = SoundResult::NoDevice;
    CGAAudioManager audio(std::unique_ptr<SoundSystem>(fake), TestClock);
    EXPECT_FALSE(audio.Init());
    EXPECT_FALSE(audio.IsAvailable());
    Ogre::SceneNode* node = ogre.scene()->getRootSceneNode()->createChildSceneNode("n");
    for (int frame = 0; frame < 3; ++frame) {
        audio.PlaySound("gold.wav", node, kSound3DOnce, true);
        audio.Update(Ogre::Vector3(1, 2, 3), 0.015f);
        audio.SetSoundVolume(0.5f);
        audio.SetMusicVolume(0.5f);
    }
    audio.PlaySound("music.ogg", nullptr, kSound2DLoop, false);
    EXPECT_EQ(audio.CountPlayingMusic(), 0);
    audio.StopAll();
    EXPECT_EQ(fake->plays, 0);
    EXPECT_EQ(audio.GetLastRecord(), 0);
    ASSERT_EQ(lines.all.size(), 1u);
    EXPECT_NE(lines.all[0].find("no audio device"), std::string::npos);
}

// A CEGUI system on a null renderer is created because LoadAudioXML fails without one. TearDown
// takes things down in the reverse order.
class AudioXmlTest : public AudioManagerTest {
protected:
    void SetUp() override
    {
        AudioManagerTest::SetUp();
        m_Renderer = &CEGUI::NullRenderer::create();
        m_Renderer->setDisplaySize(CEGUI::Sizef(800, 600));
        CEGUI::System::create(*m_Renderer);
    }
    void TearDown() override
    {
        CEGUI::System::destroy();
        CEGUI::NullRenderer::destroy(*m_Renderer);
        AudioManagerTest::TearDown();
    }
    std::string Write(const char* name, const char* text)
    {
        std::string path = m_Dir + "/" + name;
        // The temporary stream is flushed and closed at the end of the statement, so the file is
        // complete before the path is returned.
        std::ofstream(path) << text;
        return path;
    }
    CEGUI::NullRenderer* m_Renderer = nullptr;
};

// The Audio element, the stray text and the Res with an empty file are skipped, which leaves 4
// records. s3d defaults to 3D and loop to false, giving kind 1 for 3D once, 2 for 3D loop, 3 for
// 2D once and 4 for 2D loop. mindis 200 and maxdis 400 become 2 and 4.
TEST_F(AudioXmlTest, SoundListLoadsEachRes)
{
    std::string file = Write("sounds.xml", R"(<Sounds>
  <Audio/>
  <Res name="coin" file="gold.wav" s3d="false" vol="0.5"/>
  <Res name="bgm" file="music.ogg" s3d="false" loop="true"/>
  <Res name="boom" file="hit.wav" loop="true" mindis="200" maxdis="400"/>
  <Res name="blast" file="hit.wav"/>
  <Res name="nothing" file=""/>
  text between
</Sounds>)");
    EXPECT_EQ(m_Audio->LoadAudioXML(file.c_str()), 1);
    ASSERT_EQ(m_Audio->GetLastRecord(), 4);
    struct Want {
        const char* name;
        const char* file;
        int kind;
        float volume;
    } want[] = {{"coin", "gold.wav", 3, 0.5f}, {"bgm", "music.ogg", 4, 1.0f}, {"boom", "hit.wav", 2, 1.0f},
                {"blast", "hit.wav", 1, 1.0f}};
    for (int i = 0; i < 4; ++i) {
        const CGASoundRecord* r = m_Audio->GetRecord(i + 1);
        EXPECT_EQ(r->m_SoundName, want[i].name);
        EXPECT_EQ(r->m_FileName, want[i].file);
        EXPECT_EQ(r->m_Kind, want[i].kind) << want[i].name;
        EXPECT_FLOAT_EQ(r->m_Volume, want[i].volume);
    }
    auto* boom = static_cast<FakeSoundSystem::FakeSound*>(m_Audio->GetRecord(3)->m_Sound);
    EXPECT_FLOAT_EQ(boom->minDistance, 2.0f);
    EXPECT_FLOAT_EQ(boom->maxDistance, 4.0f);
    auto* blast = static_cast<FakeSoundSystem::FakeSound*>(m_Audio->GetRecord(4)->m_Sound);
    // With no mindis or maxdis, the list's defaults of 50000 and 100000 are divided by 100.
    EXPECT_FLOAT_EQ(blast->minDistance, 500.0f);
    EXPECT_FLOAT_EQ(blast->maxDistance, 1000.0f);

    // Playing a listed name uses its record and volume.
    m_Audio->SetSoundVolume(0.5f);
    m_Audio->PlaySound("coin", nullptr, kSound2DOnce, true);
    // The listed factor 0.5 times the effect volume 0.5 gives 0.25.
    EXPECT_FLOAT_EQ(ChannelOf(1).volume, 0.25f);
}

TEST_F(AudioXmlTest, BrokenListKeepsWhatLoadedBefore)
{
    // The list breaks after one complete Res, and that Res's record stays loaded.
    std::string file = Write("broken.xml", "<Sounds><Res name=\"coin\" file=\"gold.wav\"/><Res name=");
    EXPECT_EQ(m_Audio->LoadAudioXML(file.c_str()), -1);
    EXPECT_EQ(m_Audio->GetLastRecord(), 1);
    EXPECT_EQ(m_Audio->LoadAudioXML((m_Dir + "/absent.xml").c_str()), -1);
}

TEST_F(AudioManagerTest, SoundListWithoutInterfaceFails)
{
    // The plain fixture creates no CEGUI system, so the list is refused before any file is read.
    EXPECT_EQ(CEGUI::System::getSingletonPtr(), nullptr);
    EXPECT_EQ(m_Audio->LoadAudioXML("sounds.xml"), -1);
}

// The archive of "Main" that holds a sound: the first location that has it, with
// the name rewritten to the archive's path; nothing for a file no location holds.
TEST_F(AudioManagerTest, FindResourceArchiveNamesTheArchiveAndPath)
{
    const std::string second = TestSoundFolder("audio_second_");
    ASSERT_TRUE(WriteTone(second + "/gold.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 22050, 0.1f, 440.0f));
    ASSERT_TRUE(WriteTone(second + "/only.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 22050, 0.1f, 440.0f));
    // This folder is registered after the first one, so gold.wav still resolves to the first
    // folder.
    m_Ogre->AddFolder(second, "Main");

    std::string file = "gold.wav";
    Ogre::Archive* archive = FindResourceArchive(file);
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(archive->getName(), m_Dir);
    EXPECT_EQ(file, m_Dir + "/gold.wav");
    file = "only.wav";
    archive = FindResourceArchive(file);
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(file, second + "/only.wav");

    // A missing or empty name finds no archive and leaves the name unchanged.
    for (const char* missing : {"none.wav", ""}) {
        file = missing;
        EXPECT_EQ(FindResourceArchive(file), nullptr);
        EXPECT_EQ(file, missing);
    }
}

// A sound asked for before OGRE or its "Main" group exists (or naming no file) is
// named once and stays silent: nothing plays and nothing is loaded.
TEST(AudioManagerNoResources, SoundsBeforeTheResourceGroupStaySilent)
{
    CapturedLog lines("audio_noresources.log");
    struct Case {
        const char* what;
        bool ogre;
        const char* sound;
    } cases[] = {
        {"no OGRE at all", false, "gold.wav"},
        {"OGRE without the group", true, "gold.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lines.Clear();
        // The first case has no OGRE at all. The second builds OGRE and then drops its "Main"
        // group.
        std::unique_ptr<OgreHeadless> ogre(c.ogre ? new OgreHeadless : nullptr);
        if (ogre)
            Ogre::ResourceGroupManager::getSingleton().destroyResourceGroup("Main");
        auto* fake = new FakeSoundSystem;
        CGAAudioManager audio(std::unique_ptr<SoundSystem>(fake), TestClock);
        ASSERT_TRUE(audio.Init());
        audio.PlaySound(c.sound, nullptr, kSound2DOnce, true);
        audio.PlaySound(c.sound, nullptr, kSound2DOnce, true);
        EXPECT_EQ(audio.LoadSound("named", "", 1.0f, 0, 50, kSound2DOnce), 0);
        EXPECT_EQ(fake->plays, 0);
        EXPECT_EQ(fake->created, 0);
        EXPECT_EQ(audio.GetLastRecord(), 0);
        // The two gold.wav plays write one error between them, and the LoadSound with an empty
        // file writes the second error.
        ASSERT_EQ(lines.errors.size(), 2u);
        EXPECT_NE(lines.errors[0].find("Sound file 'gold.wav' is in no location"), std::string::npos) << lines.errors[0];
        EXPECT_NE(lines.errors[1].find("Sound file '' is in no location"), std::string::npos) << lines.errors[1];
        // Nor does looking for the archive of a named sound ask OGRE for the missing group.
        std::string where = c.sound;
        EXPECT_EQ(FindResourceArchive(where), nullptr);
        EXPECT_EQ(where, c.sound);
    }
}
