// Particle library benchmark. In one process the same effect runs three ways:
// through the particle library (as the library particle part drives it: the
// recorded list ending in Move, then Source moving what it adds; and as one
// list holding Source too), through OGRE's ParticleFX plugin headless (an
// emitter with matching affectors, ParticleSystem::_update), and as one plain
// fused loop over the same 144-byte particles, written as one would by hand: each
// particle taken whole, killed by a swap with the last. Then the cost of each
// pass of the library's frame, of emission per domain kind, of kill-old at 1 %,
// 50 % and 100 %, and of sorting, over group sizes.
//
// The effect: particles born in a sphere of radius 1 moving up at 5 units/s,
// pulled by gravity, fading in colour and growing in size, removed at 2 s.
//
// Usage: bench_papi [--quick]   (--quick: fewer sizes and shorter runs)

#include "CrtRand.h"
#include "pAPI.h"

#include <Ogre.h>
#include <OgreDefaultHardwareBufferManager.h>
#include <OgreParticleAffector.h>
#include <OgreParticleEmitter.h>
#include <OgreParticleSystem.h>
#include <OgreParticleSystemManager.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <time.h>

using namespace PAPI;

namespace {

const float kDt = 1.0f / 60.0f;
const float kLife = 2.0f;
const float kRadius = 1.0f;
const float kUpSpeed = 5.0f;
const float kGravity = -9.8f;
const float kFadeScale = 0.5f;

typedef std::chrono::steady_clock Clock;

double Seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

// The processor time of this thread, in seconds. The comparison of the three
// ways is timed with it: on a shared machine the wall clock also counts the
// time other processes held the core, which would favour whichever way ran in
// a quieter moment.
double ThreadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The machine's load averages, so that figures taken on a busy host say so.
std::string LoadAverage()
{
    char text[128] = {};
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (!std::fgets(text, sizeof text, f))
            text[0] = 0;
        std::fclose(f);
    }
    std::string s(text);
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s.empty() ? "unknown" : s;
}

// Frames timed per round: about 1e7 particle updates, at least 20 frames.
int TimedFrames(size_t n, bool quick)
{
    const double updates = quick ? 3e6 : 1e7;
    return std::max(20, static_cast<int>(updates / static_cast<double>(n)));
}
// Enough frames for the first particles to die: the group is then in steady state.
const int kWarmFrames = static_cast<int>(kLife / kDt) + 10;

class BenchContext : public ParticleContext_t {
public:
    ParticleGroup_t& Group() { return PContextParticleGroup_t::PS->groups.at(0); }

    // One group of up to `n` particles, current, with the effect's rising
    // births at age 0.
    void StartGroup(size_t n)
    {
        GenParticleGroups(1, static_cast<int>(n));
        CurrentGroup(0);
        SourceVelocity(pVec(0, kUpSpeed, 0));
        SourceAge(0, 0);
    }
    // The effect's per-frame changes while a list is recorded: gravity, then the
    // colour and size fades.
    void RecordFades()
    {
        Gravity(pVec(0, kGravity, 0));
        TargetColor(pVec(0.0f), 0.0f, kFadeScale);
        TargetSize(pVec(2.0f), pVec(kFadeScale));
    }
};

struct Result {
    double updatesPerSecond = 0;
    double meanCount = 0;
};

// Each way of running the effect keeps its particles between measurements: it
// is warmed up once, then timed in several rounds interleaved with the others,
// and the best round counts (the machine is shared; the best round is the one
// least disturbed).
class Runner {
public:
    virtual ~Runner() = default;
    virtual void Frame() = 0;
    virtual size_t Count() = 0;

    void Warm()
    {
        for (int i = 0; i < kWarmFrames; ++i)
            Frame();
    }
    void TimeRound(int frames)
    {
        double particles = 0;
        const double t0 = ThreadSeconds();
        for (int i = 0; i < frames; ++i) {
            Frame();
            particles += static_cast<double>(Count());
        }
        const double s = ThreadSeconds() - t0;
        if (particles / s > best.updatesPerSecond)
            best = {particles / s, particles / frames};
    }
    Result best;
};

