/*
 * Plays named sounds through a SoundSystem, loading each on first use from OGRE resource group
 * "Main" through file callbacks that open OGRE data streams. A record is one playable copy of a
 * name: FindSound reuses a record only after 200 ms, NextRecord adds records for faster repeats,
 * and CreateFor lets records of one file and kind share loaded data. Each of the 50 channels has a
 * slot with owner, position, volume factor and effect flag; PlaySound fills it and Update
 * refreshes the listener and every placed slot each frame. Calls that reach the sound system check
 * m_Available first, and Shutdown drops the system and clears every record's sound.
 */
#include "GAAudioManager.h"

#include <algorithm>
#include <cmath>

#include <CEGUI/System.h>
#include <CEGUI/XMLAttributes.h>
#include <CEGUI/XMLHandler.h>
#include <CEGUI/XMLParser.h>
#include <OgreArchive.h>
#include <OgreDataStream.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneNode.h>

#include "Clock.h"
#include "GADataFile.h"

// Storage for the singleton pointer; getSingleton below dereferences it unchecked, so an instance
// must exist before that call.
template <> CGAAudioManager* Ogre::Singleton<CGAAudioManager>::msSingleton = nullptr;

// Scans the group's locations in list order, so when two archives hold the file the earlier one
// wins; e.g. "hit.wav" found in archive "sounds.pak" becomes "sounds.pak/hit.wav".
Ogre::Archive* FindResourceArchive(std::string& file)
{
    Ogre::ResourceGroupManager* rgm = Ogre::ResourceGroupManager::getSingletonPtr();
    if (!rgm || file.empty() || !rgm->resourceGroupExists("Main"))
        return nullptr;
    for (const Ogre::ResourceGroupManager::ResourceLocation& location : rgm->getResourceLocationList("Main")) {
        if (location.archive && location.archive->exists(file)) {
            file = location.archive->getName() + "/" + file;
            return location.archive;
        }
    }
    return nullptr;
}

CGAAudioManager& CGAAudioManager::getSingleton() { return *msSingleton; }
CGAAudioManager* CGAAudioManager::getSingletonPtr() { return msSingleton; }

namespace {

const char* const kSoundGroup = "Main";

// A placed sound is heard at full volume up to its minimum distance. A minimum of
// 0 would silence it everywhere under the inverse roll-off, so such a minimum
// (the default of PlaySound's loads) becomes one unit.
constexpr float kDefaultMinDistance = 1.0f;

// Returns false without asking OGRE when there is no resource manager, the name is empty or group
// "Main" does not exist.
bool SoundFileExists(const std::string& file)
{
    Ogre::ResourceGroupManager* rgm = Ogre::ResourceGroupManager::getSingletonPtr();
    if (!rgm || file.empty() || !rgm->resourceGroupExists(kSoundGroup))
        return false;
    return rgm->resourceExists(kSoundGroup, file);
}

// The sound system hands back the record it was given as the file name. Every open
// gets a stream of its own: one stream sound may play on several channels at once.
struct AudioFile {
    // The shared stream pointer keeps the opened entry alive until AudioFileClose deletes this
    // wrapper.
    Ogre::DataStreamPtr stream;
};

// The name is a CGASoundRecord address, because CreateFor passes &record to CreateSound and
// CreateStream; records are never freed while the system lives. The outputs are zeroed first, so
// every failure leaves size 0 and a null handle.
SoundResult AudioFileOpen(const void* name, uint64_t* fileSize, void** handle)
{
    *fileSize = 0;
    *handle = nullptr;
    const auto* record = static_cast<const CGASoundRecord*>(name);
    if (!record || !SoundFileExists(record->m_FileName))
        return SoundResult::FileNotFound;
    Ogre::DataStreamPtr stream;
    try {
        stream = Ogre::ResourceGroupManager::getSingleton().openResource(record->m_FileName, kSoundGroup, nullptr,
                                                                          false);
    } catch (const Ogre::Exception&) {
        // An archive that fails to open its entry is a missing file to the caller.
    }
    if (!stream)
        return SoundResult::FileNotFound;
    *fileSize = stream->size();
    *handle = new AudioFile{stream};
    return SoundResult::Ok;
}

SoundResult AudioFileClose(void* handle)
{
    // Releasing the wrapper drops this open's reference to its stream.
    delete static_cast<AudioFile*>(handle);
    return SoundResult::Ok;
}

// The count is clamped to the request and zero bytes means end of file: reading 2048 with 1000
// bytes left gives 1000 and Ok, and the next read gives 0 and FileEof.
SoundResult AudioFileRead(void* handle, void* buffer, uint32_t size, uint32_t* bytesRead)
{
    size_t got = static_cast<AudioFile*>(handle)->stream->read(buffer, size);
    *bytesRead = static_cast<uint32_t>(std::min<size_t>(got, size));
    return *bytesRead == 0 ? SoundResult::FileEof : SoundResult::Ok;
}

SoundResult AudioFileSeek(void* handle, uint64_t position)
{
    // Every seek reports Ok; the 64-bit position is narrowed to size_t for the OGRE stream.
    static_cast<AudioFile*>(handle)->stream->seek(static_cast<size_t>(position));
    return SoundResult::Ok;
}

// Copies the components one for one, with no change of axes or units.
SoundVector ToSound(const Ogre::Vector3& v) { return SoundVector{v.x, v.y, v.z}; }

// NaN or infinite gives 0; finite values are clamped, e.g. 1.5 becomes 1 and -0.2 becomes 0.
float ClampVolume(float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; }

} // namespace

