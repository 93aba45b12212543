/*
 * Fills a 6 x 6 grid of icon slots with unlocked unit types. A click on an icon offers its type to
 * the owner's recruit bar, and the icon is disabled only if the bar took it. EnableIcon clears
 * that mark for a type again. OK resumes the owner's game only once its bar holds a unit.
 */
#include "GAGUIRecruit.h"

#include <CEGUI/CEGUI.h>

#include "GAGUIMain.h"
#include "GAUnitManager.h"
#include "Gbk.h"

CGAGUIRecruit::CGAGUIRecruit(CGAGUIMain* owner) : m_Owner(owner)
{
    m_Root = LayoutChild(owner->GetRoot(), "recruit");
    // Slots sit on a 66-pixel pitch from a 10-pixel margin; for example row 2, column 3 is index
    // 15 at (208, 142).
    for (int i = 0; i < kRows; ++i)
        for (int j = 0; j < kColumns; ++j)
            m_Slots[i * kColumns + j] =
                CreateIconSlot(m_Root, static_cast<float>(10 + 66 * j), static_cast<float>(10 + 66 * i));
    LayoutChild(m_Root, "ok")->subscribeEvent(CEGUI::Window::EventMouseClick,
                                           CEGUI::Event::Subscriber(&CGAGUIRecruit::OnOk, this));
    m_Root->hide();
}

CGAGUIRecruit::~CGAGUIRecruit() { ClearIcons(); }

void CGAGUIRecruit::SetVisible(bool visible) { m_Root->setVisible(visible); }

bool CGAGUIRecruit::IsVisible() const { return m_Root->isVisible(); }

void CGAGUIRecruit::ClearIcons()
{
    // Taken by reference so every slot is nulled, leaving all slots free for AddUnitIcon and
    // making a second clear harmless.
    for (CGAGUIIconEx*& icon : m_Icons) {
        delete icon;
        icon = nullptr;
    }
}

void CGAGUIRecruit::AddUnitIcon(const std::string& typeName, bool disabled)
{
    CGAUnitManager* units = CGAUnitManager::getSingletonPtr();
    CGAUnitTemplate* unit = units ? units->GetUnitTemplate(typeName) : nullptr;
    // A missing unit manager, an unknown type or a locked type adds nothing.
    if (!unit || !unit->Unlocked)
        return;
    // The first free slot wins; with all 36 filled the type is dropped silently, and a type
    // already in the grid is not checked for.
    for (int i = 0; i < kSlots; ++i) {
        if (m_Icons[i])
            continue;
        auto* icon = new CGAGUIIconEx(0);
        icon->SetUnit(unit);
        icon->SetListener(this);
        icon->SetDisabled(disabled);
        icon->AttachTo(m_Slots[i], true);
        m_Icons[i] = icon;
        return;
    }
}

void CGAGUIRecruit::EnableIcon(const std::string& typeName)
{
    for (CGAGUIIconEx* icon : m_Icons)
        if (icon && icon->GetUnit() && icon->GetUnit()->Id == typeName)
            icon->SetDisabled(false);
}

bool CGAGUIRecruit::OnIconClick(const CEGUI::EventArgs&, CGAGUIIconEx* icon)
{
    // When the bar refuses the type, because it is full or already holds it, the icon stays
    // enabled.
    if (icon && icon->GetUnit() && m_Owner->AddToRecruitBar(icon->GetUnit()->Id))
        icon->SetDisabled(true);
    return true;
}

bool CGAGUIRecruit::OnOk(const CEGUI::EventArgs&)
{
    if (m_Owner->HasRecruitBarUnits()) {
        SetVisible(false);
        m_Owner->Resume();
    } else {
        // Static, so the text is converted only on the first refusal.
        static const std::string text = Utf8ToGbk("你必须挑选出征单位！！！");
        m_Owner->ShowMessage(text, 5000);
    }
    return true;
}

CEGUI::Window* CGAGUIRecruit::GetSlotWindow(int slot) const
{
    return slot >= 0 && slot < kSlots ? m_Slots[slot] : nullptr;
}

CGAGUIIconEx* CGAGUIRecruit::GetIcon(int slot) const { return slot >= 0 && slot < kSlots ? m_Icons[slot] : nullptr; }