// The library as the library particle part drives it: the recorded list
// (kill-old, gravity, colour and size fade, move), then Source with Move over
// only the new particles each frame.
class LibraryAsEffectPart : public Runner {
public:
    explicit LibraryAsEffectPart(size_t n)
        : m_Sphere(pVec(0.0f), kRadius, 0, false), m_Rate(static_cast<float>(n) / kLife)
    {
        P.StartGroup(n);
        m_List = P.GenActionLists(1);
        P.NewActionList(m_List);
        P.KillOld(kLife, false);
        P.RecordFades();
        P.Move(true, true);
        P.EndActionList();
    }
    void Frame() override
    {
        P.TimeStep(kDt);
        P.CallActionList(m_List);
        P.SourceThenMove(m_Rate, m_Sphere, pVec(0.0f), true, true);
    }
    size_t Count() override { return P.Group().GetCount(); }

private:
    BenchContext P;
    PDSphere m_Sphere;
    float m_Rate;
    int m_List = 0;
};

// The library driven by one recorded list holding the whole effect: kill-old,
// gravity, fades and move share one pass over the group, and what Source adds
// in the middle of the list takes the fades and move after it.
class LibraryOneList : public Runner {
public:
    explicit LibraryOneList(size_t n)
    {
        P.StartGroup(n);
        m_List = P.GenActionLists(1);
        P.NewActionList(m_List);
        P.KillOld(kLife, false);
        P.Source(static_cast<float>(n) / kLife, PDSphere(pVec(0.0f), kRadius, 0, false), pVec(0.0f));
        P.RecordFades();
        P.Move(true, true);
        P.EndActionList();
        P.TimeStep(kDt);
    }
    void Frame() override { P.CallActionList(m_List); }
    size_t Count() override { return P.Group().GetCount(); }

private:
    BenchContext P;
    int m_List = 0;
};

// OGRE without a render system, buffers in memory, the ParticleFX plugin loaded.
class OgreHeadlessRoot {
public:
    OgreHeadlessRoot()
    {
        // A silent log of our own, so that the figures are not buried in OGRE's.
        m_Log.reset(new Ogre::LogManager);
        m_Log->createLog("bench_papi_ogre.log", true, false, true);
        m_Root.reset(new Ogre::Root("", "", ""));
        m_Buffers.reset(new Ogre::DefaultHardwareBufferManager);
        Ogre::MaterialManager::getSingleton().initialise();
        m_Root->loadPlugin(std::string(YUNLEI_OGRE_PLUGIN_DIR) + "/Plugin_ParticleFX");
        m_Scene = m_Root->createSceneManager();
        // Without a render system Root::initialise never runs, which is where the
        // controller manager is made and the particle system manager registers
        // its billboard renderer.
        if (!Ogre::ControllerManager::getSingletonPtr())
            m_Controllers.reset(new Ogre::ControllerManager);
        Ogre::ParticleSystemManager::getSingleton()._initialise();
    }
    ~OgreHeadlessRoot()
    {
        m_Root->destroySceneManager(m_Scene);
        m_Controllers.reset();
        m_Root.reset();
        m_Buffers.reset();
        m_Log.reset();
    }
    Ogre::SceneManager* Scene() const { return m_Scene; }

private:
    std::unique_ptr<Ogre::LogManager> m_Log;
    std::unique_ptr<Ogre::Root> m_Root;
    std::unique_ptr<Ogre::DefaultHardwareBufferManager> m_Buffers;
    std::unique_ptr<Ogre::ControllerManager> m_Controllers;
    Ogre::SceneManager* m_Scene = nullptr;
};

