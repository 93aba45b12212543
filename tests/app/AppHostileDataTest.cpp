// Hostile data files of the services' families: save records, game.cfg, pak
// archives (with a damaged sound inside), and the nesting depth of every XML
// family read through ReadXmlResource. Each file loads, or is refused with an
// error line that names it; none crashes, hangs or loses a save. CI runs this
// under the sanitizers as well.

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <CEGUI/CEGUI.h>
#include <CEGUI/RendererModules/Null/Renderer.h>
#include <Ogre.h>
#include <tinyxml.h>

#include "GAAudioManager.h"
#include "GADataFile.h"
#include "GAPAK.h"
#include "GAPlayerSave.h"
#include "GASettings.h"
#include "LogCapture.h"
#include "OgreHeadless.h"
#include "SoundFiles.h"
#include "SoundOpenAL.h"
#include "TestFiles.h"

namespace fs = std::filesystem;

namespace {

const bool s_NullDriver = setenv("ALSOFT_DRIVERS", "null", 0) == 0;

std::string Nested(const std::string& root, const std::string& inner, int depth)
{
    std::string text = "<" + root + ">";
    text.reserve(size_t(depth) * (2 * inner.size() + 5) + 64);
    for (int i = 0; i < depth; ++i)
        text += "<" + inner + ">";
    for (int i = 0; i < depth; ++i)
        text += "</" + inner + ">";
    return text + "</" + root + ">";
}

std::string Word(int32_t value)
{
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[size_t(i)] = char((uint32_t(value) >> (8 * i)) & 0xFF);
    return bytes;
}

std::string StoredRecord(const PlayerRecord& record)
{
    unsigned char bytes[kPlayerRecordBytes];
    EncodePlayerRecord(record, bytes);
    return std::string(reinterpret_cast<char*>(bytes), sizeof(bytes));
}

class AppHostileData : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Home = fs::current_path();
        const fs::path dir = m_Home / ("hostile_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::current_path(dir);
        m_Dir = dir.string();
        m_Log.reset(new CapturedLog("hostile.log"));
    }
    void TearDown() override
    {
        m_Log.reset();
        fs::current_path(m_Home);
    }

    fs::path m_Home;
    std::string m_Dir;
    std::unique_ptr<CapturedLog> m_Log;
};

} // namespace

