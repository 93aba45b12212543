#include "GAGUICommon.h"

#include <string>

#include <CEGUI/GUIContext.h>
#include <CEGUI/System.h>

#include "Gbk.h"

void CGAGUICommon::Show()
{
    if (m_Root)
        CEGUI::System::getSingleton().getDefaultGUIContext().setRootWindow(m_Root);
}

CEGUI::String CGAGUICommon::AnsiToGuiString(const char* text)
{
    CEGUI::String result;
    if (!text || !*text)
        return result;
    for (char32_t c : GbkToUtf32(text))
        result += static_cast<CEGUI::utf32>(c);
    return result;
}
