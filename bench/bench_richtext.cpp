// Timings of the rich-text item, headless (CEGUI's Null renderer, font
// "simhei-10"), printed as figures:
//  - Parse of a floating label's markup ("{colour,FFFFFF00}+$30") and of a
//    two-line text with a link, per item;
//  - draw of the same items into a geometry buffer, first draw (glyphs placed)
//    against later draws (placements reused).
// Target: a label laid out and drawn once (what AddLabel does) under 50 microseconds.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <CEGUI/CEGUI.h>
#include <CEGUI/RendererModules/Null/Renderer.h>

#include "GAListBoxRichItem.h"

namespace {

using Clock = std::chrono::steady_clock;

double MicrosecondsPer(Clock::time_point start, int count)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / count;
}

void Time(const char* name, const char* markup)
{
    constexpr int kItems = 10000;
    std::vector<std::unique_ptr<CGAListBoxRichItem>> items;
    items.reserve(kItems);
    for (int i = 0; i < kItems; ++i) {
        items.push_back(std::make_unique<CGAListBoxRichItem>(markup));
        items.back()->SetFont("simhei-10");
    }
    auto start = Clock::now();
    for (auto& item : items)
        item->SetSize(item->Parse(128.0f));
    const double parse = MicrosecondsPer(start, kItems);

    CEGUI::Renderer& renderer = *CEGUI::System::getSingleton().getRenderer();
    CEGUI::GeometryBuffer& buffer = renderer.createGeometryBuffer();
    const CEGUI::Rectf target(0, 0, 128, 64);
    start = Clock::now();
    for (auto& item : items) {
        buffer.reset();
        item->draw(buffer, target, 1.0f, nullptr);
    }
    const double first = MicrosecondsPer(start, kItems);
    start = Clock::now();
    for (auto& item : items) {
        buffer.reset();
        item->draw(buffer, target, 1.0f, nullptr);
    }
    const double later = MicrosecondsPer(start, kItems);
    renderer.destroyGeometryBuffer(buffer);
    std::printf("%-22s parse %6.2f us, first draw %6.2f us, later draw %6.2f us (%zu segments)\n", name, parse,
                first, later, items[0]->GetSegments().size());
}

} // namespace

int main()
{
    const std::string dir = (std::filesystem::temp_directory_path() / "bench_richtext").string();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::filesystem::create_symlink(YUNLEI_SOURCE_ROOT "/data/fonts/simhei-10.font", dir + "/simhei-10.font");
    std::filesystem::create_symlink(YUNLEI_WQY_FONT, dir + "/wqy-microhei.ttc");

    CEGUI::NullRenderer& renderer = CEGUI::NullRenderer::create();
    renderer.setDisplaySize(CEGUI::Sizef(800, 600));
    CEGUI::System::create(renderer);
    auto* provider = static_cast<CEGUI::DefaultResourceProvider*>(CEGUI::System::getSingleton().getResourceProvider());
    provider->setResourceGroupDirectory("fonts", dir + "/");
    CEGUI::Font::setDefaultResourceGroup("fonts");
    CEGUI::FontManager::getSingleton().createFromFile("simhei-10.font");

    Time("label +$30", "{colour,FFFFFF00}+$30");
    Time("two lines with a link", "{online,FF000000}{colour,FFFFFFFF}Wave 3 is coming\n{offline}{hlink,42,Tower} holds");

    CEGUI::System::destroy();
    CEGUI::NullRenderer::destroy(renderer);
    std::filesystem::remove_all(dir);
    return 0;
}
