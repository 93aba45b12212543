#include "GAGUILabelEx.h"

#include <algorithm>
#include <cmath>

#include <CEGUI/Colour.h>
#include <CEGUI/ColourRect.h>
#include <CEGUI/Font.h>
#include <CEGUI/FontManager.h>
#include <CEGUI/GUIContext.h>
#include <CEGUI/GeometryBuffer.h>
#include <CEGUI/PropertyHelper.h>
#include <CEGUI/RenderingSurface.h>
#include <CEGUI/Renderer.h>
#include <CEGUI/System.h>

#include "GACameraController.h"
#include "GAEffectManager.h"
#include "GAGlobals.h"
#include "GAUnitHooks.h"

template <> CGAGUILabelEx* Ogre::Singleton<CGAGUILabelEx>::msSingleton = nullptr;
CGAGUILabelEx& CGAGUILabelEx::getSingleton() { return *msSingleton; }
CGAGUILabelEx* CGAGUILabelEx::getSingletonPtr() { return msSingleton; }

namespace {

constexpr float kWrapWidth = 128.0f;
constexpr float kRiseSpeed = 100.0f; // pixels per second

CEGUI::Rectf DisplayRect()
{
    const CEGUI::Sizef& size = CEGUI::System::getSingleton().getRenderer()->getDisplaySize();
    return CEGUI::Rectf(0.0f, 0.0f, size.d_width, size.d_height);
}

// Labels arrive from the lower libraries as bytes, one character each.
void ShowLabel(const std::string& text, const Ogre::Vector3& position, float seconds, const std::string& font)
{
    if (CGAGUILabelEx* labels = CGAGUILabelEx::getSingletonPtr())
        labels->AddLabel(CEGUI::String(text), position, seconds, CEGUI::String(font));
}

// Lays out a label's markup and draws it into `buffer` at (0, 0). Labels use the
// colour tag and line breaks; every other tag is skipped. Lines break between any
// two characters at the wrap width. Answers the laid-out size.
class LabelLayout {
public:
    LabelLayout(const CEGUI::Font& font, CEGUI::GeometryBuffer& buffer) : m_Font(font), m_Buffer(buffer)
    {
        m_Height = font.getFontHeight();
        m_Gap = std::round((font.getLineSpacing(1.3f) - m_Height) * 0.5f);
    }

    CEGUI::Sizef Run(const CEGUI::String& text)
    {
        const size_t n = text.length();
        for (size_t i = 0; i < n; ++i) {
            const CEGUI::utf32 c = text[i];
            if (c == '\n') {
                Emit();
                NewLine();
            } else if (c == '{') {
                const size_t close = text.find('}', i + 1);
                if (close == CEGUI::String::npos) {
                    Append(c);
                    continue;
                }
                Tag(text.substr(i + 1, close - i - 1));
                i = close;
            } else if (c != '}') {
                Append(c);
            }
        }
        Emit();
        return CEGUI::Sizef(m_Width, m_PenY + m_Height + m_Gap);
    }

private:
    void Append(CEGUI::utf32 c)
    {
        m_Run += c;
        // A character wider than the whole line stays on a line of its own rather
        // than moving on for ever.
        const bool alone = m_PenX == 0.0f && m_Run.length() == 1;
        if (m_PenX + m_Font.getTextExtent(m_Run) > kWrapWidth && !alone) {
            m_Run.erase(m_Run.length() - 1);
            Emit();
            NewLine();
            m_Run += c;
        }
    }
    void Tag(const CEGUI::String& tag)
    {
        const size_t comma = tag.find(',');
        if (comma == CEGUI::String::npos || tag.substr(0, comma) != "colour")
            return;
        const CEGUI::String value = tag.substr(comma + 1, tag.find(',', comma + 1) - comma - 1);
        Emit();
        m_Colour = CEGUI::PropertyHelper<CEGUI::Colour>::fromString(value);
    }
    void Emit()
    {
        if (m_Run.empty())
            return;
        m_Font.drawText(m_Buffer, m_Run, CEGUI::Vector2f(m_PenX, m_PenY + m_Gap), nullptr,
                        CEGUI::ColourRect(m_Colour));
        m_PenX += m_Font.getTextExtent(m_Run);
        m_Width = std::max(m_Width, m_PenX);
        m_Run.clear();
    }
    void NewLine()
    {
        m_PenX = 0.0f;
        m_PenY += m_Height + m_Gap;
    }

