// Timings of the unit update on the demo map, printed as figures: 100, 500 and
// 2,000 units over the six lanes for 60 simulated seconds at 15 ms frames,
// headless. Half are the player's units standing in the lanes (fighters, income
// units, healers, walls), half enemies walking toward the defence line; every
// 500 ms one enemy falls and a new one enters, so that deaths, deletions and
// path searches keep happening.
//
// Printed per run: microseconds per CGAUnitManager::Update (median, 95th
// percentile, per unit), FindTarget and FindPath calls per frame, heap
// allocations per frame inside the update over all frames, and the allocations
// of the quiet frames after the warm-up: frames in which no unit is created,
// deleted or still being dressed (a new unit's parts make OGRE entities).
// Then the time to create the 100,000 units of one huge wave in one frame.
// Targets: 500 units under 0.5 ms per frame (median), no allocation in a quiet
// frame after the warm-up, cost growing linearly with the units; the huge wave
// growing linearly too (creation looks each new unit name up).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "CrtRand.h"
#include "GAGlobals.h"
#include "GALogManager.h"
#include "GARandom.h"
#include "GATerrainManager.h"
#include "GAUnit.h"
#include "GAUnitManager.h"
#include "OgreHeadless.h"

namespace {
std::atomic<bool> g_Counting{false};
std::atomic<long> g_Allocations{0};
} // namespace

void* operator new(std::size_t size)
{
    if (g_Counting.load(std::memory_order_relaxed))
        g_Allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using Clock = std::chrono::steady_clock;

const int kLanes[6] = {43, 45, 47, 49, 51, 53};
const int kFrames = 4000; // 60 s at 15 ms
const int kChurnEveryFrames = 33;
// The first 3 s: the first parts load, lists and caches take their room.
const int kWarmupFrames = 200;

struct Result {
    double medianUs = 0, p95Us = 0;
    double findTargetsPerFrame = 0, findPathsPerFrame = 0;
    double allocationsPerFrame = 0;
    int quietFrames = 0, quietFramesAllocating = 0;
    long quietAllocationsAfterWarmup = 0;
    int quietFramesAfterWarmup = 0;
    int lastAllocatingQuietFrame = -1;
    long quietMaxAllocations = 0;
    int churnFrames = 0;
};

double Percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

CGAUnit* SpawnEnemy(CGAUnitManager& units, int index)
{
    CGAUnit* enemy = units.NewUnit(index % 3 == 0 ? "orc" : "goblin");
    enemy->SetPositionXZ(100.5f + static_cast<float>(CrtRand() % 19), static_cast<float>(kLanes[index % 6]));
    enemy->SetIntAttribute(4, 0);
    enemy->SetGoal(12, 0);
    return enemy;
}

Result Run(OgreHeadless& ogre, int count)
{
    CrtSrand(12345);
    g_GameOver = 0;
    g_Silver = 0;
    Result r;
    std::unique_ptr<CGAUnitManager> units(new CGAUnitManager(ogre.scene()));
    units->LoadUnitTemplates("Main");
    units->LoadUnitInfo("unit.xml");
    const char* players[] = {"swordsman", "swordsman", "knight", "farmer", "monk", "wall"};
    for (int i = 0; i < count / 2; ++i) {
        CGAUnit* unit = units->NewUnit(players[i % 6]);
        unit->SetPositionXZ(16.5f + static_cast<float>((i / 6) % 50), static_cast<float>(kLanes[i % 6]));
    }
    int enemies = 0;
    for (; enemies < count - count / 2; ++enemies)
        SpawnEnemy(*units, enemies);

    std::vector<double> times;
    times.reserve(kFrames);
    uint64_t targets0 = CGAUnit::GetTargetSearchCount();
    uint64_t paths0 = CGAUnit::GetPathSearchCount();
    long allocationsTotal = 0;
    for (int frame = 0; frame < kFrames; ++frame) {
        bool churn = units->GetRemovalCount() > 0;
        for (CGAUnit* unit : units->GetUnits())
            churn = churn || !unit->GetPartRequests().empty();
        if (frame % kChurnEveryFrames == 0 && frame > 0) {
            // One enemy falls, one enters.
            for (CGAUnit* unit : units->GetUnits()) {
                if (unit->GetIntAttribute(4) == 0 && unit->GetIntAttribute(1) > 0 && !unit->IsRemoving()) {
                    unit->SetIntAttribute(1, 0);
                    break;
                }
            }
            SpawnEnemy(*units, enemies++);
            churn = true;
        }
        size_t before = units->GetUnits().size();
        g_Allocations = 0;
        g_Counting = true;
        Clock::time_point t0 = Clock::now();
        units->Update();
        Clock::time_point t1 = Clock::now();
        g_Counting = false;
        churn = churn || units->GetUnits().size() != before;
        long allocations = g_Allocations.load();
        allocationsTotal += allocations;
        times.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        if (churn) {
            ++r.churnFrames;
        } else {
            ++r.quietFrames;
            if (allocations > 0) {
                ++r.quietFramesAllocating;
                r.lastAllocatingQuietFrame = frame;
            }
            r.quietMaxAllocations = std::max(r.quietMaxAllocations, allocations);
            if (frame >= kWarmupFrames) {
                ++r.quietFramesAfterWarmup;
                r.quietAllocationsAfterWarmup += allocations;
            }
        }
        g_GameOver = 0; // enemies reaching the line must not end the run
    }
    r.medianUs = Percentile(times, 0.5);
    r.p95Us = Percentile(times, 0.95);
    r.findTargetsPerFrame = static_cast<double>(CGAUnit::GetTargetSearchCount() - targets0) / kFrames;
    r.findPathsPerFrame = static_cast<double>(CGAUnit::GetPathSearchCount() - paths0) / kFrames;
    r.allocationsPerFrame = static_cast<double>(allocationsTotal) / kFrames;
    return r;
}

} // namespace

