/*
 * Checks the data-file helpers. ParseInt10 reads base-10 text after leading spaces and an optional
 * sign, stops at the first non-digit and clamps to the int range. TruncToInt and
 * ParseRealTruncated drop the fraction toward zero, giving 0 for NaN or non-numbers and clamping
 * large values. ReadXmlResource loads XML from an OGRE group, keeps non-UTF-8 bytes as they are,
 * and reports read, not XML, or not found.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include <OgreResourceGroupManager.h>
#include <tinyxml.h>

#include "GADataFile.h"
#include "OgreHeadless.h"

namespace fs = std::filesystem;

TEST(DataFile, IntegersAreDecimalAndClamped)
{
    const struct {
        const char* text;
        int value;
    } cases[] = {{"010", 10},       {"  -7x", -7},         {"+3", 3},          {"", 0},
                 {"abc", 0},        {"99999999999", INT_MAX}, {"-99999999999", INT_MIN}};
    for (const auto& c : cases)
        EXPECT_EQ(ParseInt10(c.text), c.value) << c.text;
}

TEST(DataFile, RealsTruncateTowardZeroAndClamp)
{
    EXPECT_EQ(TruncToInt(2.9), 2);
    EXPECT_EQ(TruncToInt(-2.9), -2);
    EXPECT_EQ(TruncToInt(std::nan("")), 0);
    EXPECT_EQ(TruncToInt(1e20), INT_MAX);
    EXPECT_EQ(TruncToInt(-std::numeric_limits<double>::infinity()), INT_MIN);
    EXPECT_EQ(ParseRealTruncated("-3.75"), -3);
    EXPECT_EQ(ParseRealTruncated("x"), 0);
}

TEST(DataFile, XmlResourcesKeepGbkBytesAndSayWhyTheyFail)
{
    OgreHeadless ogre;
    const fs::path dir = fs::absolute("datafile");
    fs::create_directories(dir);
    // "云垒" in GBK.
    const std::string gbk = "\xd4\xc6\xc0\xdd";
    std::ofstream(dir / "good.xml") << "<Root Name=\"" << gbk << "\"/>";
    std::ofstream(dir / "bad.xml") << "<Root><Open></Root>";
    ogre.AddFolder(dir.string(), "Main");

    TiXmlDocument doc;
    ASSERT_EQ(ReadXmlResource(doc, "good.xml", "Main"), DataFileStatus::kRead);
    // The document takes the resource name as its value.
    EXPECT_EQ(std::string(doc.Value()), "good.xml");
    EXPECT_EQ(std::string(doc.FirstChildElement("Root")->Attribute("Name")), gbk);

    TiXmlDocument bad;
    // RGN_AUTODETECT finds the file without naming its group.
    EXPECT_EQ(ReadXmlResource(bad, "bad.xml", Ogre::RGN_AUTODETECT), DataFileStatus::kNotXml);
    EXPECT_TRUE(bad.Error());

    TiXmlDocument none;
    EXPECT_EQ(ReadXmlResource(none, "missing.xml", "Main"), DataFileStatus::kNotFound);
    EXPECT_EQ(ReadXmlResource(none, "", "Main"), DataFileStatus::kNotFound);
}