// Reads a sound list: each Res element loads one sound.
class CTPAudioXML : public CEGUI::XMLHandler {
public:
    explicit CTPAudioXML(CGAAudioManager& manager) : m_Manager(manager) {}

    // m_Group is never assigned, so this always returns an empty CEGUI string.
    const CEGUI::String& getDefaultResourceGroup() const override { return m_Group; }

    // Missing attributes default to placed and not looping, so a bare Res element loads kind 1;
    // s3d with loop gives kind 2. Unlike PlaySound, name and file may differ, and the default
    // distances 50000 and 100000 become 500 and 1000 units in LoadSound.
    void elementStart(const CEGUI::String& element, const CEGUI::XMLAttributes& attributes) override
    {
        if (element != "Res")
            return;
        const bool placed = attributes.getValueAsBool("s3d", true);
        const bool loop = attributes.getValueAsBool("loop", false);
        const int kind = loop ? (placed ? kSound3DLoop : kSound2DLoop) : (placed ? kSound3DOnce : kSound2DOnce);
        m_Manager.LoadSound(attributes.getValueAsString("name", "").c_str(),
                            attributes.getValueAsString("file", "").c_str(), attributes.getValueAsFloat("vol", 1.0f),
                            attributes.getValueAsInteger("mindis", 50000),
                            attributes.getValueAsInteger("maxdis", 100000), kind);
    }

private:
    CGAAudioManager& m_Manager;
    CEGUI::String m_Group;
};

// Name, volume and play state stay as they were; LoadSound and Shutdown set those themselves. The
// sound is only forgotten here, since the sound system owns it.
void CGASoundRecord::Reset()
{
    m_FileName.clear();
    m_Kind = 0;
    m_Sound = nullptr;
}

// A null clock falls back to GetTickCount. Index 0 is never filled, since every scan starts at 1,
// which lets 0 mean "no record" in return values.
CGAAudioManager::CGAAudioManager(std::unique_ptr<SoundSystem> system, Clock clock)
    : m_System(std::move(system)), m_Clock(clock ? clock : &GetTickCount)
{
    m_Records.reserve(kInitialRecords);
    for (int i = 0; i < kInitialRecords; ++i)
        m_Records.emplace_back(new CGASoundRecord);
}

CGAAudioManager::~CGAAudioManager()
{
    // Sounds name their records and streams read through them: the system goes first.
    Shutdown();
}

// Channels are stopped while the system still exists, and availability is dropped before the
// system is freed. Because m_System ends null, a later Init builds a new system, and LoadSound
// then retries the kept names in place, since their records hold no sound.
void CGAAudioManager::Shutdown()
{
    StopAll();
    m_Available = false;
    // The system frees its sources and buffers before its context and device; the
    // records' sounds die with it, so no record may keep one.
    m_System.reset();
    for (auto& record : m_Records) {
        record->Reset();
        record->m_Played = false;
        record->m_Channel = SoundChannel();
    }
}

