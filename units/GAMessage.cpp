#include "GAMessage.h"

bool CGAMessage::OnMessage(CGAEffectParams) { return true; }

bool CGAMessage::AddMessage(float time, const std::string& type, const std::string& name)
{
    CGAEffectParams message;
    message.Name = name;
    message.Values["type"] = type;
    message.Values["name"] = name;
    m_Timeline[time].push_back(std::move(message));
    return true;
}
