// Timings of the effect manager on the demo map, headless, printed as figures:
//  - CGAEffectManager::Update with 100, 500 and 2,000 live attack effects
//    ("slash": made on a swordsman, aimed at a goblin, following it), 15 ms
//    frames; expired effects are deleted inside the timed update and replaced
//    between the timed updates. The live effects have spread ages, so that
//    some expire every frame as in play; 2,000 made at once, all expiring in
//    the same frame every 20th, are measured too;
//  - creating and destroying one attack effect, 10,000 times;
//  - OGRE's object counts (scene nodes, animations, animation states,
//    materials) before and after those 10,000 cycles, which must be equal.
// Targets: 500 live attack effects under 1 ms per Update (median); 2,000 with
// spread ages under 2 ms at p95; create and destroy under 50 microseconds.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include "CrtRand.h"
#include "GAEffectManager.h"
#include "GAEffectNode.h"
#include "GAGlobals.h"
#include "GALogManager.h"
#include "GARandom.h"
#include "GATerrainManager.h"
#include "GAUnit.h"
#include "GAUnitManager.h"
#include "OgreHeadless.h"

namespace {

using Clock = std::chrono::steady_clock;

double Micros(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::micro>(b - a).count();
}

// This thread's processor time in microseconds: on a busy machine the wall clock
// also counts the time other processes held the core.
double ThreadMicros()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

size_t CountNodes(const Ogre::Node* node)
{
    size_t n = 1;
    for (const Ogre::Node* child : node->getChildren())
        n += CountNodes(child);
    return n;
}

struct Counts {
    size_t nodes, animations, states, materials;
    bool operator==(const Counts& o) const
    {
        return nodes == o.nodes && animations == o.animations && states == o.states && materials == o.materials;
    }
};

Counts Count(Ogre::SceneManager* scene)
{
    size_t materials = 0;
    for (auto it = Ogre::MaterialManager::getSingleton().getResourceIterator(); it.hasMoreElements(); it.moveNext())
        ++materials;
    return {CountNodes(scene->getRootSceneNode()), scene->getAnimations().size(), scene->getAnimationStates().size(),
            materials};
}

} // namespace