// ParticleFX: an ellipsoid emitter and the matching affectors, updated with
// ParticleSystem::_update, which also moves and expires the particles.
class ParticleFX : public Runner {
public:
    ParticleFX(Ogre::SceneManager* scene, size_t n) : m_Scene(scene)
    {
        m_System = scene->createParticleSystem(n);
        m_Node = scene->getRootSceneNode()->createChildSceneNode();
        m_Node->attachObject(m_System);
        // Bounds are not part of the effect; the library computes none either.
        m_System->setBoundsAutoUpdated(false);
        m_System->setDefaultDimensions(1, 1);

        Ogre::ParticleEmitter* e = m_System->addEmitter("Ellipsoid");
        e->setParameter("width", std::to_string(2 * kRadius));
        e->setParameter("height", std::to_string(2 * kRadius));
        e->setParameter("depth", std::to_string(2 * kRadius));
        e->setEmissionRate(static_cast<float>(n) / kLife);
        e->setTimeToLive(kLife);
        e->setDirection(Ogre::Vector3::UNIT_Y);
        e->setAngle(Ogre::Radian(0));
        e->setParticleVelocity(kUpSpeed);
        e->setColour(Ogre::ColourValue::White);

        Ogre::ParticleAffector* force = m_System->addAffector("LinearForce");
        force->setParameter("force_vector", "0 " + std::to_string(kGravity) + " 0");
        force->setParameter("force_application", "add");
        Ogre::ParticleAffector* fade = m_System->addAffector("ColourFader");
        const std::string f = std::to_string(-kFadeScale);
        fade->setParameter("red", f);
        fade->setParameter("green", f);
        fade->setParameter("blue", f);
        fade->setParameter("alpha", f);
        Ogre::ParticleAffector* grow = m_System->addAffector("Scaler");
        grow->setParameter("rate", std::to_string(kFadeScale));
    }
    ~ParticleFX() override
    {
        m_Node->detachObject(m_System);
        m_Scene->destroySceneNode(m_Node);
        m_Scene->destroyParticleSystem(m_System);
    }
    void Frame() override { m_System->_update(kDt); }
    size_t Count() override { return m_System->getNumParticles(); }

private:
    Ogre::SceneManager* m_Scene;
    Ogre::ParticleSystem* m_System = nullptr;
    Ogre::SceneNode* m_Node = nullptr;
};

// Everything in one pass over the same 144-byte particles: kill, accelerate,
// fade, grow and move each particle, then emit. It draws no age spread for
// new particles, which the library must (a pair of draws or more each):
// under 1 % of the work at these rates.
class FusedLoop : public Runner {
public:
    explicit FusedLoop(size_t n) : m_Max(n), m_Rate(static_cast<float>(n) / kLife) { m_Ps.reserve(n); }
    void Frame() override
    {
        const float k = kFadeScale * kDt;
        const pVec gdt(0, kGravity * kDt, 0);
        size_t i = 0;
        while (i < m_Ps.size()) {
            Particle_t& p = m_Ps[i];
            if (p.age >= kLife) {
                p = m_Ps.back();
                m_Ps.pop_back();
                continue;
            }
            p.velocity += gdt;
            p.colour += (pVec(0.0f) - p.colour) * k;
            p.alpha += k * (0.0f - p.alpha);
            p.size += (pVec(2.0f) - p.size) * k;
            p.position += p.velocity * kDt;
            p.up += p.rotVelocity * kDt;
            p.age += kDt;
            ++i;
        }
        const float rdt = m_Rate * kDt;
        size_t emit = static_cast<size_t>(rdt);
        if (UniformRandom() < rdt - static_cast<float>(emit))
            ++emit;
        emit = std::min(emit, m_Max - m_Ps.size());
        for (size_t e = 0; e < emit; ++e) {
            pVec d;
            do {
                d = RandomVector() - pVec(0.5f);
            } while (d.length2() > 0.25f);
            d.normalize();
            Particle_t p;
            p.position = d * (UniformRandom() * kRadius);
            p.positionB = p.position;
            p.up = pVec(0, 1, 0);
            p.velocity = pVec(0, kUpSpeed, 0);
            p.size = pVec(1.0f);
            p.colour = pVec(1.0f);
            p.alpha = 1.0f;
            p.mass = 1.0f;
            m_Ps.push_back(p);
        }
    }
    size_t Count() override { return m_Ps.size(); }

private:
    std::vector<Particle_t> m_Ps;
    size_t m_Max;
    float m_Rate;
};

