// Reading through a pak against reading through a folder, and indexing a big pak.
//   bench_pak [work folder]   (default: a fresh folder under /tmp, removed at the end)
// 1. Writes 2,000 files of mixed sizes (50 MB in all) to a folder and packs them;
//    reads every file through OGRE's resource groups, once from a FileSystem
//    location and once from a Pak location, several rounds each, alternating; prints
//    the best time of each and folder time / pak time (target: at least 1.0).
// 2. Packs 10,000 small entries and prints the best time of PakArchive::load
//    (target: under 20 ms).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <Ogre.h>

#include "GAPAK.h"
#include "PakWriter.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFileCount = 2000;
constexpr size_t kTotalBytes = 50u * 1024 * 1024;
constexpr int kIndexEntries = 10000;
constexpr int kRounds = 5;

double Milliseconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

std::string FileName(int i)
{
    char name[32];
    std::snprintf(name, sizeof(name), "file_%04d.dat", i);
    return name;
}

// Mostly small files, some medium, a few large, scaled to the total.
std::vector<size_t> MixedSizes()
{
    std::mt19937 random(20110302);
    std::vector<double> weights;
    double sum = 0;
    for (int i = 0; i < kFileCount; ++i) {
        const int kind = int(random() % 100);
        double weight;
        if (kind < 70)
            weight = 1 + random() % 16;
        else if (kind < 95)
            weight = 16 + random() % 48;
        else
            weight = 128 + random() % 384;
        weights.push_back(weight);
        sum += weight;
    }
    std::vector<size_t> sizes;
    for (double weight : weights)
        sizes.push_back(std::max<size_t>(1, size_t(weight / sum * kTotalBytes)));
    return sizes;
}

void WriteFiles(const fs::path& dir, const std::vector<size_t>& sizes)
{
    fs::create_directories(dir);
    std::mt19937 random(7);
    std::vector<char> bytes;
    for (int i = 0; i < kFileCount; ++i) {
        bytes.resize(sizes[i]);
        for (char& b : bytes)
            b = char(random());
        std::ofstream out(dir / FileName(i), std::ios::binary);
        out.write(bytes.data(), std::streamsize(bytes.size()));
    }
}

// Opens and reads every file of the group whole; returns the time and a checksum.
double ReadAll(const std::string& group, std::vector<char>& buffer, uint64_t& checksum)
{
    Ogre::ResourceGroupManager& rgm = Ogre::ResourceGroupManager::getSingleton();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kFileCount; ++i) {
        Ogre::DataStreamPtr stream = rgm.openResource(FileName(i), group);
        buffer.resize(stream->size());
        const size_t count = stream->read(buffer.data(), buffer.size());
        checksum += count + uint8_t(buffer[count / 2]);
    }
    return Milliseconds(std::chrono::steady_clock::now() - start);
}

} // namespace

int main(int argc, char** argv)
{
    const bool ownFolder = argc < 2;
    fs::path work;
    if (ownFolder) {
        char pattern[] = "/tmp/yunlei-pak-bench.XXXXXX";
        if (!mkdtemp(pattern)) {
            std::perror("mkdtemp");
            return 1;
        }
        work = pattern;
    } else {
        work = argv[1];
        fs::create_directories(work);
    }

    const std::vector<size_t> sizes = MixedSizes();
    size_t total = 0;
    for (size_t size : sizes)
        total += size;
    WriteFiles(work / "files", sizes);
    WritePak((work / "files.pak").string(), CollectPakFolder((work / "files").string()));

    std::vector<PakSource> small;
    fs::create_directories(work / "small");
    for (int i = 0; i < kIndexEntries; ++i) {
        const fs::path path = work / "small" / ("entry_" + std::to_string(i) + ".xml");
        std::ofstream(path) << std::string(size_t(i % 200), 'x');
        small.push_back({path.filename().string(), path.string()});
    }
    WritePak((work / "index.pak").string(), small);

    // A silent log of our own keeps OGRE's start-up lines out of the figures.
    Ogre::LogManager* logs = new Ogre::LogManager;
    logs->createLog("bench_pak.log", true, false, true);
    Ogre::Root* root = new Ogre::Root("", "", "");
    Ogre::PakArchiveFactory factory;
    Ogre::ArchiveManager::getSingleton().addArchiveFactory(&factory);
    Ogre::ResourceGroupManager& rgm = Ogre::ResourceGroupManager::getSingleton();
    rgm.createResourceGroup("Folder");
    rgm.createResourceGroup("Pak");
    rgm.addResourceLocation((work / "files").string(), "FileSystem", "Folder");
    rgm.addResourceLocation((work / "files.pak").string(), "Pak", "Pak");
    rgm.initialiseResourceGroup("Folder");
    rgm.initialiseResourceGroup("Pak");

    std::vector<char> buffer;
    uint64_t folderSum = 0, pakSum = 0;
    ReadAll("Folder", buffer, folderSum); // both warm the page cache first
    ReadAll("Pak", buffer, pakSum);
    double folderBest = 1e30, pakBest = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        folderBest = std::min(folderBest, ReadAll("Folder", buffer, folderSum));
        pakBest = std::min(pakBest, ReadAll("Pak", buffer, pakSum));
    }

    double indexBest = 1e30;
    size_t indexed = 0;
    for (int round = 0; round < 10; ++round) {
        Ogre::PakArchive archive((work / "index.pak").string(), "Pak");
        const auto start = std::chrono::steady_clock::now();
        archive.load();
        indexBest = std::min(indexBest, Milliseconds(std::chrono::steady_clock::now() - start));
        indexed = archive.GetEntries().size();
    }
    delete root;
    delete logs;

    std::printf("read %d files, %.1f MB, best of %d rounds\n", kFileCount, double(total) / (1024 * 1024), kRounds);
    std::printf("  folder (FileSystem): %8.2f ms\n", folderBest);
    std::printf("  pak (Pak):           %8.2f ms\n", pakBest);
    std::printf("  ratio folder / pak:  %8.3f   (target >= 1.0)%s\n", folderBest / pakBest,
                folderSum == pakSum ? "" : "   CONTENTS DIFFER");
    std::printf("index %zu entries:     %8.2f ms   (target < 20 ms)\n", indexed, indexBest);

    if (ownFolder)
        fs::remove_all(work);
    return folderSum == pakSum && indexed == size_t(kIndexEntries) ? 0 : 1;
}
