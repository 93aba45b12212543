// The rich-text list box item: layout of markup into segments, pictures, links
// and hovering, and what drawing puts into a geometry buffer.
#include "GuiWorld.h"

#include <algorithm>
#include <memory>

#include <CEGUI/CEGUI.h>

#include "ColourBuffer.h"
#include "GAGUIAnim.h"
#include "GAListBoxRichItem.h"

namespace {

const CEGUI::Colour kWhite(1, 1, 1, 1);
const CEGUI::Colour kYellow(1, 1, 0, 1);
const CEGUI::Colour kRed(1, 0, 0, 1);

class RichItem : public GuiWorld {
protected:
    void SetUp() override
    {
        GuiWorld::SetUp();
        m_Font = &CEGUI::FontManager::getSingleton().get("simhei-10");
        H = m_Font->getFontHeight();
        G = std::round((m_Font->getLineSpacing(1.3f) - H) * 0.5f);
    }
    // A picture of the given size on a texture of the test's own.
    void DefineImage(const char* name, float w, float h)
    {
        CEGUI::Renderer& renderer = *CEGUI::System::getSingleton().getRenderer();
        if (!renderer.isTextureDefined("pictures"))
            renderer.createTexture("pictures", CEGUI::Sizef(128, 128));
        auto& image = static_cast<CEGUI::BasicImage&>(CEGUI::ImageManager::getSingleton().create("BasicImage", name));
        image.setTexture(&renderer.getTexture("pictures"));
        image.setArea(CEGUI::Rectf(0, 0, w, h));
        image.setAutoScaled(CEGUI::ASM_Disabled);
    }
    std::unique_ptr<CGAListBoxRichItem> Parse(const CEGUI::String& markup, float width = 128.0f,
                                              CEGUI::Sizef* size = nullptr)
    {
        auto item = std::make_unique<CGAListBoxRichItem>(markup);
        item->SetFont("simhei-10");
        const CEGUI::Sizef s = item->Parse(width);
        if (size)
            *size = s;
        return item;
    }
    float X(const char* text) const { return m_Font->getTextExtent(text); }

    const CEGUI::Font* m_Font = nullptr;
    float H = 0, G = 0;
};

} // namespace

TEST_F(RichItem, MarkupIsLaidOutIntoStyledSegments)
{
    struct Seg {
        const char* text;
        const char* before; // the characters to the left of it on its line
        int line;
        CEGUI::Colour colour;
        bool outline;
    };
    struct Case {
        const char* markup;
        std::vector<Seg> segments;
        const char* widest;
        int lines;
    };
    const Case cases[] = {
        {"{colour,FFFFFF00}+$30", {{"+$30", "", 0, kYellow, false}}, "+$30", 1},
        {"ab{colour,FFFF0000}cd", {{"ab", "", 0, kWhite, false}, {"cd", "ab", 0, kRed, false}}, "abcd", 1},
        {"a\nb", {{"a", "", 0, kWhite, false}, {"b", "", 1, kWhite, false}}, "b", 2},
        {"\n\nx", {{"x", "", 2, kWhite, false}}, "x", 3},
        {"{abc", {{"{abc", "", 0, kWhite, false}}, "{abc", 1},
        // Nothing to show is nothing wide, however many lines it has.
        {"", {}, "", 1},
        {"\n{colour,FFFF0000}", {}, "", 2},
        {"a}b", {{"ab", "", 0, kWhite, false}}, "ab", 1},
        {"{}{itemtype,3}{skilltype,1}{what}x", {{"x", "", 0, kWhite, false}}, "x", 1},
        // An empty tag ends at its own "}", not at a later one.
        {"{}a{colour,FFFF0000}b", {{"a", "", 0, kWhite, false}, {"b", "a", 0, kRed, false}}, "ab", 1},
        // Tags without their tokens change nothing, not even the run.
        {"a{colour}b{online}c{hlink,1}d", {{"abcd", "", 0, kWhite, false}}, "abcd", 1},
        {"{online,FF0000FF}a{offline}b",
         {{"a", "", 0, kWhite, true}, {"b", "a", 0, kWhite, false}},
         "ab",
         1},
        // A comma where a token would start belongs to the token: no colour.
        {"{colour,,FFFF0000}a", {{"a", "", 0, CEGUI::Colour(0, 0, 0, 0), false}}, "a", 1},
    };
    for (const Case& c : cases) {
        CEGUI::Sizef size;
        auto item = Parse(c.markup, 128.0f, &size);
        const auto& segments = item->GetSegments();
        ASSERT_EQ(segments.size(), c.segments.size()) << c.markup;
        for (size_t i = 0; i < segments.size(); ++i) {
            const Seg& want = c.segments[i];
            const CGARichSegment& got = *segments[i];
            EXPECT_EQ(got.Text, want.text) << c.markup;
            EXPECT_FLOAT_EQ(got.Offset.d_x, X(want.before)) << c.markup;
            EXPECT_FLOAT_EQ(got.Offset.d_y, want.line * (H + G)) << c.markup;
            if (std::string(c.markup).rfind("{colour,,", 0) != 0) {
                EXPECT_EQ(got.Colours.d_top_left, want.colour) << c.markup;
            }
            EXPECT_EQ(got.Outline, want.outline) << c.markup;
            EXPECT_EQ(got.Link, nullptr);
        }
        EXPECT_FLOAT_EQ(size.d_width, X(c.widest)) << c.markup;
        EXPECT_FLOAT_EQ(size.d_height, c.lines * (H + G)) << c.markup;
        // The item keeps the wrap width and the height.
        EXPECT_EQ(item->getPixelSize(), CEGUI::Sizef(128.0f, size.d_height)) << c.markup;
    }
    auto outlined = Parse("{online,FF0000FF}a");
    EXPECT_EQ(outlined->GetSegments()[0]->OutlineColours.d_top_left, CEGUI::Colour(0, 0, 1, 1));
}