TEST_F(AppHostileData, SaveRecords)
{
    PlayerRecord sound;
    sound.MaxLevel = 2;
    sound.Gold = 800;
    sound.UnlockFlags[1] = 1;
    const std::string good = StoredRecord(sound);
    std::string extremeWords;
    for (size_t i = 0; i < kPlayerRecordBytes / 4; ++i)
        extremeWords += Word(i % 2 ? INT32_MIN : INT32_MAX);
    struct Case {
        const char* what;
        std::string bytes;
        bool named; // an error line names the file
    } cases[] = {
        {"sound", good, false},
        {"empty", "", true},
        {"truncated", good.substr(0, 100), true},
        {"random bytes", RandomBytes(kPlayerRecordBytes, 5), true},
        {"1 MB of random bytes", RandomBytes(1 << 20, 6), true},
        {"2147483647 and -2147483648 in every word", extremeWords, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_Log->Clear();
        WriteFile("save/p", c.bytes);
        PlayerRecord record;
        EXPECT_TRUE(LoadPlayerRecord("p", record));
        // Whatever the file held, the game can rely on the fields it uses.
        EXPECT_GE(record.MaxLevel, 0);
        EXPECT_LE(record.MaxLevel, kMaxPlayerLevel);
        EXPECT_GE(record.Gold, 0);
        for (int32_t flag : record.UnlockFlags)
            EXPECT_TRUE(flag == 0 || flag == 1) << flag;
        EXPECT_EQ(m_Log->Mentions("\"save/p\""), c.named);
        // The file stays as it was until the game saves, and a save then holds.
        EXPECT_EQ(ReadFile("save/p"), c.bytes);
        ASSERT_TRUE(SavePlayerRecord("p", record));
        PlayerRecord again;
        ASSERT_TRUE(LoadPlayerRecord("p", again));
        EXPECT_EQ(StoredRecord(again), StoredRecord(record));
    }
}

TEST_F(AppHostileData, GameConfig)
{
    struct Case {
        const char* what;
        std::string text;
        bool named;
    } cases[] = {
        {"empty", "", false},
        {"truncated", "[system]\r\nvol=4", false},
        {"random bytes", RandomBytes(4096, 9), false},
        {"1 MB value", "[system]\r\nvol=" + std::string(1 << 20, '9') + "\r\n", true},
        {"1 MB key", "[system]\r\n" + std::string(1 << 20, 'k') + "=1\r\nvol=20\r\n", false},
        {"2147483647", "[system]\nvol=2147483647\nogrelog=2147483647\nceguilog=2147483647\nShadow=2147483647\n", true},
        {"-2147483648", "[system]\nvol=-2147483648\nogrelog=-2147483648\nceguilog=-2147483648\n", true},
        {"1e308", "[system]\nvol=1e308\nogrelog=1e308\nceguilog=1e308\n", false},
        {"inf", "[system]\nvol=inf\nogrelog=-inf\n", false},
        {"nan", "[system]\nvol=nan\nceguilog=nan\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_Log->Clear();
        WriteFile("game.cfg", c.text);
        const GameSettings s = ReadGameSettings();
        EXPECT_GE(s.vol, 0);
        EXPECT_LE(s.vol, 100);
        EXPECT_GE(s.ogrelog, 0);
        EXPECT_LE(s.ogrelog, 3);
        EXPECT_GE(s.ceguilog, 0);
        EXPECT_LE(s.ceguilog, 4);
        EXPECT_EQ(ReadGameSetting("vol"), s.vol);
        EXPECT_EQ(m_Log->Has({"game.cfg: ", "is outside"}), c.named);
        // The settings panel can still write its key, and nothing else of the file is lost.
        ASSERT_TRUE(WriteGameSetting("full", 1));
        EXPECT_EQ(ReadGameSetting("full"), 1);
        EXPECT_EQ(ReadGameSettings().vol, s.vol);
    }
    m_Log->Clear();
    WriteFile("game.cfg", "[system]\nvol=2147483647\nogrelog=-2147483648\n");
    const GameSettings s = ReadGameSettings();
    EXPECT_EQ(s.vol, 100);
    EXPECT_EQ(s.ogrelog, 0);
    EXPECT_TRUE(m_Log->Mentions("game.cfg: vol=2147483647 is outside 0..100; 100 is used"));
    EXPECT_TRUE(m_Log->Mentions("game.cfg: ogrelog=-2147483648 is outside 0..3; 0 is used"));
}

TEST_F(AppHostileData, PakArchives)
{
    OgreHeadless ogre;
    Ogre::ArchiveManager::getSingleton().addArchiveFactory(new Ogre::PakArchiveFactory);
    const auto header = [](const std::string& name, uint32_t offset, uint32_t size) {
        std::string h(Ogre::kPakHeaderSize, '\0');
        h.replace(0, std::min(name.size(), Ogre::kPakNameSize), name, 0, Ogre::kPakNameSize);
        for (int i = 0; i < 4; ++i) {
            h[size_t(64 + i)] = char((offset >> (8 * i)) & 0xFF);
            h[size_t(68 + i)] = char((size >> (8 * i)) & 0xFF);
        }
        return h;
    };
    const std::string one = header("unit.xml", 0, 5) + "<a/>\n";
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"truncated header", one.substr(0, 40)},
        {"truncated data", one + header("b.xml", uint32_t(one.size()), 1000) + "<b>"},
        {"random bytes", RandomBytes(4096, 3)},
        {"1 MB of random bytes", RandomBytes(1 << 20, 4)},
        {"size 2147483647", header("big", 0, 2147483647u) + "x"},
        {"size 4294967295 after an entry", one + header("huge", uint32_t(one.size()), 0xFFFFFFFFu)},
        {"offset -2147483648", header("far", 0x80000000u, 0)},
        {"1 MB entry", header("long.xml", 0, 1 << 20) + std::string(1 << 20, 'x')},
    };
    int group = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = m_Dir + "/hostile" + std::to_string(group) + ".pak";
        const std::string name = "Hostile" + std::to_string(group++);
        WriteFile(path, c.bytes);
        Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
        try {
            groups.addResourceLocation(path, "Pak", name);
        } catch (const Ogre::Exception& e) {
            // Refused: the reason names the archive.
            EXPECT_NE(e.getDescription().find(path), std::string::npos) << e.getDescription();
            continue;
        }
        // Loaded: every entry it lists reads to its end.
        const Ogre::FileInfoListPtr listed = groups.listResourceFileInfo(name);
        for (const Ogre::FileInfo& info : *listed) {
            Ogre::DataStreamPtr stream = groups.openResource(info.filename, name);
            ASSERT_TRUE(stream);
            char buffer[4096];
            size_t total = 0;
            for (size_t got; (got = stream->read(buffer, sizeof(buffer))) > 0;)
                total += got;
            EXPECT_LE(total, info.uncompressedSize);
        }
    }
}

