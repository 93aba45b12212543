#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <Ogre.h>

#include "GAPAK.h"
#include "OgreHeadless.h"
#include "TestFiles.h"

namespace {

// Builds pak bytes by hand, so tests can store any offset and size they like.
class PakBytes {
public:
    // A well-formed entry: the header stores its true position and the data's size.
    PakBytes& Add(const std::string& name, const std::string& data)
    {
        return Raw(name, uint32_t(m_Bytes.size()), uint32_t(data.size()), data);
    }
    // A header with the given stored fields, followed by `data` whatever its length.
    PakBytes& Raw(const std::string& name, uint32_t offset, uint32_t size, const std::string& data = "")
    {
        std::string header(Ogre::kPakHeaderSize, '\0');
        header.replace(0, std::min(name.size(), Ogre::kPakNameSize), name, 0, Ogre::kPakNameSize);
        for (int i = 0; i < 4; ++i) {
            header[64 + i] = char((offset >> (8 * i)) & 0xFF);
            header[68 + i] = char((size >> (8 * i)) & 0xFF);
        }
        m_Bytes += header + data;
        return *this;
    }
    PakBytes& Append(const std::string& bytes)
    {
        m_Bytes += bytes;
        return *this;
    }
    const std::string& Bytes() const { return m_Bytes; }
    size_t Size() const { return m_Bytes.size(); }

private:
    std::string m_Bytes;
};

std::unique_ptr<Ogre::PakArchive> LoadPak(const std::string& path, const std::string& bytes)
{
    WriteFile(path, bytes);
    std::unique_ptr<Ogre::PakArchive> archive(new Ogre::PakArchive(path, "Pak"));
    archive->load();
    return archive;
}

std::string ReadEntry(const Ogre::Archive& archive, const std::string& name)
{
    Ogre::DataStreamPtr stream = archive.open(name);
    EXPECT_TRUE(stream) << name;
    return stream ? stream->getAsString() : std::string();
}

// name -> size, in the archive's listing order.
std::vector<std::pair<std::string, size_t>> Listing(const Ogre::Archive& archive)
{
    std::vector<std::pair<std::string, size_t>> result;
    Ogre::FileInfoListPtr infos = archive.listFileInfo();
    for (const Ogre::FileInfo& info : *infos)
        result.emplace_back(info.filename, info.uncompressedSize);
    return result;
}

using Listed = std::vector<std::pair<std::string, size_t>>;

struct WellFormedCase {
    const char* label;
    PakBytes pak;
    Listed listing;                                      // stored names and sizes
    std::vector<std::pair<std::string, std::string>> reads; // name to open -> bytes expected
};

} // namespace

TEST(PakArchive, IndexesCraftedArchives)
{
    const std::string longName(64, 'n'); // fills the name field: no NUL
    const std::vector<WellFormedCase> cases = {
        {"empty file", PakBytes(), {}, {}},
        {"one stray byte after the last entry", PakBytes().Add("a.txt", "abc").Append("x"), {{"a.txt", 3}},
         {{"a.txt", "abc"}}},
        {"71 stray bytes after the last entry", PakBytes().Add("a.txt", "abc").Append(std::string(71, '\x7f')),
         {{"a.txt", 3}}, {{"a.txt", "abc"}}},
        {"later duplicate in another case wins",
         PakBytes().Add("Unit.XML", "first").Add("other.txt", "o").Add("unit.xml", "second"),
         {{"other.txt", 1}, {"unit.xml", 6}},
         {{"UNIT.xml", "second"}, {"unit.xml", "second"}, {"Other.TXT", "o"}}},
        {"name without NUL ends with its field", PakBytes().Add(longName, "data"), {{longName, 4}},
         {{longName, "data"}}},
        {"empty entry at the very end", PakBytes().Add("a", "1").Add("empty", ""), {{"a", 1}, {"empty", 0}},
         {{"empty", ""}}},
        {"last entry cut short is cut to the file's end",
         PakBytes().Add("a", "1").Raw("cut.txt", 73, 1000, "only this"), {{"a", 1}, {"cut.txt", 9}},
         {{"cut.txt", "only this"}}},
    };
    for (const WellFormedCase& c : cases) {
        SCOPED_TRACE(c.label);
        auto archive = LoadPak("crafted.pak", c.pak.Bytes());
        EXPECT_EQ(Listing(*archive), c.listing);
        for (const auto& read : c.reads)
            EXPECT_EQ(ReadEntry(*archive, read.first), read.second) << read.first;
    }
}

