/*
 * A gtest fixture that gives each test a throwaway world on disk and a unit manager built from it.
 * SetUp makes a temporary folder, headless OGRE, a log whose lines go to m_Lines, the terrain
 * manager, and the counting effect hook. It also fixes the random seed and the frame globals, and
 * fills the logic and obstacle grids in memory only. A test may change m_Logic, m_Obstacle or
 * m_DefaultHeight before calling Start. Start writes those grids, the scene, the unit types and
 * the unit table, then loads them and makes the manager. Spawn, Frames and IsLive then drive it,
 * and TearDown releases everything in the reverse order of creation.
 */
#pragma once
// A small world for the unit manager tests: OGRE without a render system, the
// game log, a 64 x 64 map with its grids, the unit manager with a few unit types,
// and a fixed frame of 15 ms.
//
// The map (logic cell (x, z) is world (x, z)): logic 0 for x < 2 and for z >= 60
// (outside the play area), 3 for 2 <= x < 4 (the defence line), 1 elsewhere; no
// obstacles unless a test adds them.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "CrtRand.h"
#include "GAGlobals.h"
#include "GALogManager.h"
#include "GATerrainManager.h"
#include "GAUnit.h"
#include "GAUnitHooks.h"
#include "GAUnitManager.h"
#include "LogCapture.h"
#include "OgreHeadless.h"

// Counts the effects units ask for by name.
class CountingEffects : public CGAUnitEffectHook {
public:
    // Each requested name is recorded and no node is returned, so units get no real effect and
    // tests check requests through Count.
    CGAEffectNode* CreateUnitEffect(const std::string& name, const Ogre::Vector3&, const std::string&, CGAUnit*,
                                    CGAUnit*) override
    {
        created.push_back(name);
        return nullptr;
    }
    bool IsEndless(CGAEffectNode*) override { return false; }
    void SetLifeTime(CGAEffectNode*, float) override {}
    int Count(const std::string& name) const
    {
        // Each match adds 1 through the bool's conversion; for created {"hit", "die", "hit"},
        // Count("hit") gives 2.
        int n = 0;
        for (const std::string& c : created)
            n += c == name;
        return n;
    }
    std::vector<std::string> created;
};

// These four actions are given to each of the seven types built in Start's first loop.
inline const char* kWorldActions = R"(<Actions>
  <Action Name="ready" Level="0" Probability="100"/>
  <Action Name="run" Level="0" Probability="100"/>
  <Action Name="attack" Level="1" Probability="100"/>
  <Action Name="die" Level="10" Probability="100"/>
</Actions>)";

class UnitWorld : public ::testing::Test {
protected:
    static constexpr int kMapCells = 64;

    void SetUp() override
    {
        // mkdtemp replaces the six trailing X's in place, so pattern then holds the new folder's
        // name; if it fails, the ASSERT returns from SetUp before anything else is made.
        char pattern[] = "unitworldXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_Dir = pattern;
        m_Ogre.reset(new OgreHeadless);
        m_Log.reset(new CGALogManager("units-world.log", false));
        m_Log->AddListener(&m_Lines);
        m_Terrain.reset(new CGATerrainManager(m_Ogre->scene(), false));
        SetUnitEffectHook(&m_Effects);
        // A fixed seed and a fixed frame keep runs repeatable, and the two frame globals must
        // agree: each Update advances 15 ms, which is 0.015 s.
        CrtSrand(7);
        g_FrameMilliseconds = 15;
        g_FrameSeconds = 0.015f;
        g_GameOver = 0;
        g_Silver = 0;
        m_Logic.assign(kMapCells * kMapCells, 1);
        m_Obstacle.assign(kMapCells * kMapCells, 0);
        for (int z = 0; z < kMapCells; ++z) {
            for (int x = 0; x < kMapCells; ++x) {
                // Cells are indexed x + z * 64. For example, (3, 10) is index 643 and gets 3, (1,
                // 10) gets 0, and (10, 61) gets 0 because z >= 60.
                uint8_t& v = m_Logic[x + z * kMapCells];
                if (x < 2 || z >= 60)
                    v = 0;
                else if (x < 4)
                    v = 3;
            }
        }
    }

    void TearDown() override
    {
        // The manager goes first, while the hook, terrain, log and OGRE it was made alongside
        // still exist.
        m_Units.reset();
        SetUnitEffectHook(nullptr);
        m_Terrain.reset();
        m_Log.reset();
        m_Ogre.reset();
        std::system(("rm -rf " + m_Dir).c_str());
    }