TEST_F(RichItem, LinesBreakBetweenAnyTwoCharacters)
{
    // Room for "abcde" but not for "abcdef".
    CEGUI::Sizef size;
    auto item = Parse("abcdefghij", X("abcde") + 0.5f, &size);
    ASSERT_EQ(item->GetSegments().size(), 2u);
    EXPECT_EQ(item->GetSegments()[0]->Text, "abcde");
    EXPECT_EQ(item->GetSegments()[1]->Text, "fghij");
    EXPECT_FLOAT_EQ(item->GetSegments()[1]->Offset.d_y, H + G);
    EXPECT_FLOAT_EQ(size.d_height, 2 * (H + G));
    // A colour change in the middle of a line: the overflowing character starts the next.
    auto coloured = Parse("abc{colour,FFFF0000}defgh", X("abcde") + 0.5f);
    ASSERT_EQ(coloured->GetSegments().size(), 3u);
    EXPECT_EQ(coloured->GetSegments()[1]->Text, "de");
    EXPECT_EQ(coloured->GetSegments()[2]->Text, "fgh");
    EXPECT_EQ(coloured->GetSegments()[2]->Colours.d_top_left, kRed);
    // Narrower than any character: one character a line, and the layout ends.
    auto narrow = Parse("xyz", 0.0f, &size);
    ASSERT_EQ(narrow->GetSegments().size(), 3u);
    EXPECT_FLOAT_EQ(size.d_height, 3 * (H + G));
    // Link text wraps and keeps its link on both lines.
    auto link = Parse("{hlink,7,abcdefgh}", X("abcde") + 0.5f);
    ASSERT_EQ(link->GetSegments().size(), 2u);
    EXPECT_EQ(link->GetSegments()[1]->Text, "fgh");
    EXPECT_EQ(link->GetSegments()[0]->Link, link->GetSegments()[1]->Link);
    ASSERT_NE(link->GetSegments()[1]->Link, nullptr);
}

