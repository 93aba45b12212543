// What a redraw of the in-game interface costs the main thread: the main screen's
// layout over the running start-up, its silver counter changed every frame (each
// change draws the screen's texture again) or left alone, with the game's atlas
// font and with CEGUI's own FreeType font of the same face and size. The modes
// take turns in rounds of frames, so a host that slows down meanwhile slows all
// of them alike. Runs in the run folder on the display of $DISPLAY; prints the
// main thread's processor time per frame (p50, p90) of each mode.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <unistd.h>
#include <vector>

#include <CEGUI/CEGUI.h>
#include <Ogre.h>

#include "GAMain.h"
#include "GameFrames.h"

namespace {

double ThreadMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

void SetFontEverywhere(CEGUI::Window* window, const CEGUI::Font* font)
{
    window->setFont(font);
    for (size_t i = 0; i < window->getChildCount(); ++i)
        SetFontEverywhere(window->getChildAtIdx(i), font);
}

double Percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(p / 100.0 * static_cast<double>(values.size() - 1))];
}

CEGUI::String Utf8(const char* text) { return CEGUI::String(reinterpret_cast<const CEGUI::utf8*>(text)); }

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    if (chdir(YUNLEI_RUN_DIR) != 0) {
        std::perror(YUNLEI_RUN_DIR);
        return 1;
    }
    if (!StartWinMain(nullptr))
        return 1;
    PumpUntilFrame(Frames() + 2);

    CEGUI::Window* root = CEGUI::WindowManager::getSingleton().loadLayoutFromFile("main.layout");
    for (const char* hidden : {"text", "recruit", "defeat", "win", "config"})
        root->getChild(hidden)->hide();
    CEGUI::Window* price = root->getChild("price");
    price->setText("300");
    root->getChild("gold")->setText("0");
    root->getChild("cent")->setText(Utf8("进度 0/4"));
    CEGUI::System::getSingleton().getDefaultGUIContext().setRootWindow(root);

    const CEGUI::Font* atlas = &CEGUI::FontManager::getSingleton().get("simhei-10");
    const CEGUI::Font* stock = &CEGUI::FontManager::getSingleton().createFreeTypeFont(
        "simhei-10-stock", 10, true, "wqy-microhei.ttc", "", CEGUI::ASM_Disabled, CEGUI::Sizef(800, 600));

    struct Mode {
        const char* Name;
        const CEGUI::Font* Font;
        bool Redraw;
        std::vector<double> Times;
    };
    Mode modes[] = {{"atlas font, no change", atlas, false, {}},
                    {"atlas font, silver changes every frame", atlas, true, {}},
                    {"CEGUI's own font, no change", stock, false, {}},
                    {"CEGUI's own font, silver changes every frame", stock, true, {}}};
    int silver = 300;
    for (int round = 0; round < rounds; ++round)
        for (Mode& mode : modes) {
            SetFontEverywhere(root, mode.Font);
            // Let the font change and its first redraw pass.
            PumpUntilFrame(Frames() + 3);
            for (int frame = 0; frame < 100; ++frame) {
                if (mode.Redraw)
                    price->setText(std::to_string(++silver % 100000));
                const double start = ThreadMilliseconds();
                PumpUntilFrame(Frames() + 1);
                mode.Times.push_back(ThreadMilliseconds() - start);
            }
        }
    std::printf("main screen over the start-up, %d rounds of 100 frames a mode; main thread per frame:\n", rounds);
    for (const Mode& mode : modes)
        std::printf("  %-46s p50 %.3f ms  p90 %.3f ms\n", mode.Name, Percentile(mode.Times, 50),
                    Percentile(mode.Times, 90));
    std::printf("a redraw costs (p50 difference): atlas font %.3f ms, CEGUI's own font %.3f ms\n",
                Percentile(modes[1].Times, 50) - Percentile(modes[0].Times, 50),
                Percentile(modes[3].Times, 50) - Percentile(modes[2].Times, 50));
    return 0;
}