    const CEGUI::Font& m_Font;
    CEGUI::GeometryBuffer& m_Buffer;
    float m_Height = 0.0f;
    float m_Gap = 0.0f;
    float m_PenX = 0.0f;
    float m_PenY = 0.0f;
    float m_Width = 0.0f;
    CEGUI::Colour m_Colour{1.0f, 1.0f, 1.0f, 1.0f};
    CEGUI::String m_Run;
};

} // namespace

CGAGUILabelEx::CGAGUILabelEx() : m_Renderer(CEGUI::System::getSingleton().getRenderer())
{
    CEGUI::GUIContext& surface = CEGUI::System::getSingleton().getDefaultGUIContext();
    m_RenderConnection = surface.subscribeEvent(CEGUI::RenderingSurface::EventRenderQueueStarted,
                                                CEGUI::Event::Subscriber(&CGAGUILabelEx::OnRenderQueueStarted, this));
    surface.clearGeometry(CEGUI::RQ_USER_0);
    SetUnitLabelHandler(&ShowLabel);
    SetEffectLabelHandler(&ShowLabel);
}

CGAGUILabelEx::~CGAGUILabelEx()
{
    SetUnitLabelHandler(nullptr);
    SetEffectLabelHandler(nullptr);
    m_RenderConnection->disconnect();
    for (auto& label : m_Labels)
        Destroy(*label);
}

CGAGUILabelEx::Label* CGAGUILabelEx::AddLabel(const CEGUI::String& text, const Ogre::Vector3& position, float life,
                                              const CEGUI::String& font)
{
    auto label = std::make_unique<Label>();
    CEGUI::Font* face = nullptr;
    if (!font.empty())
        face = &CEGUI::FontManager::getSingleton().get(font);
    else
        face = CEGUI::System::getSingleton().getDefaultGUIContext().getDefaultFont();
    label->Buffer = &m_Renderer->createGeometryBuffer();
    label->Buffer->setClippingRegion(DisplayRect());
    if (face)
        label->Size = LabelLayout(*face, *label->Buffer).Run(text);
    label->Life = life;
    label->Position = position;
    Ogre::Vector3 screen;
    const CGACameraController* camera = CGACameraController::getSingletonPtr();
    if (camera && camera->WorldToScreen(position, screen)) {
        const CEGUI::Sizef& display = m_Renderer->getDisplaySize();
        label->Position.x = screen.x * display.d_width;
        label->Position.y = screen.y * display.d_height;
    }
    m_Labels.push_back(std::move(label));
    return m_Labels.back().get();
}

void CGAGUILabelEx::Update()
{
    for (auto it = m_Labels.begin(); it != m_Labels.end();) {
        (*it)->Life -= g_FrameSeconds;
        if ((*it)->Life < 0.0f) {
            Destroy(**it);
            it = m_Labels.erase(it);
        } else {
            ++it;
        }
    }
}

void CGAGUILabelEx::RemoveLabel(Label* label)
{
    auto it = std::find_if(m_Labels.begin(), m_Labels.end(), [label](const auto& l) { return l.get() == label; });
    if (it == m_Labels.end())
        return;
    Destroy(**it);
    m_Labels.erase(it);
}

bool CGAGUILabelEx::OnRenderQueueStarted(const CEGUI::EventArgs& args)
{
    if (static_cast<const CEGUI::RenderQueueEventArgs&>(args).queueID != CEGUI::RQ_USER_0)
        return false;
    for (auto& label : m_Labels) {
        label->Position.y -= kRiseSpeed * g_FrameSeconds;
        label->Buffer->setTranslation(CEGUI::Vector3f(std::trunc(label->Position.x), std::trunc(label->Position.y), 0.0f));
        label->Buffer->draw();
    }
    return true;
}

void CGAGUILabelEx::Destroy(Label& label)
{
    if (label.Buffer)
        m_Renderer->destroyGeometryBuffer(*label.Buffer);
    label.Buffer = nullptr;
}