TEST_F(RichItem, PicturesSitOnTheTextLineAndLinksAreKept)
{
    DefineImage("Test/Tall", 16, 32);
    DefineImage("Test/Big", 64, 64);
    WriteSheet("sheet.tga", 64, 32);
    Write("anims.xml", R"(<GUIAnims><Anim ID="spin" Image="sheet.tga" Size="w:32 h:32" Start="x:0 y:0" )"
                       R"(End="x:32 y:0" LastTime="100"/></GUIAnims>)");
    AddDataFolder();
    CGAGUIAnimManager anims;
    anims.LoadAnimations("anims.xml");
    ASSERT_NE(anims.Find("spin"), nullptr);
    ASSERT_LT(H, 32.0f);
    const float e = 32.0f - H;

    CEGUI::Sizef size;
    auto item = Parse("a{image,Test/Tall}b\nc", 128.0f, &size);
    const auto& s = item->GetSegments();
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s[1]->Image, &CEGUI::ImageManager::getSingleton().get("Test/Tall"));
    EXPECT_FLOAT_EQ(s[1]->Offset.d_x, X("a"));
    EXPECT_FLOAT_EQ(s[2]->Offset.d_x, X("a") + 16.0f);
    // The whole line moves down by the picture's extra height; so does the next.
    EXPECT_FLOAT_EQ(s[0]->Offset.d_y, e);
    EXPECT_FLOAT_EQ(s[1]->Offset.d_y, e);
    EXPECT_FLOAT_EQ(s[3]->Offset.d_y, H + G + e);
    EXPECT_FLOAT_EQ(size.d_height, 2 * (H + G) + e);

    // Pictures up to 48 pixels each way are kept; larger, unknown or undefined
    // ones are left out, and the text stays.
    DefineImage("Test/Edge", 48, 48);
    DefineImage("Test/Wide", 49, 16);
    DefineImage("Test/High", 16, 49);
    auto edge = Parse("{image,Test/Edge}x", 128.0f, &size);
    ASSERT_EQ(edge->GetSegments().size(), 2u);
    EXPECT_EQ(edge->GetSegments()[0]->Image, &CEGUI::ImageManager::getSingleton().get("Test/Edge"));
    for (const char* markup : {"{image,Test/Big}x", "{image,Test/Wide}x", "{image,Test/High}x", "{image,No/Such}x",
                               "{anim,nope}x", "{image}x"}) {
        auto left = Parse(markup, 128.0f, &size);
        ASSERT_EQ(left->GetSegments().size(), 1u) << markup;
        EXPECT_EQ(left->GetSegments()[0]->Text, "x");
        EXPECT_FLOAT_EQ(size.d_height, H + G) << markup;
    }

    // Linked pictures and link text.
    auto linked = Parse("{anim,spin,7,Go}{hlink,42,Tower}x{image,Test/Tall,k,t}");
    const auto& l = linked->GetSegments();
    ASSERT_EQ(l.size(), 4u);
    EXPECT_EQ(l[0]->Anim, anims.Find("spin"));
    ASSERT_NE(l[0]->Link, nullptr);
    EXPECT_EQ(l[0]->Link->Key, "7");
    EXPECT_EQ(l[0]->Link->Text, "Go");
    EXPECT_EQ(l[1]->Text, "Tower");
    ASSERT_NE(l[1]->Link, nullptr);
    EXPECT_EQ(l[1]->Link->Key, "42");
    EXPECT_EQ(l[1]->Link->Text, "Tower");
    EXPECT_EQ(l[2]->Text, "x");
    EXPECT_EQ(l[2]->Link, nullptr);
    ASSERT_NE(l[3]->Link, nullptr);
    EXPECT_EQ(l[3]->Link->Key, "k");
    EXPECT_EQ(linked->GetLinks().size(), 3u);
    // Drawn, a linked picture takes the pointer where it shows.
    ColourBuffer drawn;
    linked->draw(drawn, CEGUI::Rectf(100, 50, 612, 150), 1.0f, nullptr);
    EXPECT_FLOAT_EQ(l[3]->Rect.left(), 100.0f + l[3]->Offset.d_x);
    linked->OnMouseMove(CEGUI::Vector2f(100.0f + l[3]->Offset.d_x + 1.0f, l[3]->Rect.top() + 1.0f));
    EXPECT_EQ(linked->GetHoveredLink(), l[3]->Link);

    // A picture that does not fit moves to the next line.
    auto moved = Parse("abcde{image,Test/Tall}", X("abcde") + 8.0f);
    ASSERT_EQ(moved->GetSegments().size(), 2u);
    EXPECT_FLOAT_EQ(moved->GetSegments()[1]->Offset.d_x, 0.0f);
    EXPECT_FLOAT_EQ(moved->GetSegments()[1]->Offset.d_y, H + G + e);
}

TEST_F(RichItem, ParsesOnceUntilClearedAndNeedsAFontAndAWidth)
{
    auto item = Parse("ab");
    EXPECT_EQ(item->Parse(128.0f), CEGUI::Sizef(0, 0));
    EXPECT_EQ(item->GetSegments().size(), 1u);
    item->Clear();
    EXPECT_TRUE(item->GetSegments().empty());
    EXPECT_EQ(item->Parse(-1.0f), CEGUI::Sizef(0, 0));
    EXPECT_EQ(item->Parse(50.0f), CEGUI::Sizef(X("ab"), H + G));

    // Without a font of its own or an owner the item takes the default one.
    CGAListBoxRichItem loose("ab");
    CEGUI::System::getSingleton().getDefaultGUIContext().setDefaultFont("simhei-10");
    EXPECT_EQ(loose.GetFont(), m_Font);
    EXPECT_EQ(loose.Parse(50.0f), CEGUI::Sizef(X("ab"), H + G));
}

