/*
 * Shows floating text labels over the 3D scene, drawn in CEGUI's first user render queue of the
 * default GUI context. The singleton's constructor hooks that queue and installs ShowLabel as the
 * label handler of the unit and effect code. AddLabel lays the text out once into its own geometry
 * buffer and places it at the screen point the camera projects. Update ages unbound labels and
 * drops the expired ones, or bound ones whose unit is due for removal, while each render moves
 * unbound labels up and draws every buffer at its whole-pixel position. BindLabel ties a label to
 * a unit and listens to the unit manager so deleted units take their labels with them.
 */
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
#include "GAListBoxRichItem.h"
#include "GAUnit.h"
#include "GAUnitHooks.h"
#include "GAUnitManager.h"

// Storage for the OGRE singleton pointer, set when the one instance is constructed.
template <> CGAGUILabelEx* Ogre::Singleton<CGAGUILabelEx>::msSingleton = nullptr;
CGAGUILabelEx& CGAGUILabelEx::getSingleton() { return *msSingleton; }
CGAGUILabelEx* CGAGUILabelEx::getSingletonPtr() { return msSingleton; }

namespace {

// Label text wraps at 128 pixels.
constexpr float kWrapWidth = 128.0f;
// A label living 0.5 seconds rises 50 pixels.
constexpr float kRiseSpeed = 100.0f; // pixels per second

CEGUI::Rectf DisplayRect()
{
    const CEGUI::Sizef& size = CEGUI::System::getSingleton().getRenderer()->getDisplaySize();
    return CEGUI::Rectf(0.0f, 0.0f, size.d_width, size.d_height);
}

// Labels arrive from the lower libraries as bytes, one character each.
void ShowLabel(const std::string& text, const Ogre::Vector3& position, float seconds, const std::string& font)
{
    // Labels requested while no label manager exists are dropped.
    if (CGAGUILabelEx* labels = CGAGUILabelEx::getSingletonPtr())
        labels->AddLabel(CEGUI::String(text), position, seconds, CEGUI::String(font));
}

} // namespace

class CGAGUILabelEx::UnitWatch : public CGAUnitListener {
public:
    explicit UnitWatch(CGAGUILabelEx& labels) : m_Labels(labels) {}
    void OnUnitDeleted(CGAUnit* unit) override { m_Labels.ForgetUnit(unit); }

private:
    CGAGUILabelEx& m_Labels;
};

CGAGUILabelEx::CGAGUILabelEx() : m_Renderer(CEGUI::System::getSingleton().getRenderer())
{
    CEGUI::GUIContext& surface = CEGUI::System::getSingleton().getDefaultGUIContext();
    m_RenderConnection = surface.subscribeEvent(CEGUI::RenderingSurface::EventRenderQueueStarted,
                                                CEGUI::Event::Subscriber(&CGAGUILabelEx::OnRenderQueueStarted, this));
    // Any geometry already queued in the user queue is cleared so only these labels draw there.
    surface.clearGeometry(CEGUI::RQ_USER_0);
    SetUnitLabelHandler(&ShowLabel);
    SetEffectLabelHandler(&ShowLabel);
}

CGAGUILabelEx::~CGAGUILabelEx()
{
    // The listener is removed only from the manager it was added to, and only while that manager
    // is still the current instance.
    if (m_WatchedUnits && m_WatchedUnits == CGAUnitManager::getSingletonPtr())
        m_WatchedUnits->RemoveUnitListener(m_UnitWatch.get());
    SetUnitLabelHandler(nullptr);
    SetEffectLabelHandler(nullptr);
    m_RenderConnection->disconnect();
    for (auto& label : m_Labels)
        Destroy(*label);
}

CGAGUILabelEx::Label::Label() = default;
CGAGUILabelEx::Label::~Label() = default;

