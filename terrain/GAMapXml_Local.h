#pragma once
// Reading and finding the elements of a map document: attributes that are
// absent read as empty text, so a sparse map file gives plain defaults.
// Private to the terrain library (map loading, scene objects, map saving).

#include <cmath>
#include <cstring>
#include <strings.h>

#include <OgreColourValue.h>
#include <OgreQuaternion.h>
#include <OgreStringConverter.h>
#include <OgreVector.h>
#include <tinyxml.h>

#include "GADataFile.h"

// The attribute's text; "" when it or the element is absent.
inline const char* Attr(const TiXmlElement* element, const char* name)
{
    const char* value = element ? element->Attribute(name) : nullptr;
    return value ? value : "";
}

inline long AttrInt(const TiXmlElement* element, const char* name) { return ParseInt10(Attr(element, name)); }

inline float AttrReal(const TiXmlElement* element, const char* name)
{
    return Ogre::StringConverter::parseReal(Attr(element, name));
}

inline Ogre::Vector3 AttrVector3(const TiXmlElement* element, const char* name,
                                 const Ogre::Vector3& fallback = Ogre::Vector3::ZERO)
{
    return Ogre::StringConverter::parseVector3(Attr(element, name), fallback);
}

inline Ogre::Quaternion AttrQuaternion(const TiXmlElement* element, const char* name)
{
    return Ogre::StringConverter::parseQuaternion(Attr(element, name), Ogre::Quaternion::IDENTITY);
}

inline Ogre::ColourValue AttrColour(const TiXmlElement* element, const char* name)
{
    return Ogre::StringConverter::parseColourValue(Attr(element, name));
}

// Far beyond any map (the grids end at 512 units) and still exact enough in floats.
constexpr float kMaxWorldCoordinate = 1e7f;
// Object scales past this make bounds that overflow floats.
constexpr float kMaxObjectScale = 1000.0f;

// Numbers read from a map reach OGRE, whose nodes and bounds assert on values
// that are not finite; these say whether a value is usable, so the reader can
// refuse it and name the file instead.
inline bool IsUsable(float v, float limit) { return std::isfinite(v) && std::fabs(v) <= limit; }
inline bool IsUsable(const Ogre::Vector3& v, float limit)
{
    return IsUsable(v.x, limit) && IsUsable(v.y, limit) && IsUsable(v.z, limit);
}
inline bool IsUsable(const Ogre::ColourValue& c)
{
    return std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b) && std::isfinite(c.a);
}
// A rotation: of a length that OGRE can normalise in floats (not the zero quaternion).
inline bool IsUsable(const Ogre::Quaternion& q)
{
    if (!IsUsable(q.w, 1e6f) || !IsUsable(q.x, 1e6f) || !IsUsable(q.y, 1e6f) || !IsUsable(q.z, 1e6f))
        return false;
    const double norm = static_cast<double>(q.w) * q.w + static_cast<double>(q.x) * q.x +
                        static_cast<double>(q.y) * q.y + static_cast<double>(q.z) * q.z;
    return norm > 1e-12;
}

// "true", "yes" (any case, as a prefix) or a leading '1'.
inline bool AttrBool(const TiXmlElement* element, const char* name)
{
    const char* v = Attr(element, name);
    return strncasecmp(v, "true", 4) == 0 || strncasecmp(v, "yes", 3) == 0 || v[0] == '1';
}

// The first element of that name below node, depth first; null when none.
inline TiXmlElement* FindFirstElement(TiXmlNode* node, const char* name)
{
    for (TiXmlElement* e = node->FirstChildElement(); e; e = e->NextSiblingElement()) {
        if (std::strcmp(e->Value(), name) == 0)
            return e;
        if (TiXmlElement* inner = FindFirstElement(e, name))
            return inner;
    }
    return nullptr;
}

inline const TiXmlElement* FindFirstElement(const TiXmlNode* node, const char* name)
{
    return FindFirstElement(const_cast<TiXmlNode*>(node), name);
}