// Returns at once when already available. The set-up steps stop at the first failure; a failed
// Init keeps the created system, so a later Init retries with it.
bool CGAAudioManager::Init()
{
    if (m_Available)
        return true;
    if (!m_System)
        m_System = CreateSoundSystem();
    SoundResult result = m_System->Init(kChannels, true);
    if (result == SoundResult::Ok)
        result = m_System->Set3DSettings(0.0f, 10.0f, 2.0f);
    if (result == SoundResult::Ok) {
        SoundFileCallbacks files;
        files.Open = AudioFileOpen;
        files.Close = AudioFileClose;
        files.Read = AudioFileRead;
        files.Seek = AudioFileSeek;
        result = m_System->SetFileSystem(files, 2048);
    }
    if (result != SoundResult::Ok) {
        LogDataError(std::string("Sound is off: ") + SoundResultText(result) + "; the game runs without sound");
        return false;
    }
    m_Available = true;
    return true;
}

// Index 0 yields the unused record 0, not null.
const CGASoundRecord* CGAAudioManager::GetRecord(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_Records.size()))
        return nullptr;
    return m_Records[static_cast<size_t>(index)].get();
}

// The unsigned difference stays right across a clock wrap. With the last start at 1000, a lookup
// at 1150 gives 150 and skips the record, while one at 1250 gives 250 and reuses it. Records
// without a sound never match, and a never-played one matches at once.
int CGAAudioManager::FindSound(const std::string& name) const
{
    const uint32_t now = m_Clock();
    for (int i = 1; i <= m_LastRecord; ++i) {
        const CGASoundRecord& record = *m_Records[static_cast<size_t>(i)];
        if (record.m_Sound && record.m_SoundName == name &&
            (!record.m_Played || now - record.m_LastPlayTime > kReuseMilliseconds))
            return i;
    }
    return 0;
}

// With 100 records and m_LastRecord at 99, the index becomes 100, which is not below 100, so the
// table grows to 120 and index 100 is used.
void CGAAudioManager::NextRecord()
{
    ++m_LastRecord;
    if (m_LastRecord < static_cast<int>(m_Records.size()))
        return;
    // Records are held by pointer: growing the table moves no record, so indices and
    // the record pointers that sounds were created with stay valid.
    const size_t grown = m_Records.size() + kRecordGrowth;
    m_Records.reserve(grown);
    while (m_Records.size() < grown)
        m_Records.emplace_back(new CGASoundRecord);
}

// A kind outside 1..4 gives null and InvalidParam. When another record already has a sound of the
// same file and kind, that sound is returned with created left false, so the caller does not set
// its distances again.
Sound* CGAAudioManager::CreateFor(CGASoundRecord& record, bool* created, SoundResult* outcome)
{
    *created = false;
    *outcome = SoundResult::InvalidParam;
    if (record.m_Kind < kSound3DOnce || record.m_Kind > kSound2DLoop)
        return nullptr;
    // Overlapping plays of one file need no second copy of its data.
    for (int i = 1; i <= m_LastRecord; ++i) {
        const CGASoundRecord& other = *m_Records[static_cast<size_t>(i)];
        if (&other != &record && other.m_Sound && other.m_Kind == record.m_Kind &&
            other.m_FileName == record.m_FileName) {
            *outcome = SoundResult::Ok;
            return other.m_Sound;
        }
    }
    Sound* sound = nullptr;
    SoundResult result = SoundResult::Ok;
    // Kinds 1 and 2 are loaded whole as 3D sounds, and kinds 3 and 4 are streamed in 2D.
    switch (record.m_Kind) {
    case kSound3DOnce: result = m_System->CreateSound(&record, kSoundMode3D, &sound); break;
    case kSound3DLoop: result = m_System->CreateSound(&record, kSoundMode3D | kSoundModeLoop, &sound); break;
    case kSound2DOnce: result = m_System->CreateStream(&record, kSoundMode2D, &sound); break;
    // Only kSound2DLoop reaches the default, since the range was checked above.
    default: result = m_System->CreateStream(&record, kSoundMode2D | kSoundModeLoop, &sound); break;
    }
    *outcome = result;
    if (result != SoundResult::Ok)
        return nullptr;
    *created = true;
    return sound;
}

void CGAAudioManager::ReportSoundFile(const std::string& file, const std::string& why)
{
    // insert reports a new element only on the first failure of a file, so repeat failures log
    // nothing.
    if (m_ReportedFiles.insert(file).second)
        LogDataError(why + "; it stays silent");
}

