// The ".eff" script rules: how the element tree of a definition configures a node.
// Every creation walks the kept tree again, so nothing here keeps state between
// walks except the set of problems already reported.

#include <cctype>
#include <cstring>

#include <OgreMatrix3.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneNode.h>
#include <OgreStringConverter.h>
#include <tinyxml.h>

#include "GAEffectManager.h"
#include "GAEffectNode.h"
#include "GAEffectRead_Local.h"

namespace {

bool ParseBool(const char* text)
{
    auto begins = [text](const char* word) { return strncasecmp(text, word, std::strlen(word)) == 0; };
    return begins("true") || begins("yes") || begins("1");
}

float ParseReal(const char* text) { return Ogre::StringConverter::parseReal(text, 0.0f); }

// The pieces of a key's Value split at blanks, tabs and line ends.
int SplitNumbers(const char* text, float* out, int wanted)
{
    int count = 0;
    const char* p = text;
    std::string piece;
    while (*p && count < wanted) {
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
            ++p;
        const char* start = p;
        while (*p && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r')
            ++p;
        if (p == start)
            break;
        piece.assign(start, p);
        out[count++] = ParseReal(piece.c_str());
    }
    return count;
}

bool IsPreloadedMessage(const std::string& type)
{
    return type == "effect" || type == "effect_release" || type == "effect_target" ||
           type == "effect_target_bone" || type == "effect_release_bone";
}

// Track codes of SetNodeAnim; -1 for a type that does nothing.
int NodeAnimCode(const std::string& type)
{
    static const char* const kTypes[] = {"POS_X",   "POS_Y",    "POS_Z",    "POS_XYZ",  "SCALE_X",  "SCALE_Y",
                                         "SCALE_Z", "ROTATE_X", "ROTATE_Y", "ROTATE_Z", "SCALE_XYZ"};
    for (int i = 0; i < 11; ++i) {
        if (type == kTypes[i])
            return i;
    }
    return -1;
}

} // namespace

bool CGAEffectManager::ReadKeys2(const TiXmlElement* first, std::vector<CGAEffectKey2>& keys, const std::string& where)
{
    keys.clear();
    for (const TiXmlElement* e = first; e; e = e->NextSiblingElement()) {
        const char* value = e->Attribute("Value");
        float n[2];
        if (!value || SplitNumbers(value, n, 2) < 2) {
            ReportScriptError(where + ": key " + DescribeScriptElement(e) + " needs a Value of 2 numbers; keys refused");
            keys.clear();
            return false;
        }
        keys.push_back({n[0], n[1]});
    }
    if (keys.empty()) {
        ReportScriptError(where + " has no keys; refused");
        return false;
    }
    return true;
}

bool CGAEffectManager::ReadKeys3(const TiXmlElement* first, std::vector<CGAEffectKey3>& keys, const std::string& where)
{
    keys.clear();
    for (const TiXmlElement* e = first; e; e = e->NextSiblingElement()) {
        const char* value = e->Attribute("Value");
        float n[3];
        if (!value || SplitNumbers(value, n, 3) < 3) {
            ReportScriptError(where + ": key " + DescribeScriptElement(e) + " needs a Value of 3 numbers; keys refused");
            keys.clear();
            return false;
        }
        keys.push_back({n[0], n[1], n[2]});
    }
    if (keys.empty()) {
        ReportScriptError(where + " has no keys; refused");
        return false;
    }
    return true;
}

bool CGAEffectManager::ReadKeys4(const TiXmlElement* first, std::vector<CGAEffectKey4>& keys, const std::string& where)
{
    keys.clear();
    for (const TiXmlElement* e = first; e; e = e->NextSiblingElement()) {
        const char* value = e->Attribute("Value");
        float n[4];
        if (!value || SplitNumbers(value, n, 4) < 4) {
            ReportScriptError(where + ": key " + DescribeScriptElement(e) + " needs a Value of 4 numbers; keys refused");
            keys.clear();
            return false;
        }
        keys.push_back({n[0], n[1], n[2], n[3]});
    }
    if (keys.empty()) {
        ReportScriptError(where + " has no keys; refused");
        return false;
    }
    return true;
}

void CGAEffectManager::ParseEffectElements(const TiXmlElement* first, CGAEffectNode* node, CGAEffectParams params,
                                           bool preload)
{
    const std::string& definition = params.Name;
    auto where = [&definition](const TiXmlElement* e) { return "effect " + definition + " " + DescribeScriptElement(e); };
    // Every attribute a setting names is required; a missing one skips the element.
    auto require = [this, &where](const TiXmlElement* e, std::initializer_list<const char*> names) {
        for (const char* name : names) {
            if (!e->Attribute(name)) {
                ReportScriptError(where(e) + " lacks the attribute " + name + "; element skipped");
                return false;
            }
        }
        return true;
    };

    for (const TiXmlElement* e = first; e; e = e->NextSiblingElement()) {
        const std::string& kind = e->ValueStr();
        if (kind == "EffectNode") {
            const TiXmlElement* child = e->FirstChildElement();
            if (!child)
                continue;
            const char* name = e->Attribute("Name");
            const char* enable = e->Attribute("Enable");
            if ((name && std::strcmp(name, "false") == 0) || (enable && std::strcmp(enable, "false") == 0))
                continue;
            auto* childNode = new CGAEffectNode;
            childNode->SetName(MakeEffectName());
            node->AddChild(childNode);
            ParseEffectElements(child, childNode, params, preload);
        } else if (kind == "Message") {
            for (const TiXmlElement* moment = e->FirstChildElement(); moment; moment = moment->NextSiblingElement()) {
                if (!require(moment, {"Time"}))
                    continue;
                float time = ParseReal(moment->Attribute("Time"));
                for (const TiXmlElement* m = moment->FirstChildElement(); m; m = m->NextSiblingElement()) {
                    if (!require(m, {"Type", "Name"}))
                        continue;
                    std::string type = m->Attribute("Type");
                    std::string name = m->Attribute("Name");
                    if (preload && IsPreloadedMessage(type))
                        PreloadEffect(name);
                    if (type == "lua") {
                        // A missing resource keeps the name as written.
                        Ogre::DataStreamPtr stream;
                        try {
                            stream = Ogre::ResourceGroupManager::getSingleton().openResource(
                                name, Ogre::RGN_AUTODETECT, nullptr, false);
                        } catch (const Ogre::Exception&) {
                        }
                        if (stream)
                            name = stream->getAsString();
                        else
                            ReportScriptError(where(m) + ": the lua resource " + name + " was not found");
                    }
                    node->AddMessage(time, type, name);
                }
            }
        } else if (kind == "SetAccordTerrain") {
            if (require(e, {"AccordTerrain"}) && ParseBool(e->Attribute("AccordTerrain")))
                node->SetAccordTerrain(true);
        } else if (kind == "SetAngle") {
            if (!require(e, {"Angle"}))
                continue;
            std::string angle = e->Attribute("Angle");
            Ogre::Quaternion orientation;
            if (angle == "angle") {
                orientation = Ogre::StringConverter::parseQuaternion(params.GetValue("angle"));
            } else {
                Ogre::Vector3 v = Ogre::StringConverter::parseVector3(angle);
                Ogre::Matrix3 m;
                m.FromEulerAnglesXYZ(Ogre::Degree(v.x), Ogre::Degree(v.y), Ogre::Degree(v.z));
                orientation.FromRotationMatrix(m);
            }
            node->SetOrientation(orientation);
        } else if (kind == "SetPosition") {
            if (!require(e, {"Position"}))
                continue;
            std::string position = e->Attribute("Position");
            if (position.compare(0, 8, "position") == 0)
                position = params.GetValue(position);
            node->SetPosition(Ogre::StringConverter::parseVector3(position));
        } else if (kind == "SetScale") {
            if (!require(e, {"Scale"}))
                continue;
            std::string scale = e->Attribute("Scale");
            if (scale == "scale")
                scale = params.GetValue("scale");
            node->SetScale(Ogre::StringConverter::parseVector3(scale));
        } else if (kind == "AutoDischargeEffect") {
            if (!require(e, {"Time", "Name"}))
                continue;
            float interval = ParseReal(e->Attribute("Time"));
            if (preload) {
                PreloadEffect(e->Attribute("Name"));
            } else if (interval <= 0.0f) {
                // An interval of 0 would spawn an effect in every frame.
                ReportScriptError(where(e) + " needs a Time above 0; element skipped");
            } else {
                node->SetAutoDischarge(e->Attribute("Name"), std::string(), interval);
            }
        } else if (kind == "SetLifeTime") {
            if (require(e, {"Time"}))
                node->SetLifeTime(ParseReal(e->Attribute("Time")));
        } else if (kind == "LookAt") {
            if (require(e, {"Target"}))
                node->SetFaceMode(ParseRealTruncated(e->Attribute("Target")));
        } else if (kind == "SetLink") {
            if (require(e, {"Bone"}))
                node->SetLinkName(e->Attribute("Bone"));
        } else if (kind == "SetInheritAngle") {
            if (require(e, {"InheritAngle"}))
                node->GetSceneNode()->setInheritOrientation(ParseBool(e->Attribute("InheritAngle")));
        } else if (kind == "SetInheritScale") {
            if (require(e, {"InheritScale"}))
                node->GetSceneNode()->setInheritScale(ParseBool(e->Attribute("InheritScale")));
        } else if (kind == "SetNodeAnim") {
            if (!require(e, {"Type", "Length", "Loop", "Linear"}))
                continue;
            int code = NodeAnimCode(e->Attribute("Type"));
            if (code < 0)
                continue;
            float length = ParseReal(e->Attribute("Length"));
            bool loop = ParseBool(e->Attribute("Loop"));
            bool linear = ParseBool(e->Attribute("Linear"));
            if (code == CGAEffectNode::kPosXYZ || code == CGAEffectNode::kScaleXYZ) {
                std::vector<CGAEffectKey4> keys;
                if (ReadKeys4(e->FirstChildElement(), keys, where(e)))
                    node->SetNodeAnimVector(keys, code, length, loop, linear);
            } else {
                std::vector<CGAEffectKey2> keys;
                if (ReadKeys2(e->FirstChildElement(), keys, where(e)))
                    node->SetNodeAnimScalar(keys, code, length, loop, linear);
            }
        } else if (kind == "Cast") {
            if (require(e, {"Type"}))
                node->SetCastMode(ParseInt10(e->Attribute("Type")));
        }
        // EffectText and unknown elements are ignored. The visual part elements
        // (EffectBillboard, EffectEntity, EffectLink, EffectParticle,
        // EffectParticleEX, EffectProjection, EffectRibbon) build parts once the
        // part classes exist; until then they add nothing to the node.
    }
}