// Runs f (after setup, untimed) until at least minSeconds have been timed;
// returns seconds per call.
template <class Setup, class F>
double TimePerCall(Setup setup, F f, double minSeconds)
{
    double total = 0;
    int calls = 0;
    while (total < minSeconds || calls < 3) {
        setup();
        const Clock::time_point t0 = Clock::now();
        f();
        total += Seconds(t0, Clock::now());
        ++calls;
    }
    return total / calls;
}

void FillAges(ParticleGroup_t& g, size_t n, double killFraction)
{
    // Ages 0..1 survive KillOld(1); ages 2.. die. Every 1/killFraction-th
    // particle dies, spread through the list.
    g.list.clear();
    Particle_t p;
    const size_t kills = static_cast<size_t>(static_cast<double>(n) * killFraction + 0.5);
    for (size_t i = 0; i < n; ++i) {
        p.age = (kills > 0 && (i * kills) % n < kills) ? 3.0f : 0.5f;
        p.position = pVec(static_cast<float>(i));
        g.list.push_back(p);
    }
}

} // namespace

int main(int argc, char** argv)
{
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    CrtSrand(1);
    std::vector<size_t> sizes = {1000, 10000, 100000, 1000000};
    if (quick)
        sizes = {1000, 10000, 100000};

    std::printf("== Effect update: sphere source, gravity, colour and size fade, kill-old, move ==\n");
    std::printf("(dt %.4f s, life %.1f s, steady state; updates/s = particles updated per second of this thread's "
                "processor time; load average %s)\n",
        kDt, kLife, LoadAverage().c_str());
    {
        OgreHeadlessRoot ogre;
        // Short rounds, many of them: the best is the one least disturbed by
        // other processes' use of the caches.
        const int rounds = quick ? 6 : 15;
        for (size_t n : sizes) {
            LibraryAsEffectPart lib(n);
            LibraryOneList libList(n);
            ParticleFX fx(ogre.Scene(), n);
            FusedLoop fused(n);
            Runner* runners[] = {&lib, &libList, &fx, &fused};
            for (Runner* r : runners)
                r->Warm();
            const int frames = std::max(20, TimedFrames(n, quick) / 3);
            for (int round = 0; round < rounds; ++round)
                for (Runner* r : runners)
                    r->TimeRound(frames);
            std::printf("%8zu particles: papi %.3g updates/s as the effect part drives it, %.3g in one list; "
                        "ParticleFX %.3g; fused loop %.3g (mean live %.0f / %.0f / %.0f / %.0f)\n",
                n, lib.best.updatesPerSecond, libList.best.updatesPerSecond, fx.best.updatesPerSecond,
                fused.best.updatesPerSecond, lib.best.meanCount, libList.best.meanCount, fx.best.meanCount,
                fused.best.meanCount);
            std::printf("%8zu particles: ratio papi/ParticleFX %.2f (one list %.2f), ratio fused/papi %.2f "
                        "(one list %.2f)\n",
                n, lib.best.updatesPerSecond / fx.best.updatesPerSecond,
                libList.best.updatesPerSecond / fx.best.updatesPerSecond,
                fused.best.updatesPerSecond / lib.best.updatesPerSecond,
                fused.best.updatesPerSecond / libList.best.updatesPerSecond);
            std::fflush(stdout);
        }
    }

    std::printf("(load average %s)\n", LoadAverage().c_str());
    std::printf("\n== Per-pass cost of the effect as the effect part drives it (ns per particle) ==\n");
    for (size_t n : sizes) {
        // The recorded list split in two, so that the kill-old pass and the
        // fade run can be timed apart, then the whole list as the effect part
        // records it (kill-old shares its pass with the run that follows).
        BenchContext Q;
        Q.StartGroup(n);
        const int lists = Q.GenActionLists(4);
        const int kill = lists, fades = lists + 1, whole = lists + 2, withMove = lists + 3;
        Q.NewActionList(kill);
        Q.KillOld(kLife, false);
        Q.EndActionList();
        Q.NewActionList(fades);
        Q.RecordFades();
        Q.EndActionList();
        Q.NewActionList(whole);
        Q.KillOld(kLife, false);
        Q.RecordFades();
        Q.EndActionList();
        Q.NewActionList(withMove);
        Q.KillOld(kLife, false);
        Q.RecordFades();
        Q.Move(true, true);
        Q.EndActionList();
        Q.TimeStep(kDt);
        const PDSphere sphere(pVec(0.0f), kRadius, 0, false);
        const float rate = static_cast<float>(n) / kLife;
        const auto frame = [&](bool split) {
            if (split) {
                Q.CallActionList(kill);
                Q.CallActionList(fades);
            } else {
                Q.CallActionList(whole);
            }
            Q.Source(rate, sphere, pVec(0.0f));
            Q.Move(true, true);
        };
        for (int i = 0; i < kWarmFrames; ++i)
            frame(true);
        const int frames = TimedFrames(n, quick);
        double best[7] = {1e30, 1e30, 1e30, 1e30, 1e30, 1e30, 1e30};
        for (int round = 0; round < (quick ? 2 : 5); ++round) {
            double t[7] = {0, 0, 0, 0, 0, 0, 0};
            double particles = 0, oneSweep = 0;
            for (int i = 0; i < frames; ++i) {
                // Every third frame runs as the part runs it now, the list with
                // Move and then SourceThenMove; both kinds of frame leave the
                // same particles, so they may take turns on one group.
                if (i % 3 == 2) {
                    const double t0 = ThreadSeconds();
                    Q.CallActionList(withMove);
                    Q.SourceThenMove(rate, sphere, pVec(0.0f), true, true);
                    t[6] += (ThreadSeconds() - t0);
                    oneSweep += static_cast<double>(Q.Group().GetCount());
                    continue;
                }
                const bool split = i % 3 == 0;
                const double t0 = ThreadSeconds();
                if (split) {
                    Q.CallActionList(kill);
                    t[0] += (ThreadSeconds() - t0);
                    const double t1 = ThreadSeconds();
                    Q.CallActionList(fades);
                    t[1] += (ThreadSeconds() - t1);
                } else {
                    Q.CallActionList(whole);
                    t[2] += (ThreadSeconds() - t0);
                }
                const double t2 = ThreadSeconds();
                Q.Source(rate, sphere, pVec(0.0f));
                const double t3 = ThreadSeconds();
                Q.Move(true, true);
                t[3] += (t3 - t2);
                t[4] += (ThreadSeconds() - t3);
                particles += static_cast<double>(Q.Group().GetCount());
            }
            // Split and whole frames take turns: each list figure covers half of
            // the plain frames.
            const double half = particles / 2;
            const double per[7] = {t[0] / half, t[1] / half, t[2] / half, t[3] / particles, t[4] / particles,
                                   0.0, t[6] / oneSweep};
            for (int k = 0; k < 7; ++k)
                best[k] = std::min(best[k], per[k] * 1e9);
        }
        std::printf("%8zu particles: KillOld %.2f, Gravity+TargetColor+TargetSize %.2f, "
                    "the list of all four %.2f, Source %.2f, Move %.2f; so a frame of the list, Source "
                    "and Move %.2f, and one as the part runs it now (Move in the list, SourceThenMove) %.2f\n",
            n, best[0], best[1], best[2], best[3], best[4], best[2] + best[3] + best[4], best[6]);
        std::fflush(stdout);
    }

    BenchContext P;
    P.GenParticleGroups(1, 0);
    P.CurrentGroup(0);
    P.TimeStep(1.0f);
    const double minSeconds = quick ? 0.05 : 0.2;

    std::printf("\n== Emission cost per domain kind (Source into an empty group) ==\n");
    {
        const pVec o(0.0f);
        PDUnion twoSpheres;
        twoSpheres.Insert(PDSphere(o, 1, 0, false));
        twoSpheres.Insert(PDSphere(pVec(5, 0, 0), 2, 1, false));
        struct Kind {
            const char* name;
            std::unique_ptr<pDomain> dom;
        } kinds[] = {
            {"PDPoint", std::unique_ptr<pDomain>(new PDPoint(o))},
            {"PDLine", std::unique_ptr<pDomain>(new PDLine(o, pVec(1, 2, 3)))},
            {"PDSphere", std::unique_ptr<pDomain>(new PDSphere(o, 1, 0, false))},
            {"PDSphere shell", std::unique_ptr<pDomain>(new PDSphere(o, 2, 1, false))},
            {"PDCylinder", std::unique_ptr<pDomain>(new PDCylinder(o, pVec(0, 3, 0), 1, 0.5f))},
            {"PDDisc", std::unique_ptr<pDomain>(new PDDisc(o, pVec(0, 1, 0), 1, 0.5f))},
            {"PDUnion of 2", std::unique_ptr<pDomain>(twoSpheres.Copy())},
        };
        const size_t n = 100000;
        for (const Kind& k : kinds) {
            const double s = TimePerCall(
                [&] {
                    P.SetMaxParticles(0);
                    P.SetMaxParticles(static_cast<int>(n));
                },
                [&] { P.Source(static_cast<float>(n), *k.dom, o); }, minSeconds);
            std::printf("emit %-15s %7.1f ns/particle (%zu particles)\n", k.name, s * 1e9 / n, n);
        }
        std::printf("emission growth (PDSphere):");
        for (size_t m : {size_t(1000), size_t(10000), size_t(100000), size_t(1000000)}) {
            const PDSphere sphere(o, 1, 0, false);
            const double s = TimePerCall(
                [&] {
                    P.SetMaxParticles(0);
                    P.SetMaxParticles(static_cast<int>(m));
                },
                [&] { P.Source(static_cast<float>(m), sphere, o); }, minSeconds);
            std::printf("  n=%zu %.1f ns/particle", m, s * 1e9 / m);
        }
        std::printf("\n");
    }

    std::printf("\n== KillOld cost (per particle of the group) ==\n");
    for (double fraction : {0.01, 0.5, 1.0}) {
        std::printf("kill %3.0f%%:", fraction * 100);
        for (size_t m : {size_t(1000), size_t(10000), size_t(100000), size_t(1000000)}) {
            P.SetMaxParticles(static_cast<int>(m));
            const double s = TimePerCall([&] { FillAges(P.Group(), m, fraction); },
                [&] { P.KillOld(1.0f, false); }, minSeconds);
            std::printf("  n=%zu %.2f ns/particle", m, s * 1e9 / m);
        }
        std::printf("\n");
    }

    std::printf("\n== Sort cost (per n log2 n) ==\n");
    for (size_t m : {size_t(1000), size_t(10000), size_t(100000), size_t(1000000)}) {
        P.SetMaxParticles(static_cast<int>(m));
        const double s = TimePerCall(
            [&] {
                ParticleGroup_t& g = P.Group();
                g.list.clear();
                Particle_t p;
                for (size_t i = 0; i < m; ++i) {
                    p.position = RandomVector();
                    g.list.push_back(p);
                }
            },
            [&] { P.Sort(pVec(0.0f), pVec(0, 0, 1), false, false); }, minSeconds);
        const double nlogn = static_cast<double>(m) * std::log2(static_cast<double>(m));
        std::printf("sort n=%-8zu %8.3f ms  %.2f ns per n log2 n\n", m, s * 1e3, s * 1e9 / nlogn);
    }
    return 0;
}