// A reusable record of the name is returned first, ignoring this call's file, volume, distances
// and kind. A missing file is logged once and gives 0.
int CGAAudioManager::LoadSound(const std::string& name, const std::string& file, float volume, int minDistance,
                               int maxDistance, int kind)
{
    if (!m_Available)
        return 0;
    if (int found = FindSound(name))
        return found;
    if (!SoundFileExists(file)) {
        // A level, unit or effect naming a sound that no archive holds: a typo, or
        // a pak that lost it.
        ReportSoundFile(file, "Sound file '" + file + "' is in no location of resource group '" + kSoundGroup + "'");
        return 0;
    }
    // A record whose sound could not be made is tried again in place, so a sound
    // that keeps failing does not use up a record on every play.
    int index = 0;
    for (int i = 1; i <= m_LastRecord && !index; ++i) {
        const CGASoundRecord& record = *m_Records[static_cast<size_t>(i)];
        if (!record.m_Sound && record.m_SoundName == name)
            index = i;
    }
    if (!index) {
        NextRecord();
        index = m_LastRecord;
    }
    CGASoundRecord& record = *m_Records[static_cast<size_t>(index)];
    // The fields are set before CreateFor, since it compares m_Kind and m_FileName and passes this
    // record's address as the file name.
    record.Reset();
    record.m_SoundName = name;
    record.m_FileName = file;
    record.m_Kind = kind;
    record.m_Volume = volume;
    record.m_Played = false;
    record.m_Channel = SoundChannel();

    bool created = false;
    SoundResult result = SoundResult::Ok;
    Sound* sound = CreateFor(record, &created, &result);
    // The record keeps its name with no sound, so the next load of that name takes this same index
    // again. The archive lookup only names the holder in the log line.
    if (!sound) {
        std::string where = file;
        const Ogre::Archive* archive = FindResourceArchive(where);
        ReportSoundFile(file, "Sound file '" + file + "' in '" + (archive ? archive->getName() : std::string("?")) +
                                  "' cannot be played: " + SoundResultText(result));
        return 0;
    }
    // Distances go on the sound itself, so they hold for every channel it plays on;
    // a shared sound keeps the distances of the load that made it.
    if (created && (kind == kSound3DOnce || kind == kSound3DLoop)) {
        // Distances arrive in hundredths: the XML defaults 50000 and 100000 become 500 and 1000
        // units. PlaySound's 0 and 50 give 0, replaced by 1, and 0.5, which is raised to the
        // minimum, so both become 1.
        float minUnits = static_cast<float>(minDistance) / 100.0f;
        float maxUnits = static_cast<float>(maxDistance) / 100.0f;
        if (!(minUnits > 0.0f))
            minUnits = kDefaultMinDistance;
        maxUnits = std::max(maxUnits, minUnits);
        m_System->SetSound3DMinMaxDistance(sound, minUnits, maxUnits);
    }
    record.m_Sound = sound;
    return index;
}

// The slot factor times the global volume of its class; e.g. factor 0.5 on an effect with sound
// volume 0.8 gives 0.4.
float CGAAudioManager::SlotVolume(const CGAChannelSlot& slot, bool audible) const
{
    if (!audible)
        return 0.0f;
    return slot.m_Volume * (slot.m_IsEffect ? m_SoundVolume : m_MusicVolume);
}

bool CGAAudioManager::Audible(const CGAChannelSlot& slot, const Ogre::Vector3& listener) const
{
    // Unplaced slots are always audible; placed ones only strictly inside 40 units, so exactly 40
    // is silent.
    return !slot.m_Owner || listener.distance(slot.m_Position) < kHearingDistance;
}