CGAListBoxRichItem* CGAGUILabelEx::AddLabel(const CEGUI::String& text, const Ogre::Vector3& position, float life,
                                            const CEGUI::String& font)
{
    auto label = std::make_unique<Label>();
    label->Item = std::make_unique<CGAListBoxRichItem>("");
    CGAListBoxRichItem& item = *label->Item;
    // An empty font name keeps the item's own font.
    if (!font.empty())
        item.SetFont(font);
    item.setText(text);
    item.Clear();
    // The text is parsed at the wrap width and the item takes the size that layout needs.
    item.SetSize(item.Parse(kWrapWidth));
    label->Position = position;
    label->Life = life;
    // The buffer belongs to the renderer and is released in Destroy.
    label->Buffer = &m_Renderer->createGeometryBuffer();
    label->Buffer->setClippingRegion(DisplayRect());
    // The text is drawn once at the origin; afterwards each frame only moves the buffer by
    // translation.
    item.draw(*label->Buffer, CEGUI::Rectf(CEGUI::Vector2f(0.0f, 0.0f), item.getPixelSize()), 1.0f, nullptr);
    Ogre::Vector3 screen;
    const CGACameraController* camera = CGACameraController::getSingletonPtr();
    if (camera && camera->WorldToScreen(position, screen)) {
        const CEGUI::Sizef& display = m_Renderer->getDisplaySize();
        // The camera answers fractions of the screen: 0.5 on a 1280-pixel display is pixel 640.
        // Without a camera or a projection, Position stays as passed.
        label->Position.x = screen.x * display.d_width;
        label->Position.y = screen.y * display.d_height;
    }
    m_Labels.push_back(std::move(label));
    // The pointer stays valid until the label is dropped or removed.
    return &item;
}

void CGAGUILabelEx::Update()
{
    DropLabels([](Label& label) {
        // A bound label never ages; it goes when its unit is due for removal.
        if (label.Unit)
            return label.Unit->IsRemoveDue();
        label.Life -= g_FrameSeconds;
        return label.Life < 0.0f;
    });
}

void CGAGUILabelEx::RemoveLabel(CGAListBoxRichItem* item)
{
    auto it = std::find_if(m_Labels.begin(), m_Labels.end(), [item](const auto& l) { return l->Item.get() == item; });
    if (it == m_Labels.end())
        return;
    Destroy(**it);
    m_Labels.erase(it);
}

bool CGAGUILabelEx::BindLabel(CGAListBoxRichItem* item, CGAUnit* unit)
{
    auto it = std::find_if(m_Labels.begin(), m_Labels.end(), [item](const auto& l) { return l->Item.get() == item; });
    if (it == m_Labels.end())
        return false;
    // A bound label holds a unit pointer: it must hear of the unit's deletion,
    // which may come before its removal is due (a level reset deletes every unit).
    CGAUnitManager* units = CGAUnitManager::getSingletonPtr();
    // A null unit only unbinds; the listener is added once for each unit manager seen, so repeated
    // binds do not register it twice.
    if (unit && units && units != m_WatchedUnits) {
        if (!m_UnitWatch)
            m_UnitWatch = std::make_unique<UnitWatch>(*this);
        units->AddUnitListener(m_UnitWatch.get());
        m_WatchedUnits = units;
    }
    (*it)->Unit = unit;
    return true;
}

void CGAGUILabelEx::ForgetUnit(CGAUnit* unit)
{
    // Every label bound to the deleted unit goes at once.
    DropLabels([unit](const Label& label) { return label.Unit == unit; });
}

const CGAGUILabelEx::Label* CGAGUILabelEx::FindLabel(const CGAListBoxRichItem* item) const
{
    for (const auto& label : m_Labels)
        if (label->Item.get() == item)
            return label.get();
    return nullptr;
}

bool CGAGUILabelEx::OnRenderQueueStarted(const CEGUI::EventArgs& args)
{
    if (static_cast<const CEGUI::RenderQueueEventArgs&>(args).queueID != CEGUI::RQ_USER_0)
        return false;
    for (auto& label : m_Labels) {
        // A bound label stays where it was made (and is still drawn there).
        if (!label->Unit)
            label->Position.y -= kRiseSpeed * g_FrameSeconds;
        // The translation is cut to whole pixels; the rise itself is applied per render, not in
        // Update.
        label->Buffer->setTranslation(CEGUI::Vector3f(std::trunc(label->Position.x), std::trunc(label->Position.y), 0.0f));
        label->Buffer->draw();
    }
    return true;
}

template <class Gone> void CGAGUILabelEx::DropLabels(Gone gone)
{
    for (auto it = m_Labels.begin(); it != m_Labels.end();) {
        if (gone(**it)) {
            Destroy(**it);
            // erase returns the next label, so the loop goes on without skipping any.
            it = m_Labels.erase(it);
        } else {
            ++it;
        }
    }
}

void CGAGUILabelEx::Destroy(Label& label)
{
    if (label.Buffer)
        m_Renderer->destroyGeometryBuffer(*label.Buffer);
    // A cleared Buffer makes a second Destroy of the same label change nothing.
    label.Buffer = nullptr;
}