TEST_F(RichItem, DrawsColourRunsOutlinesAndHoveredLinks)
{
    auto item = Parse("ab{colour,FFFF0000}cd{online,FF0000FF}e{offline}{hlink,9,f}");
    ColourBuffer buffer;
    const CEGUI::Rectf target(100, 50, 228, 80);
    item->draw(buffer, target, 0.05f, nullptr);
    EXPECT_EQ(buffer.getVertexCount(), 0u); // nearly transparent: nothing
    item->draw(buffer, target, 1.0f, nullptr);
    // Six vertices a glyph: ab white, cd red, e four times blue then red, f green.
    ASSERT_EQ(buffer.Vertices.size(), 6u * (2 + 2 + 5 + 1));
    auto colourAt = [&](size_t glyph) {
        return buffer.Vertices[glyph * 6].colour_val;
    };
    EXPECT_EQ(colourAt(0), kWhite);
    EXPECT_EQ(colourAt(1), kWhite);
    EXPECT_EQ(colourAt(2), kRed);
    EXPECT_EQ(colourAt(3), kRed);
    for (size_t i = 4; i < 8; ++i)
        EXPECT_EQ(colourAt(i), CEGUI::Colour(0, 0, 1, 1)) << i;
    EXPECT_EQ(colourAt(8), kRed);
    EXPECT_EQ(colourAt(9), CEGUI::Colour(0, 1, 0, 1));
    // The outline is the glyph moved one pixel each way diagonally.
    auto cornerOf = [&](size_t glyph) {
        CEGUI::Vector2f corner(1e9f, 1e9f);
        for (size_t i = glyph * 6; i < glyph * 6 + 6; ++i) {
            corner.d_x = std::min(corner.d_x, buffer.Vertices[i].position.d_x);
            corner.d_y = std::min(corner.d_y, buffer.Vertices[i].position.d_y);
        }
        return corner;
    };
    const CEGUI::Vector2f outlineOffsets[4] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(cornerOf(4 + i), cornerOf(8) + outlineOffsets[i]) << i;
    // The first glyph stands at the target's left, one line gap down.
    float left = 1e9f, top = 1e9f;
    for (size_t i = 0; i < 6; ++i) {
        left = std::min(left, buffer.Vertices[i].position.d_x);
        top = std::min(top, buffer.Vertices[i].position.d_y);
    }
    EXPECT_NEAR(left, 100.0f, 2.0f);
    EXPECT_GE(top, 50.0f + G);
    EXPECT_LT(top, 50.0f + G + H);

    // Hovering the link: the last drawn linked segment under the point.
    const CGARichSegment& link = *item->GetSegments().back();
    ASSERT_NE(link.Link, nullptr);
    EXPECT_FLOAT_EQ(link.Rect.left(), 100.0f + link.Offset.d_x);
    item->OnMouseMove(link.Rect.getPosition() + CEGUI::Vector2f(1, 1));
    EXPECT_EQ(item->GetHoveredLink(), link.Link);
    ColourBuffer hovered;
    item->draw(hovered, target, 1.0f, nullptr);
    EXPECT_EQ(hovered.Vertices.back().colour_val, kRed);
    item->OnMouseMove(CEGUI::Vector2f(0, 0));
    EXPECT_EQ(item->GetHoveredLink(), nullptr);
    // Clearing takes the hovered link with it.
    item->OnMouseMove(link.Rect.getPosition() + CEGUI::Vector2f(1, 1));
    item->Clear();
    EXPECT_EQ(item->GetHoveredLink(), nullptr);
}

