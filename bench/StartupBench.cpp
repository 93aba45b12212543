// Time from process start to the first rendered frame, and the processor time the
// running game takes over a stretch of frames. Runs in the run folder on the
// display of $DISPLAY; prints its figures.
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

#include <Ogre.h>

#include "GAMain.h"
#include "GameFrames.h"
#include "YourView.h"

namespace {

// Seconds since this process started, from /proc.
double SecondsSinceProcessStart()
{
    std::ifstream stat("/proc/self/stat");
    std::string field;
    for (int i = 0; i < 21 && stat >> field; ++i) {
    }
    unsigned long long startTicks = 0;
    stat >> startTicks;
    double uptime = 0;
    std::ifstream("/proc/uptime") >> uptime;
    return uptime - static_cast<double>(startTicks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double ProcessCpuSeconds()
{
    std::ifstream stat("/proc/self/stat");
    std::string field;
    for (int i = 0; i < 13 && stat >> field; ++i) {
    }
    unsigned long long user = 0, system = 0;
    stat >> user >> system;
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

} // namespace

int main()
{
    if (chdir(YUNLEI_RUN_DIR) != 0) {
        std::perror(YUNLEI_RUN_DIR);
        return 1;
    }
    if (!StartWinMain(nullptr))
        return 1;
    const double startup = SecondsSinceProcessStart();
    // The start-up's own empty frame is frame 1; the first tick renders frame 2.
    PumpUntilFrame(Frames() + 1);
    const double firstFrame = SecondsSinceProcessStart();
    std::printf("start-up (process start to end of start-up): %.0f ms\n", startup * 1000.0);
    std::printf("process start to first frame of the tick:     %.0f ms\n", firstFrame * 1000.0);

    const double cpu0 = ProcessCpuSeconds();
    const double wall0 = SecondsSinceProcessStart();
    const int frame0 = Frames();
    PumpUntilFrame(frame0 + 300);
    const double wall = SecondsSinceProcessStart() - wall0;
    const double cpu = ProcessCpuSeconds() - cpu0;
    std::printf("idle game: %d frames in %.2f s (%.1f frames/s), processor %.2f s (%.0f %% of one core)\n",
                Frames() - frame0, wall, (Frames() - frame0) / wall, cpu, 100.0 * cpu / wall);
    return 0;
}