int main()
{
    OgreHeadless ogre;
    CGALogManager log("bench_units.log", false);
    BindOgreRandomToCrt();
    ogre.AddFolder(YUNLEI_DEMO_MAP_DIR, "Main");
    ogre.AddFolder(YUNLEI_DEMO_MODEL_DIR, "Main");
    ogre.AddFolder(std::string(YUNLEI_SOURCE_ROOT) + "/data/units", "Main");
    CGATerrainManager terrain(ogre.scene(), false);
    if (!terrain.LoadMap("demo.xml", 16)) {
        std::printf("the demo map did not load\n");
        return 1;
    }
    g_FrameMilliseconds = 15;
    g_FrameSeconds = 0.015f;

    std::printf("Unit update on the demo map, 60 s at 15 ms frames (%d frames)\n", kFrames);
    std::printf("%6s %10s %10s %9s %11s %10s %9s %13s %14s %s\n", "units", "median us", "p95 us", "us/unit",
                "FindTarget", "FindPath", "allocs", "quiet frames", "quiet w/alloc", "quiet after warm-up");
    for (int count : {100, 500, 2000}) {
        Result r = Run(ogre, count);
        std::printf("%6d %10.1f %10.1f %9.3f %11.1f %10.3f %9.2f %13d %6d (max %ld, last in frame %d) "
                    "%ld allocations in %d frames\n",
                    count, r.medianUs, r.p95Us, r.medianUs / count, r.findTargetsPerFrame, r.findPathsPerFrame,
                    r.allocationsPerFrame, r.quietFrames, r.quietFramesAllocating, r.quietMaxAllocations,
                    r.lastAllocatingQuietFrame, r.quietAllocationsAfterWarmup, r.quietFramesAfterWarmup);
    }
    std::printf("(FindTarget, FindPath and allocs are per frame; quiet frames create, delete and dress no unit)\n");

    // A wave whose enemy count is huge: every unit made in one frame, without
    // models (the figure is the manager's own work: creation and the name look-up).
    std::printf("\nOne wave of N units created in one frame (no models)\n%8s %10s %12s\n", "N", "ms", "us/unit");
    for (int count : {10000, 20000, 100000}) {
        CGAUnitManager units(nullptr);
        units.LoadUnitTemplates("Main");
        units.LoadUnitInfo("unit.xml");
        Clock::time_point t0 = Clock::now();
        for (int i = 0; i < count; ++i)
            units.NewUnit("goblin");
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        std::printf("%8d %10.1f %12.3f\n", count, ms, ms * 1000.0 / count);
    }
    return 0;
}