    static void Write(const std::string& path, const std::string& text)
    {
        // The temporary stream truncates the file, then flushes and closes it at the end of the
        // statement, so the file is complete before anything loads it.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }

    // Writes and loads the map, then makes the unit manager with the test types.
    // `extraTypes` are more "Unit" elements; `extraRows` more unit table rows.
    void Start(const std::string& extraTypes = "", const std::string& extraRows = "", bool withMap = true)
    {
        if (withMap) {
            // Each grid is written raw, one byte a cell (4096 bytes), under the file names that
            // the scene XML below refers to.
            std::ofstream(m_Dir + "/w_logic.dat", std::ios::binary)
                .write(reinterpret_cast<const char*>(m_Logic.data()), static_cast<std::streamsize>(m_Logic.size()));
            std::ofstream(m_Dir + "/w_obstacle.dat", std::ios::binary)
                .write(reinterpret_cast<const char*>(m_Obstacle.data()), static_cast<std::streamsize>(m_Obstacle.size()));
            Write(m_Dir + "/w.xml",
                  R"(<Scene Name="w" Width="32" Height="32" Step="1" Scale="2" StaticList="" ObstacleData="w_obstacle.dat" LogicData="w_logic.dat" Terrain="true">
<Ambient Color="0.5 0.5 0.5 1"/><DirectionLight Direction="0 -1 0" Color="1 1 1 1"/>
<Fog Mode="0" Color="1 1 1 1" Start="10" End="100" Density="0"/>
<StaticObjects/><BuildObjects/><SceneEffect/>
<Terrain LightMap="" ColourMap="" BlendMap="" PaintData="" DefaultHeight=")" + m_DefaultHeight + R"(" HeightData="" Water="false"/>
<TerrainTextures/><TexturesBlend/><TileTextures/></Scene>)");
        }
        // The unit types file: seven types with the shared actions, "coin" with only "wait", and
        // "nodie" with only "ready", plus any extraTypes.
        std::string unt = "<Units>";
        for (const char* name : {"enemy", "fighter", "farmer", "healer", "king", "wall", "preview"})
            unt += std::string("<Unit Name=\"") + name + "\" Scale=\"1\">" + kWorldActions + "</Unit>";
        unt += R"(<Unit Name="coin" Scale="1"><Actions><Action Name="wait" Level="0" Probability="100"/></Actions></Unit><Unit Name="nodie" Scale="1"><Actions>
            <Action Name="ready" Level="0" Probability="100"/></Actions></Unit>)";
        Write(m_Dir + "/world.unt", unt + extraTypes + "</Units>");
        // Builds one unit table row; price, ready and gold are fixed. std::to_string on a float
        // writes six decimals, so a radius of 0.5 appears as "0.500000".
        auto row = [](const char* id, int type, int hp, int range, int time, int value, float radius, float speed,
                      const char* atts) {
            return std::string("<unit id=\"") + id + "\" name=\"" + id + "\" icon=\"i\" type=\"" +
                   std::to_string(type) + "\" hp=\"" + std::to_string(hp) + "\" price=\"10\" need=\"\" release_dis=\"" +
                   std::to_string(range) + "\" attack_time=\"" + std::to_string(time) + "\" attack_value=\"" +
                   std::to_string(value) + "\" ready=\"0\" radius=\"" + std::to_string(radius) + "\" speed=\"" +
                   std::to_string(speed) + "\" gold=\"0\">" + atts + "</unit>";
        };
        // For example, the enemy row has type 2, hp 100, release_dis 2, attack_time 1000,
        // attack_value -10, radius 0.5 and speed 4.
        std::string table = "<units>" + row("enemy", 2, 100, 2, 1000, -10, 0.5f, 4, "<att type=\"4\" value=\"0\"/>") +
                            row("fighter", 2, 100, 9, 1000, -10, 0.5f, 1, "") +
                            row("farmer", 1, 50, 1, 5000, 100, 0.5f, 1, "") +
                            row("healer", 3, 50, 6, 2000, 20, 0.5f, 1, "") + row("king", 7, 100, 2, 1000, -5, 0.5f, 1, "") +
                            row("wall", 4, 300, 1, 1000, 0, 0.5f, 1, "") + row("preview", 8, 1, 1, 1000, 0, 0.5f, 1, "") +
                            row("coin", 6, 1, 1, 1000, 0, 0.3f, 0, "") +
                            row("nodie", 2, 100, 2, 1000, -10, 0.5f, 1, "<att type=\"4\" value=\"0\"/>") + extraRows +
                            "</units>";
        Write(m_Dir + "/unit.xml", table);
        // Both folders are registered in "Main" before any loading, so the map, types and table
        // are found by name there.
        m_Ogre->AddFolder(m_Dir, "Main");
        m_Ogre->AddFolder(YUNLEI_DEMO_MODEL_DIR, "Main");
        if (withMap) {
            ASSERT_TRUE(m_Terrain->LoadMap("w.xml", 16));
        }
        // The manager is made only after the map has loaded, and a failed map ASSERT returns
        // before it is created.
        m_Units.reset(new CGAUnitManager(m_Ogre->scene()));
        m_Units->LoadUnitTemplates("Main");
        ASSERT_TRUE(m_Units->LoadUnitInfo("unit.xml"));
    }

    // A unit of the type standing at (x, z); a faction of -1 keeps the type's.
    CGAUnit* Spawn(const std::string& type, float x, float z, int faction = -1)
    {
        // An unknown type yields nullptr; EXPECT records the failure without stopping, so callers
        // must check the result.
        CGAUnit* unit = m_Units->NewUnit(type);
        EXPECT_NE(unit, nullptr) << type;
        if (!unit)
            return nullptr;
        unit->SetPositionXZ(x, z);
        if (faction >= 0)
            unit->SetIntAttribute(CGAAttributeSlot::kFaction, faction);
        return unit;
    }

    void Frames(int count)
    {
        for (int i = 0; i < count; ++i)
            m_Units->Update();
    }

    // Compares pointers only and never dereferences unit, so it can be asked about a unit that has
    // already left the manager's list.
    bool IsLive(const CGAUnit* unit) const
    {
        for (CGAUnit* u : m_Units->GetUnits())
            if (u == unit)
                return true;
        return false;
    }

    std::string m_Dir;
    std::unique_ptr<OgreHeadless> m_Ogre;
    std::unique_ptr<CGALogManager> m_Log;
    std::unique_ptr<CGATerrainManager> m_Terrain;
    std::unique_ptr<CGAUnitManager> m_Units;
    std::vector<uint8_t> m_Logic;
    std::string m_DefaultHeight = "0"; // the map's ground, 250 a world unit
    std::vector<uint8_t> m_Obstacle;
    CountingEffects m_Effects;
    LogCapture m_Lines;
};