void CGAAudioManager::PlaySound(const std::string& name, Ogre::SceneNode* owner, int kind, bool isEffect)
{
    if (name.empty() || !m_Available)
        return;
    int index = FindSound(name);
    if (!index)
        index = LoadSound(name, name, 1.0f, 0, 50, kind);
    if (!index)
        return;
    CGASoundRecord& record = *m_Records[static_cast<size_t>(index)];

    // The record remembers the channel of its last play; the play's serial tells
    // whether that channel still plays it or has been handed to another sound.
    if (owner && record.m_Channel.index >= 0 && record.m_Channel.index < kChannels &&
        m_Slots[record.m_Channel.index].m_Owner == owner) {
        bool playing = false;
        if (m_System->IsPlaying(record.m_Channel, &playing) == SoundResult::Ok && playing)
            return;
    }

    SoundChannel channel;
    // Starting paused lets position and volume be set before anything is heard; the channel is
    // unpaused at the end.
    if (m_System->PlaySound(record.m_Sound, true, &channel) != SoundResult::Ok)
        return;
    // A channel index without a slot is stopped rather than tracked.
    if (channel.index < 0 || channel.index >= kChannels) {
        m_System->Stop(channel.index);
        return;
    }
    record.m_LastPlayTime = m_Clock();
    record.m_Played = true;
    record.m_Channel = channel;

    CGAChannelSlot& slot = m_Slots[channel.index];
    slot.m_Channel = channel;
    slot.m_Owner = owner;
    if (owner) {
        // The position is read from the node only here, so it stays fixed for the play; setting
        // the previous position equal makes the first Update's velocity zero.
        slot.m_Position = slot.m_PrevPosition = owner->_getDerivedPosition();
        m_System->Set3DAttributes(channel.index, ToSound(slot.m_Position), SoundVector());
    }
    // A factor of 0 or less plays at full factor 1.
    slot.m_Volume = record.m_Volume <= 0.0f ? 1.0f : record.m_Volume;
    slot.m_IsEffect = isEffect;
    // A placed sound out of hearing starts silent rather than sounding until the next update.
    m_System->SetVolume(channel.index, SlotVolume(slot, Audible(slot, m_ListenerPosition)));
    m_System->SetPaused(channel.index, false);
}

// Velocity is displacement over time: moving 2 units in 0.5 s gives 4 units per second, while zero
// or non-finite seconds give zero velocity. The old listener position is needed for that, so it is
// replaced only after the velocity is set.
void CGAAudioManager::Update(const Ogre::Vector3& listenerPosition, float seconds)
{
    if (!m_Available)
        return;
    const bool timed = seconds > 0.0f && std::isfinite(seconds);
    const Ogre::Vector3 velocity = timed ? (listenerPosition - m_ListenerPosition) / seconds : Ogre::Vector3::ZERO;
    // The listener never turns: it faces -z with +y up, whatever the camera does.
    m_System->Set3DListenerAttributes(ToSound(listenerPosition), ToSound(velocity), SoundVector{0.0f, 0.0f, -1.0f},
                                      SoundVector{0.0f, 1.0f, 0.0f});
    m_System->Update();
    m_ListenerPosition = listenerPosition;
    for (int i = 0; i < kChannels; ++i) {
        CGAChannelSlot& slot = m_Slots[i];
        if (!slot.m_Owner)
            continue;
        const Ogre::Vector3 slotVelocity = timed ? (slot.m_Position - slot.m_PrevPosition) / seconds : Ogre::Vector3::ZERO;
        m_System->Set3DAttributes(i, ToSound(slot.m_Position), ToSound(slotVelocity));
        // Audibility is checked again every frame, so a placed sound falls silent when the
        // listener goes 40 units away and returns when it comes back.
        m_System->SetVolume(i, SlotVolume(slot, Audible(slot, listenerPosition)));
        slot.m_PrevPosition = slot.m_Position;
    }
}

void CGAAudioManager::ApplyVolumes(bool effects)
{
    if (!m_Available)
        return;
    // Only slots of the requested class are touched; a cleared slot counts as music with factor 0,
    // so a music pass sets it to 0.
    for (int i = 0; i < kChannels; ++i) {
        const CGAChannelSlot& slot = m_Slots[i];
        if (slot.m_IsEffect == effects)
            m_System->SetVolume(i, SlotVolume(slot, Audible(slot, m_ListenerPosition)));
    }
}

void CGAAudioManager::SetSoundVolume(float volume)
{
    m_SoundVolume = ClampVolume(volume);
    ApplyVolumes(true);
}

void CGAAudioManager::SetMusicVolume(float volume)
{
    m_MusicVolume = ClampVolume(volume);
    ApplyVolumes(false);
}

void CGAAudioManager::SetChannelMinMaxDistance(int channel, float minDistance, float maxDistance)
{
    // Only -1 is filtered out; other channel numbers go to the sound system unchecked.
    if (channel == -1 || !m_Available)
        return;
    m_System->Set3DMinMaxDistance(channel, minDistance, maxDistance);
}