TEST(PakArchive, MalformedHeadersFailFastNamingArchiveAndOffset)
{
    struct Case {
        const char* label;
        PakBytes pak;
        std::string message; // expected within the exception's description
    };
    const std::vector<Case> cases = {
        {"offset that repeats the same header", PakBytes().Add("a", "").Raw("loop", 0, 0),
         "the header at offset 72 stores offset 0 and size 0, so the next header would not come after it"},
        {"offset that leads backwards", PakBytes().Add("a", "12345678").Raw("back", 4, 0),
         "the header at offset 80 stores offset 4 and size 0, so the next header would not come after it"},
        {"offset past the end", PakBytes().Raw("far", 1000, 0, "xx"),
         "the header at offset 0 stores offset 1000, past the end of the file (74 bytes)"},
        {"largest offset", PakBytes().Add("a", "x").Raw("far", 0xFFFFFFFFu, 0xFFFFFFFFu),
         "the header at offset 73 stores offset 4294967295, past the end of the file (145 bytes)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        WriteFile("malformed.pak", c.pak.Bytes());
        Ogre::PakArchive archive("malformed.pak", "Pak");
        try {
            archive.load();
            ADD_FAILURE() << "load() accepted the archive";
        } catch (const Ogre::InvalidParametersException& e) {
            EXPECT_EQ(e.getDescription(), "Pak archive 'malformed.pak': " + c.message);
            EXPECT_EQ(e.getSource(), "PakArchive::load");
        }
    }
}

TEST(PakArchive, ListingFindingAndTimes)
{
    auto archive = LoadPak("list.pak", PakBytes().Add("b.unt", "1").Add("A.UNT", "22").Add("c.xml", "333").Bytes());
    EXPECT_EQ(*archive->list(), (Ogre::StringVector{"A.UNT", "b.unt", "c.xml"}));
    // Through the pak's own type too, the defaults list files, not folders.
    EXPECT_EQ(archive->listFileInfo()->size(), 3u);
    EXPECT_EQ(archive->findFileInfo("*.xml")->size(), 1u);
    EXPECT_EQ(archive->find("*.xml")->size(), 1u);
    EXPECT_TRUE(archive->list(true, true)->empty());
    EXPECT_TRUE(archive->listFileInfo(false, true)->empty());
    EXPECT_EQ(*archive->find("*.unt"), (Ogre::StringVector{"A.UNT", "b.unt"}));
    EXPECT_TRUE(archive->find("*", true, true)->empty());
    Ogre::FileInfoListPtr found = archive->findFileInfo("C.*");
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ(found->front().archive, archive.get());
    EXPECT_EQ(found->front().basename, "c.xml");
    EXPECT_EQ(found->front().path, "");
    EXPECT_EQ(found->front().compressedSize, 3u);
    EXPECT_TRUE(archive->exists("a.unt"));
    EXPECT_FALSE(archive->exists("a"));
    EXPECT_EQ(archive->getModifiedTime("c.xml"), 0);
    EXPECT_FALSE(archive->isCaseSensitive());

    Ogre::PakArchive::Entry entry;
    ASSERT_TRUE(archive->FindEntry("C.XML", entry));
    EXPECT_EQ(entry.Name, "c.xml");
    EXPECT_EQ(entry.Offset, 2u * 72 + 3);
    EXPECT_EQ(entry.Size, 3u);
    EXPECT_FALSE(archive->open("missing.xml"));

    archive->unload();
    EXPECT_TRUE(archive->list()->empty());
}

TEST(PakArchive, MissingFiles)
{
    std::remove("nothere.pak");
    Ogre::PakArchive missing("nothere.pak", "Pak");
    EXPECT_THROW(missing.load(), Ogre::FileNotFoundException);

    // The pak vanishes after indexing: opening a listed entry names the entry and this class.
    auto archive = LoadPak("vanishing.pak", PakBytes().Add("a.txt", "abc").Bytes());
    std::remove("vanishing.pak");
    try {
        archive->open("a.txt");
        ADD_FAILURE() << "open() succeeded without its file";
    } catch (const Ogre::FileNotFoundException& e) {
        EXPECT_EQ(e.getDescription(), "Cannot open file: a.txt");
        EXPECT_EQ(e.getSource(), "PakArchive::open");
    }
}

TEST(PakDataStream, LastLineWithoutLineEndStopsAtTheEntry)
{
    // The next header's name starts with text, so any overrun would show.
    auto archive = LoadPak("lines.pak", PakBytes().Add("t.txt", "one\r\ntwo").Add("zzz", "tail\n").Bytes());
    Ogre::DataStreamPtr stream = archive->open("t.txt");
    EXPECT_EQ(stream->size(), 8u);
    EXPECT_EQ(stream->getLine(), "one");
    EXPECT_EQ(stream->getLine(), "two");
    EXPECT_TRUE(stream->eof());
    EXPECT_EQ(stream->getLine(), "");

    stream->seek(0);
    char buf[16];
    EXPECT_EQ(stream->readLine(buf, 15), 3u);
    EXPECT_STREQ(buf, "one");
    EXPECT_EQ(stream->readLine(buf, 15), 3u);
    EXPECT_STREQ(buf, "two");
    EXPECT_EQ(stream->readLine(buf, 15), 0u);
    EXPECT_STREQ(buf, "");

    stream->seek(0);
    EXPECT_EQ(stream->skipLine(), 5u);
    EXPECT_EQ(stream->skipLine(), 3u);
    EXPECT_TRUE(stream->eof());
    EXPECT_EQ(stream->getAsString(), "one\r\ntwo");
}

TEST(PakDataStream, ReadLineLimitsAndDelimiters)
{
    auto archive = LoadPak("readline.pak", PakBytes().Add("l.txt", "abcdef\nxyz;rest\r\n\n").Bytes());
    Ogre::DataStreamPtr stream = archive->open("l.txt");
    char buf[8];
    // Cut at maxCount: the rest of the line comes with the next call.
    EXPECT_EQ(stream->readLine(buf, 4), 4u);
    EXPECT_STREQ(buf, "abcd");
    // Exactly maxCount characters before the delimiter: the delimiter goes too.
    EXPECT_EQ(stream->readLine(buf, 2), 2u);
    EXPECT_STREQ(buf, "ef");
    EXPECT_EQ(stream->tell(), 7u);
    // Only the first character of a longer delimiter counts.
    EXPECT_EQ(stream->readLine(buf, 7, ";!"), 3u);
    EXPECT_STREQ(buf, "xyz");
    // "\r" is dropped only before '\n'.
    EXPECT_EQ(stream->readLine(buf, 7, "\n"), 4u);
    EXPECT_STREQ(buf, "rest");
    EXPECT_EQ(stream->readLine(buf, 7), 0u);
    EXPECT_TRUE(stream->eof());
    try {
        stream->readLine(buf, 7, "");
        ADD_FAILURE() << "an empty delimiter was taken";
    } catch (const Ogre::InvalidParametersException& e) {
        EXPECT_EQ(e.getDescription(), "No delimiter provided");
        EXPECT_EQ(e.getSource(), "PakDataStream::readLine");
    }
}

TEST(PakDataStream, PositionsStayInsideTheEntry)
{
    auto archive = LoadPak("seek.pak", PakBytes().Add("pre", "PRE").Add("e", "0123456789").Add("post", "POST").Bytes());
    Ogre::DataStreamPtr stream = archive->open("e");
    char buf[32];
    EXPECT_EQ(stream->read(buf, sizeof(buf)), 10u);
    EXPECT_EQ(std::string(buf, 10), "0123456789");
    EXPECT_TRUE(stream->eof());
    EXPECT_EQ(stream->read(buf, sizeof(buf)), 0u);

    // Back to the start after reaching the end: the whole entry again.
    stream->seek(0);
    EXPECT_FALSE(stream->eof());
    EXPECT_EQ(stream->read(buf, sizeof(buf)), 10u);
    EXPECT_EQ(std::string(buf, 10), "0123456789");

    stream->seek(1000);
    EXPECT_EQ(stream->tell(), 10u);
    EXPECT_EQ(stream->read(buf, 4), 0u);
    stream->skip(-3);
    EXPECT_EQ(stream->tell(), 7u);
    EXPECT_EQ(stream->read(buf, 2), 2u);
    EXPECT_EQ(std::string(buf, 2), "78");
    stream->skip(-1000);
    EXPECT_EQ(stream->tell(), 0u);
    EXPECT_EQ(stream->read(buf, 1), 1u);
    EXPECT_EQ(buf[0], '0');
    stream->skip(1000);
    EXPECT_EQ(stream->tell(), 10u);
    EXPECT_TRUE(stream->eof());

    stream->close();
    EXPECT_TRUE(stream->eof());
    EXPECT_EQ(stream->read(buf, 4), 0u);
    stream->close();
}

TEST(PakDataStream, FileCutAfterIndexingEndsTheStream)
{
    auto archive = LoadPak("shrinking.pak", PakBytes().Add("a.txt", "line one\nline two\n").Bytes());
    Ogre::DataStreamPtr stream = archive->open("a.txt");
    ASSERT_EQ(truncate("shrinking.pak", 72 + 12), 0);

    // A read that comes back short of the entry must end the stream at once:
    // getAsString and friends would otherwise spin on empty reads for ever.
    char head[32];
    ASSERT_EQ(stream->read(head, sizeof(head)), 12u);
    ASSERT_TRUE(stream->eof());
    EXPECT_EQ(stream->tell(), 12u);
    // Right at the cut the file has nothing left: a read claims no byte and stays put.
    stream->seek(12);
    EXPECT_EQ(stream->read(head, 1), 0u);
    EXPECT_EQ(stream->tell(), 12u);
    EXPECT_TRUE(stream->eof());
    stream->seek(0);
    ASSERT_FALSE(stream->eof());

    // OGRE's readers loop until eof(): they must end, with what the file still holds.
    EXPECT_EQ(stream->getAsString(), "line one\nlin");
    EXPECT_TRUE(stream->eof());
    stream->seek(0);
    EXPECT_EQ(stream->getLine(), "line one");
    char buf[32];
    EXPECT_THROW(stream->readLine(buf, 31), Ogre::InternalErrorException);
    EXPECT_TRUE(stream->eof());
}

TEST(PakDataStream, StreamsOfOneArchiveAreIndependent)
{
    auto archive = LoadPak("two.pak", PakBytes().Add("a", "AAAA").Add("b", "BBBB").Bytes());
    Ogre::DataStreamPtr a = archive->open("a");
    Ogre::DataStreamPtr b = archive->open("b");
    Ogre::DataStreamPtr a2 = archive->open("A");
    char x[2], y[4], z[4];
    EXPECT_EQ(a->read(x, 2), 2u);
    EXPECT_FALSE(a->eof()); // half of the entry is still to come
    EXPECT_EQ(b->read(y, 4), 4u);
    EXPECT_EQ(a2->read(z, 4), 4u);
    EXPECT_EQ(std::string(y, 4), "BBBB");
    EXPECT_EQ(std::string(z, 4), "AAAA");
    EXPECT_EQ(a->getName(), "a");
    EXPECT_EQ(a2->getName(), "A");
    EXPECT_EQ(a->tell(), 2u);
}

namespace {

// OGRE with the "Pak" archive type registered as start-up does. The factory must
// outlive the root, which destroys the archives it made.
class PakLocation : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Ogre.reset(new OgreHeadless);
        Ogre::ArchiveManager::getSingleton().addArchiveFactory(&m_Factory);
    }
    void TearDown() override { m_Ogre.reset(); }

    Ogre::PakArchiveFactory m_Factory;
    std::unique_ptr<OgreHeadless> m_Ogre;
};

} // namespace