int main(int argc, char** argv)
{
    // "once": only the 2,000 made at once and the object counts (for profiling).
    const bool onlyAtOnce = argc > 1 && std::string(argv[1]) == "once";
    OgreHeadless ogre;
    CGALogManager log("bench-effects.log", false);
    const char* run = std::getenv("YUNLEI_RUN_DIR");
    ogre.AddFolder(run ? std::string(run) + "/gen/maps" : std::string(YUNLEI_DEMO_MAP_DIR), "Main");
    ogre.AddFolder(std::string(YUNLEI_SOURCE_ROOT) + "/data/units", "Main");
    ogre.AddFolder(std::string(YUNLEI_SOURCE_ROOT) + "/data/effects", "Main");
    ogre.AddFolder(std::string(YUNLEI_SOURCE_ROOT) + "/data/materials", "Main");
    ogre.AddFolder(YUNLEI_DEMO_MODEL_DIR, "Main");
    // The group was initialised before the later folders came: read their materials.
    Ogre::DataStreamPtr materials = Ogre::ResourceGroupManager::getSingleton().openResource("effects.material", "Main");
    Ogre::MaterialManager::getSingleton().parseScript(materials, "Main");
    g_PlayerRecord.Reset();
    BindOgreRandomToCrt();
    CrtSrand(1);
    g_FrameMilliseconds = 15;
    g_FrameSeconds = 0.015f;

    CGATerrainManager terrain(ogre.scene(), false);
    if (!terrain.LoadMap("demo.xml", 16)) {
        std::fprintf(stderr, "the demo map did not load\n");
        return 1;
    }
    auto units = std::make_unique<CGAUnitManager>(ogre.scene());
    units->LoadUnitTemplates("Main");
    units->LoadUnitInfo("unit.xml");
    Ogre::SceneNode* root = ogre.scene()->getRootSceneNode()->createChildSceneNode("effect_root");
    auto effects = std::make_unique<CGAEffectManager>(ogre.scene(), root, nullptr);
    effects->LoadAllEffects("Main");

    // 60 pairs over the six lanes; hit points high enough to last the run.
    std::vector<std::pair<CGAUnit*, CGAUnit*>> pairs;
    for (int i = 0; i < 60; ++i) {
        float lane = 43.0f + 2.0f * static_cast<float>(i % 6);
        float x = 20.0f + static_cast<float>(i / 6) * 8.0f;
        CGAUnit* fighter = units->NewUnit("swordsman");
        CGAUnit* enemy = units->NewUnit("goblin");
        fighter->SetIntAttribute(CGAAttributeSlot::kFaction, 1);
        enemy->SetIntAttribute(CGAAttributeSlot::kFaction, 0);
        fighter->SetPositionXZ(x + 0.5f, lane);
        enemy->SetPositionXZ(x + 2.5f, lane);
        fighter->SetIntAttribute(CGAAttributeSlot::kHp, 1 << 30);
        enemy->SetIntAttribute(CGAAttributeSlot::kHp, 1 << 30);
        pairs.emplace_back(fighter, enemy);
    }
    size_t next = 0;
    auto makeAttack = [&]() {
        const auto& pair = pairs[next++ % pairs.size()];
        return effects->CreateUnitEffect("slash", pair.first->GetPosition(), "", pair.first, pair.second);
    };
    makeAttack(); // the first creation preloads the definition
    effects->DestroyAllEffects();

    // Times Update (expired effects are deleted inside it) and refills the list to
    // `live` between the timed calls. `staggered` first makes the effects over one
    // life time (20 frames for "slash"), so that ages are spread and about 1/20
    // expire and are replaced each frame, as in play; otherwise all are made at
    // once and all expire in the same frame, every 20th.
    auto measure = [&](size_t live, bool staggered) {
        if (staggered) {
            const size_t frames = 20;
            for (size_t f = 1; f <= frames; ++f) {
                while (effects->GetEffectCount() < live * f / frames)
                    makeAttack();
                effects->Update();
            }
        }
        while (effects->GetEffectCount() < live)
            makeAttack();
        std::vector<double> times, cpu;
        // Made at once, two kinds of frame stand out: the one that ends every
        // effect and the next, each effect's first update; apart for the reader.
        std::vector<double> endingFrames, firstFrames, endingCpu, firstCpu, makingAll, makingAllCpu;
        size_t deleted = 0, busiest = 0, madeBefore = 0;
        for (int frame = 0; frame < 2000; ++frame) {
            const size_t had = effects->GetEffectCount();
            const double c = ThreadMicros();
            auto a = Clock::now();
            effects->Update();
            auto b = Clock::now();
            cpu.push_back(ThreadMicros() - c);
            times.push_back(Micros(a, b));
            if (had - effects->GetEffectCount() == live) {
                endingFrames.push_back(times.back());
                endingCpu.push_back(cpu.back());
            } else if (madeBefore == live) {
                firstFrames.push_back(times.back());
                firstCpu.push_back(cpu.back());
            }
            deleted += had - effects->GetEffectCount();
            busiest = std::max(busiest, had - effects->GetEffectCount());
            // The render that follows each update in the game frees the passes of
            // the materials destroyed; without it OGRE's pass graveyard would grow
            // through the whole run and make every later removal slower.
            Ogre::Pass::processPendingPassUpdates();
            madeBefore = 0;
            const double makeCpu = ThreadMicros();
            const auto makeStart = Clock::now();
            while (effects->GetEffectCount() < live) {
                makeAttack();
                ++madeBefore;
            }
            if (madeBefore == live) {
                makingAll.push_back(Micros(makeStart, Clock::now()));
                makingAllCpu.push_back(ThreadMicros() - makeCpu);
            }
        }
        float elapsed = 0.0f;
        size_t attached = 0;
        for (const CGAEffectNode* node : effects->GetEffects()) {
            elapsed += node->GetElapsed();
            attached += node->GetSourcePoint() != nullptr && node->GetCurrentTarget() != nullptr;
        }
        std::sort(times.begin(), times.end());
        std::sort(cpu.begin(), cpu.end());
        std::printf("  %5zu effects, %s: deleted per Update mean %.1f, max %zu (%zu attached and aimed, mean age %.3f s)\n",
                    live, staggered ? "staggered ages (steady state)" : "made at once", static_cast<double>(deleted) / 2000.0,
                    busiest, attached, elapsed / static_cast<float>(effects->GetEffectCount()));
        std::printf("        wall p50 %8.1f us, p95 %8.1f us, max %8.1f us, %.3f us per effect\n", times[times.size() / 2],
                    times[times.size() * 95 / 100], times.back(), times[times.size() / 2] / static_cast<double>(live));
        std::printf("        thread processor time p50 %8.1f us, p95 %8.1f us, max %8.1f us\n", cpu[cpu.size() / 2],
                    cpu[cpu.size() * 95 / 100], cpu.back());
        if (!staggered && !endingFrames.empty() && !firstFrames.empty()) {
            // Wall clock, then this thread's processor time, of each kind of frame.
            const auto line = [](const char* what, std::vector<double> wall, std::vector<double> thread) {
                std::sort(wall.begin(), wall.end());
                std::sort(thread.begin(), thread.end());
                std::printf("        %-32s wall p50 %8.1f us, p95 %8.1f us, max %8.1f us; processor p50 %8.1f us, "
                            "p95 %8.1f us, max %8.1f us (%zu)\n",
                            what, wall[wall.size() / 2], wall[wall.size() * 95 / 100], wall.back(),
                            thread[thread.size() / 2], thread[thread.size() * 95 / 100], thread.back(), wall.size());
            };
            std::printf("        all %zu made, then updated until all end together:\n", live);
            line("making them (between updates)", makingAll, makingAllCpu);
            line("their first update", firstFrames, firstCpu);
            line("the update ending them all", endingFrames, endingCpu);
        }
        effects->DestroyAllEffects();
    };
    std::printf("CGAEffectManager::Update with live \"slash\" attack effects (15 ms frames, 2000 frames)\n");
    if (!onlyAtOnce)
        for (size_t live : {100u, 500u, 2000u})
            measure(live, true);
    measure(2000, false);

    const Counts before = Count(ogre.scene());
    const int cycles = 10000;
    auto a = Clock::now();
    for (int i = 0; i < cycles; ++i) {
        makeAttack();
        effects->DestroyAllEffects();
    }
    auto b = Clock::now();
    const Counts after = Count(ogre.scene());
    std::printf("create and destroy one \"slash\": %.2f us per cycle (%d cycles)\n", Micros(a, b) / cycles, cycles);
    std::printf("OGRE objects before: %zu scene nodes, %zu animations, %zu animation states, %zu materials\n",
                before.nodes, before.animations, before.states, before.materials);
    std::printf("OGRE objects after:  %zu scene nodes, %zu animations, %zu animation states, %zu materials (%s)\n",
                after.nodes, after.animations, after.states, after.materials, before == after ? "equal" : "DIFFERENT");

    // With a node track: "coin_spark" carries a POS_Y animation.
    const Counts trackBefore = Count(ogre.scene());
    a = Clock::now();
    for (int i = 0; i < cycles; ++i) {
        const auto& pair = pairs[static_cast<size_t>(i) % pairs.size()];
        effects->CreateUnitEffect("coin_spark", pair.first->GetPosition(), "", pair.first, nullptr);
        effects->DestroyAllEffects();
    }
    b = Clock::now();
    const Counts trackAfter = Count(ogre.scene());
    std::printf("create and destroy one \"coin_spark\" (one track): %.2f us per cycle; counts %s\n",
                Micros(a, b) / cycles, trackBefore == trackAfter ? "equal" : "DIFFERENT");

    effects.reset();
    units.reset();
    return before == after && trackBefore == trackAfter ? 0 : 1;
}