void CGAAudioManager::StopAll()
{
    // Slots are cleared even when unavailable, so Shutdown after a failed Init still resets them.
    for (int i = 0; i < kChannels; ++i) {
        if (m_Available)
            m_System->Stop(i);
        m_Slots[i] = CGAChannelSlot();
    }
}

void CGAAudioManager::StopMusic()
{
    if (!m_Available)
        return;
    // Music here is any slot not flagged as effect; asking with the slot's saved channel checks
    // that the play started there still sounds.
    for (CGAChannelSlot& slot : m_Slots) {
        bool playing = false;
        if (!slot.m_IsEffect && slot.m_Channel.index >= 0 &&
            m_System->IsPlaying(slot.m_Channel, &playing) == SoundResult::Ok && playing)
            m_System->Stop(slot.m_Channel.index);
    }
}

int CGAAudioManager::CountPlayingMusic() const
{
    if (!m_Available)
        return 0;
    int count = 0;
    for (const CGAChannelSlot& slot : m_Slots) {
        bool playing = false;
        // Uses the same test as StopMusic, so the count matches what StopMusic would stop.
        if (!slot.m_IsEffect && slot.m_Channel.index >= 0 &&
            m_System->IsPlaying(slot.m_Channel, &playing) == SoundResult::Ok && playing)
            ++count;
    }
    return count;
}

void CGAAudioManager::StopSound(const std::string& name)
{
    if (!m_Available)
        return;
    // Each record keeps only its latest play, so an earlier play of a record reused after 200 ms
    // is not reached.
    for (int i = 1; i <= m_LastRecord; ++i) {
        const CGASoundRecord& record = *m_Records[static_cast<size_t>(i)];
        bool playing = false;
        if (record.m_SoundName == name && record.m_Channel.index >= 0 &&
            m_System->IsPlaying(record.m_Channel, &playing) == SoundResult::Ok && playing)
            m_System->Stop(record.m_Channel.index);
    }
}

void CGAAudioManager::TogglePause(const std::string& name)
{
    if (!m_Available)
        return;
    for (int i = 1; i <= m_LastRecord; ++i) {
        const CGASoundRecord& record = *m_Records[static_cast<size_t>(i)];
        bool playing = false, paused = false;
        // Each matching play is flipped on its own, so plays of one name in different pause states
        // swap states.
        if (record.m_SoundName == name && record.m_Channel.index >= 0 &&
            m_System->IsPlaying(record.m_Channel, &playing) == SoundResult::Ok && playing &&
            m_System->GetPaused(record.m_Channel.index, &paused) == SoundResult::Ok)
            m_System->SetPaused(record.m_Channel.index, !paused);
    }
}

float CGAAudioManager::GetSoundLength(int index)
{
    const CGASoundRecord* record = GetRecord(index);
    uint32_t ms = 0;
    // A shared sound reports the length of the shared data; e.g. 2500 ms gives 2.5 seconds.
    if (index == 0 || !record || !record->m_Sound || !m_Available ||
        m_System->GetSoundLength(record->m_Sound, &ms) != SoundResult::Ok)
        return 0.0f;
    return static_cast<float>(ms) / 1000.0f;
}

int CGAAudioManager::LoadAudioXML(const char* file)
{
    CEGUI::System* gui = CEGUI::System::getSingletonPtr();
    // Returns -1 without parsing when there is no CEGUI system, no XML parser or no file name.
    if (!gui || !gui->getXMLParser() || !file)
        return -1;
    // The handler calls LoadSound as each Res element starts, so sounds loaded before a parser
    // exception remain.
    CTPAudioXML handler(*this);
    try {
        // The list is parsed from the bytes checked here: one nested too deep for the
        // parser is refused first.
        const CGAGuiXmlText text(file, "");
        if (text.IsTooDeep()) {
            LogDataError(std::string(file) + ": elements nested deeper than " + std::to_string(kMaxXmlDepth) +
                         " levels; sound list refused");
            return -1;
        }
        // The bytes handed to the parser are the ones the depth check saw, and the text object
        // returns them to the resource provider only after parsing ends.
        gui->getXMLParser()->parseXML(handler, text.Data(), "");
    } catch (...) {
        return -1;
    }
    return 1;
}