TEST_F(PakLocation, ResourcesComeFromThePak)
{
    WriteFile("data.pak", PakBytes()
                              .Add("Unit.XML", "old")
                              .Add("unit.xml", "<units/>")
                              .Add("knight.unt", "knight")
                              .Add("lines.txt", "a\nb")
                              .Bytes());
    Ogre::ResourceGroupManager& rgm = Ogre::ResourceGroupManager::getSingleton();
    rgm.addResourceLocation("data.pak", "Pak", "Main");
    rgm.initialiseResourceGroup("Main");

    EXPECT_TRUE(rgm.resourceExists("Main", "unit.xml"));
    EXPECT_EQ(rgm.openResource("unit.xml", "Main")->getAsString(), "<units/>");
    EXPECT_EQ(*rgm.findResourceNames("Main", "*.unt"), (Ogre::StringVector{"knight.unt"}));
    Ogre::DataStreamPtr lines = rgm.openResource("lines.txt", Ogre::RGN_AUTODETECT);
    EXPECT_EQ(lines->getLine(), "a");
    EXPECT_EQ(lines->getLine(), "b");
    EXPECT_TRUE(lines->eof());
    lines.reset();

    EXPECT_EQ(m_Factory.getType(), "Pak");
    Ogre::Archive* archive = Ogre::ArchiveManager::getSingleton().load("data.pak", "Pak", true);
    EXPECT_EQ(archive->getType(), "Pak");
    EXPECT_TRUE(archive->isReadOnly());
}