// A sound cut short inside the pak: libsndfile cannot find its end and reports
// INT64_MAX frames, whose length in milliseconds no 64-bit product holds.
TEST_F(AppHostileData, TruncatedOggInThePak)
{
    ASSERT_TRUE(s_NullDriver);
    ASSERT_TRUE(WriteTone(m_Dir + "/whole.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 22050, 3.0f, 440.0f));
    const std::string whole = ReadFile(m_Dir + "/whole.ogg");
    ASSERT_GT(whole.size(), 2000u);
    const std::string cut = whole.substr(0, whole.size() / 2);
    std::string pak(Ogre::kPakHeaderSize, '\0');
    pak.replace(0, 7, "cut.ogg");
    for (int i = 0; i < 4; ++i)
        pak[size_t(68 + i)] = char((uint32_t(cut.size()) >> (8 * i)) & 0xFF);
    WriteFile(m_Dir + "/sounds.pak", pak + cut);

    OgreHeadless ogre;
    Ogre::ArchiveManager::getSingleton().addArchiveFactory(new Ogre::PakArchiveFactory);
    Ogre::ResourceGroupManager::getSingleton().addResourceLocation(m_Dir + "/sounds.pak", "Pak", "Main");
    Ogre::ResourceGroupManager::getSingleton().initialiseResourceGroup("Main");
    auto* system = new OpenALSoundSystem(OpenALSoundSystem::Output::Loopback, 44100);
    CGAAudioManager audio{std::unique_ptr<SoundSystem>(system)};
    ASSERT_TRUE(audio.Init());
    Ogre::SceneNode* node = ogre.scene()->getRootSceneNode()->createChildSceneNode("unit");
    audio.PlaySound("cut.ogg", nullptr, kSound2DLoop, false);
    const int music = audio.GetLastRecord();
    audio.PlaySound("cut.ogg", node, kSound3DOnce, true);
    const int placed = audio.GetLastRecord();
    for (int record : {music, placed}) {
        const float seconds = audio.GetSoundLength(record);
        EXPECT_GE(seconds, 0.0f);
        EXPECT_LE(seconds, float(UINT32_MAX) / 1000.0f);
    }
    // The loop and the placed sound play on to the cut and beyond without a fault.
    std::vector<float> out(2 * 2048);
    for (int frame = 0; frame < 60; ++frame) {
        audio.Update(Ogre::Vector3::ZERO, 2048.0f / 44100.0f);
        EXPECT_TRUE(system->RenderLoopback(out.data(), 2048));
    }
}

// Every XML family read through ReadXmlResource, nested 200,000 deep, is refused
// with a reason instead of overflowing the parser's stack; a sane depth reads.
TEST_F(AppHostileData, XmlNestingOfEveryFamily)
{
    OgreHeadless ogre;
    struct Family {
        const char* file;
        const char* root;
        const char* inner;
    } families[] = {
        {"demo.xml", "Scene", "StaticObjects"},      {"demo_static.xml", "Static", "Object"},
        {"unit.xml", "units", "unit"},               {"w.unt", "Units", "Unit"},
        {"lock.xml", "lock", "unit"},                {"level_1.xml", "levels", "level"},
        {"a.eff", "Effects", "EffectNode"},          {"gui_animation.xml", "Animations", "Animation"},
    };
    for (const Family& f : families)
        WriteFile(m_Dir + "/deep_" + f.file, Nested(f.root, f.inner, 200000));
    for (const Family& f : families)
        WriteFile(m_Dir + "/sane_" + f.file, Nested(f.root, f.inner, 50));
    ogre.AddFolder(m_Dir, "Main");
    for (const Family& f : families) {
        SCOPED_TRACE(f.file);
        TiXmlDocument deep;
        std::string why;
        EXPECT_EQ(ReadXmlResource(deep, std::string("deep_") + f.file, Ogre::RGN_AUTODETECT, &why),
                  DataFileStatus::kUnreadable);
        EXPECT_EQ(why, "elements nested deeper than 1000 levels; refused");
        TiXmlDocument sane;
        EXPECT_EQ(ReadXmlResource(sane, std::string("sane_") + f.file, Ogre::RGN_AUTODETECT), DataFileStatus::kRead);
    }
}

// The sound list is read by CEGUI's parser: a list nested 200,000 deep is refused
// before it, with a line naming the file.
TEST_F(AppHostileData, SoundListNestedDeep)
{
    OgreHeadless ogre;
    CEGUI::NullRenderer& renderer = CEGUI::NullRenderer::create();
    renderer.setDisplaySize(CEGUI::Sizef(800, 600));
    CEGUI::System::create(renderer);
    {
        CGAAudioManager audio(std::unique_ptr<SoundSystem>(new OpenALSoundSystem(OpenALSoundSystem::Output::Loopback, 44100)));
        ASSERT_TRUE(audio.Init());
        for (const char* inner : {"Audio", "Res"}) {
            SCOPED_TRACE(inner);
            WriteFile("sounds.xml", Nested("Sounds", inner, 200000));
            m_Log->Clear();
            const std::string file = m_Dir + "/sounds.xml";
            EXPECT_EQ(audio.LoadAudioXML(file.c_str()), -1);
            EXPECT_TRUE(m_Log->Mentions(file + ": elements nested deeper than 1000 levels; sound list refused"));
            EXPECT_EQ(audio.GetLastRecord(), 0);
        }
        // A sane list still loads.
        WriteFile("sounds.xml", "<Sounds><Audio><Res name=\"a\" file=\"none.wav\"/></Audio></Sounds>");
        EXPECT_EQ(audio.LoadAudioXML((m_Dir + "/sounds.xml").c_str()), 1);
    }
    CEGUI::System::destroy();
    CEGUI::NullRenderer::destroy(renderer);
}

// What the depth count skips: comments, CDATA, declarations, quoted '>' and '/',
// empty elements.
TEST(XmlNestingDepth, CountsElementsOnly)
{
    struct Case {
        const char* text;
        int depth;
    } cases[] = {
        {"", 0},
        {"<a/>", 1},
        {"<?xml version=\"1.0\"?><!DOCTYPE a><a><b/><b></b></a>", 2},
        {"<a><!-- <b><c><d> --><b x=\"/>\" y='<c>'><c/></b></a>", 3},
        {"<a><![CDATA[<b><c><d>]]></a>", 1},
        // Only "<![CDATA[" opens a section: the parser reads "<![CDATA>" as a
        // declaration and parses the elements after it.
        {"<a><![CDATA><b><c/></b></a>", 3},
        {"<a t=\"/>\"><b><c/></b></a>", 3},
        {"<a t='/>'><b><c/></b></a>", 3},
        {"<a><b></b><b><c></c></b></a>", 3},
        {"<a><b><c>", 3}, // cut short: the depth reached still counts
        {"</a></a><a>", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(XmlNestingDepth(c.text), c.depth) << c.text;
    const std::string deep = Nested("r", "e", 5000);
    EXPECT_EQ(XmlNestingDepth(deep.c_str(), 100000), 5001);
    EXPECT_EQ(XmlNestingDepth(deep.c_str()), kMaxXmlDepth + 1) << "counting stops past the limit";
}

// A declaration that merely begins like a CDATA section hides no nesting from the
// check: the parser would descend into every element after it.
TEST_F(AppHostileData, CdataLookalikeHidesNoNesting)
{
    WriteFile("deep.xml", Nested("r", "e", 200000).insert(3, "<![CDATA>"));
    TiXmlDocument doc;
    std::string why;
    EXPECT_EQ(ReadXmlFile(doc, "deep.xml", &why), DataFileStatus::kUnreadable);
    EXPECT_EQ(why, "elements nested deeper than 1000 levels; refused");
}