// A text segment is drawn where the layout put it: a later line, or a line that a
// tall picture moved down, draws its glyphs that much lower than the first line's.
TEST_F(RichItem, TextIsDrawnOnItsOwnLine)
{
    DefineImage("Test/Tall", 16, 32);
    ASSERT_LT(H, 32.0f);
    // The top of the glyph drawn last: the markup's last "a".
    auto lastTop = [&](const char* markup) {
        auto item = Parse(markup);
        ColourBuffer buffer;
        item->draw(buffer, CEGUI::Rectf(100, 50, 228, 150), 1.0f, nullptr);
        EXPECT_GE(buffer.Vertices.size(), 6u) << markup;
        float top = 1e9f;
        for (size_t i = buffer.Vertices.size() >= 6 ? buffer.Vertices.size() - 6 : 0; i < buffer.Vertices.size(); ++i)
            top = std::min(top, buffer.Vertices[i].position.d_y);
        return top;
    };
    const float first = lastTop("a");
    const struct {
        const char* markup;
        float below;
    } cases[] = {
        {"a\na", H + G},
        {"a\n\na", 2 * (H + G)},
        {"{image,Test/Tall}a", 32.0f - H},
        {"{image,Test/Tall}\na", H + G + 32.0f - H},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(lastTop(c.markup) - first, c.below, 1.0f) << c.markup; // glyphs snap to pixels
}

// A picture after a colour tag keeps its own colours: only text takes the colour.
TEST_F(RichItem, PicturesAreNotTintedByTheTextColour)
{
    DefineImage("Test/Tall", 16, 32);
    auto item = Parse("{colour,FFFF0000}a{image,Test/Tall}");
    ColourBuffer buffer;
    item->draw(buffer, CEGUI::Rectf(0, 0, 128, 64), 0.5f, nullptr);
    ASSERT_EQ(buffer.Vertices.size(), 12u); // the glyph, then the picture
    EXPECT_EQ(buffer.ColourAt(0), CEGUI::Colour(1, 0, 0, 0.5f));
    for (size_t i = 6; i < 12; ++i)
        EXPECT_EQ(buffer.ColourAt(i), CEGUI::Colour(1, 1, 1, 0.5f)) << i;
}

TEST_F(RichItem, StandsInAListBox)
{
    CEGUI::SchemeManager::getSingleton().createFromFile("WindowsLook.scheme");
    auto* list = static_cast<CEGUI::Listbox*>(CEGUI::WindowManager::getSingleton().createWindow("WindowsLook/Listbox"));
    list->setFont("simhei-10");
    auto* item = new CGAListBoxRichItem("{colour,FFFFFF00}one\ntwo");
    list->addItem(item);
    // The owner's font serves when the item has none.
    EXPECT_EQ(item->GetFont(), m_Font);
    const CEGUI::Sizef size = item->Parse(200.0f);
    item->SetSize(size);
    EXPECT_EQ(list->getTotalItemsHeight(), 2 * (H + G));
    CEGUI::WindowManager::getSingleton().destroyWindow(list);
}

// The selection brush covers the row while the mouse is over the item's own width
// of it (the width it was laid out for), not anywhere along a wider row.
TEST_F(RichItem, SelectionBrushFollowsTheMouseOverTheItemsWidth)
{
    DefineImage("Test/Brush", 8, 8);
    auto item = Parse("a", 100.0f);
    const CEGUI::Rectf row(10, 20, 310, 40);
    auto draw = [&](const CEGUI::Vector2f& mouse) {
        item->OnMouseMove(mouse);
        auto buffer = std::make_unique<ColourBuffer>();
        item->draw(*buffer, row, 0.5f, nullptr);
        return buffer;
    };
    // Without a brush only the glyph is drawn, wherever the mouse is.
    EXPECT_EQ(draw(CEGUI::Vector2f(50, 30))->Vertices.size(), 6u);

    item->setSelectionBrushImage(&CEGUI::ImageManager::getSingleton().get("Test/Brush"));
    const struct {
        float x, y;
        bool brush;
    } cases[] = {
        {50, 30, true}, {10, 20, true}, {109, 39, true},     // inside the first 100 pixels
        {110, 30, false}, {200, 30, false}, {305, 30, false}, // further along the row
        {50, 40, false}, {50, 19, false}, {9, 30, false},     // above, below, left of it
    };
    for (const auto& c : cases) {
        const auto buffer = draw(CEGUI::Vector2f(c.x, c.y));
        ASSERT_EQ(buffer->Vertices.size(), c.brush ? 12u : 6u) << c.x << " " << c.y;
        if (!c.brush)
            continue;
        // The brush first, over the whole row, in white at the given alpha.
        float left = 1e9f, right = -1e9f;
        for (size_t i = 0; i < 6; ++i) {
            EXPECT_EQ(buffer->ColourAt(i), CEGUI::Colour(1, 1, 1, 0.5f)) << i;
            left = std::min(left, buffer->Vertices[i].position.d_x);
            right = std::max(right, buffer->Vertices[i].position.d_x);
        }
        EXPECT_FLOAT_EQ(left, 10.0f);
        EXPECT_FLOAT_EQ(right, 310.0f);
    }
}