// Paks are far larger than the 64 KiB read at once: headers on both sides of each
// such boundary, one straddling it, and entries larger than a whole window all index.
TEST(PakArchive, LargePaksIndexAcrossReadWindows)
{
    PakBytes pak;
    std::vector<std::pair<std::string, std::string>> entries;
    auto add = [&](const std::string& name, const std::string& data) {
        pak.Add(name, data);
        entries.emplace_back(name, data);
    };
    for (int i = 0; i < 600; ++i) // small entries: many headers per window
        add("small" + std::to_string(i) + ".txt", std::string(size_t(40 + i % 90), char('a' + i % 26)));
    add("big.bin", std::string(200 * 1024, '\x5a')); // the next header lies beyond the next window
    // Pad so that the next header starts 10 bytes before a 64 KiB boundary.
    const size_t boundary = (pak.Size() / 65536 + 1) * 65536;
    add("pad.bin", std::string(boundary - 10 - pak.Size() - Ogre::kPakHeaderSize, 'p'));
    add("straddle.txt", "across");
    for (int i = 0; i < 50; ++i)
        add("tail" + std::to_string(i) + ".txt", std::to_string(i * i));
    ASSERT_GT(pak.Size(), 3u * 65536);

    auto archive = LoadPak("large.pak", pak.Bytes());
    EXPECT_EQ(archive->GetEntries().size(), entries.size());
    for (size_t i = 0; i < entries.size(); i += (i < 590 ? 37 : 1)) {
        SCOPED_TRACE(entries[i].first);
        EXPECT_EQ(ReadEntry(*archive, entries[i].first), entries[i].second);
    }
    Ogre::PakArchive::Entry entry;
    ASSERT_TRUE(archive->FindEntry("straddle.txt", entry));
    EXPECT_EQ(entry.Offset, boundary - 10);
}
