// Cost of the audio manager's per-call work on the OpenAL system (null output
// unless ALSOFT_DRIVERS says otherwise): PlaySound with 500 sound records and all
// 50 channels busy, and the per-frame Update with 50 placed sounds.
//
//   bench_audio

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <Ogre.h>
#include <sndfile.h>

#include "GAAudioManager.h"

namespace {

uint32_t s_Now = 1000;
uint32_t BenchClock() { return s_Now; }

constexpr int kFiles = 10;

bool WriteTone(const std::string& path, float seconds, float frequency)
{
    SF_INFO info{};
    info.samplerate = 22050;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        return false;
    std::vector<float> data(static_cast<size_t>(seconds * 22050.0f));
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = 0.3f * std::sin(6.2831853f * frequency * static_cast<float>(i) / 22050.0f);
    bool ok = sf_writef_float(file, data.data(), static_cast<sf_count_t>(data.size())) ==
              static_cast<sf_count_t>(data.size());
    sf_close(file);
    return ok;
}

std::string Name(int file) { return "s" + std::to_string(file) + ".wav"; }

template <typename F> double MeanMicroseconds(int calls, F&& call)
{
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i)
        call(i);
    auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::micro>(end - start).count() / calls;
}

} // namespace

int main()
{
    setenv("ALSOFT_DRIVERS", "null", 0);
    char folder[] = "/tmp/bench_audio_XXXXXX";
    if (!mkdtemp(folder)) {
        std::perror("mkdtemp");
        return 1;
    }
    for (int f = 0; f < kFiles; ++f)
        if (!WriteTone(std::string(folder) + "/" + Name(f), 5.0f, 200.0f + 50.0f * f)) {
            std::fprintf(stderr, "cannot write the test sounds\n");
            return 1;
        }

    int status = 0;
    {
        // A quiet log made before the root, so that OGRE's start-up lines stay out of the figures.
        Ogre::LogManager logs;
        logs.createLog("bench_audio.ogre.log", true, false, true);
        Ogre::Root root("", "", "");
        Ogre::ResourceGroupManager& rgm = Ogre::ResourceGroupManager::getSingleton();
        rgm.createResourceGroup("Main", true);
        rgm.addResourceLocation(folder, "FileSystem", "Main");
        rgm.initialiseResourceGroup("Main");
        Ogre::SceneManager* scene = root.createSceneManager();
        std::vector<Ogre::SceneNode*> owners;
        for (int i = 0; i < 50; ++i)
            owners.push_back(scene->getRootSceneNode()->createChildSceneNode(
                "owner" + std::to_string(i), Ogre::Vector3(float(i % 10) * 3.0f, 0.0f, float(i / 10) * 3.0f)));

        CGAAudioManager audio(nullptr, BenchClock);
        if (!audio.Init()) {
            std::fprintf(stderr, "no sound output (set ALSOFT_DRIVERS=null)\n");
            status = 1;
        } else {
            // 500 records with the clock standing: 490 of the first nine files, then ten
            // of the last, every play taking a record of its own. All 50 channels end up busy
            // with five-second sounds, so every further play takes over a channel.
            for (int r = 0; r < 490; ++r)
                audio.PlaySound(Name(r % (kFiles - 1)), owners[size_t(r % 50)], kSound3DOnce, true);
            for (int r = 0; r < 10; ++r)
                audio.PlaySound(Name(kFiles - 1), owners[size_t(r)], kSound3DOnce, true);
            std::printf("records: %d of %d places\n", audio.GetLastRecord(), audio.GetRecordTableSize());

            const int calls = 20000;
            double mixed = MeanMicroseconds(calls, [&](int i) {
                s_Now += 16;
                audio.PlaySound(Name(i % kFiles), owners[size_t(i % 50)], kSound3DOnce, true);
            });
            double lastName = MeanMicroseconds(calls, [&](int i) {
                s_Now += 300; // every record is free again; the name's first record is the 491st
                audio.PlaySound(Name(kFiles - 1), owners[size_t(i % 50)], kSound3DOnce, true);
            });
            double frame = MeanMicroseconds(calls, [&](int i) {
                s_Now += 16;
                audio.Update(Ogre::Vector3(float(i % 40), 0.0f, 10.0f), 0.016f);
            });
            std::printf("records after the runs: %d\n", audio.GetLastRecord());
            std::printf("PlaySound, 10 names in turn, 50 busy channels: %.2f us per call\n", mixed);
            std::printf("PlaySound, name found after 490 records:      %.2f us per call\n", lastName);
            std::printf("Update, 50 placed sounds:                     %.2f us per frame\n", frame);
        }
    }
    for (int f = 0; f < kFiles; ++f)
        unlink((std::string(folder) + "/" + Name(f)).c_str());
    rmdir(folder);
    return status;
}
