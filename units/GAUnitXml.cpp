/*
 * Helpers for reading unit XML: they locate an element for messages, check and fetch attributes,
 * load resource files with logged reasons, and read reals and vectors that must be finite and
 * within a limit.
 */
#include "GAUnitXml_Local.h"

#include <cmath>

#include <OgreStringConverter.h>
#include <tinyxml.h>

std::string DescribeElement(const TiXmlElement* element)
{
    const TiXmlDocument* doc = element->GetDocument();
    std::string where = doc && doc->Value() && *doc->Value() ? doc->Value() : "(unnamed)";
    where += " line " + std::to_string(element->Row()) + ": <" + element->ValueStr() + ">";
    return where;
}

bool HasAttributes(const TiXmlElement* element, std::initializer_list<const char*> names)
{
    // Stops at the first missing name, so a skipped element gets one log line.
    for (const char* name : names) {
        if (!element->Attribute(name)) {
            LogDataError(DescribeElement(element) + " lacks the attribute \"" + name + "\"; element skipped");
            return false;
        }
    }
    return true;
}

std::string AttributeText(const TiXmlElement* element, const char* name)
{
    const char* value = element->Attribute(name);
    return value ? std::string(value) : std::string();
}

bool LoadXmlResource(TiXmlDocument& doc, const std::string& file, const std::string& group, bool required)
{
    std::string why;
    switch (ReadXmlResource(doc, file, group, &why)) {
    case DataFileStatus::kRead:
        return true;
    case DataFileStatus::kUnreadable:
        LogDataError(file + ": " + why);
        return false;
    case DataFileStatus::kNotFound:
        if (required)
            LogDataError(file + " was not found in resource group " + group);
        return false;
    case DataFileStatus::kNotXml:
        // The parse error's row and description come from the document.
        LogDataError(file + " line " + std::to_string(doc.ErrorRow()) + ": " + doc.ErrorDesc());
        return false;
    }
    // Reached only for a status outside the four cases.
    return false;
}

namespace {
// NaN and infinities fail, and the limit itself passes: with a limit of 10000, 10000 is kept and
// 10000.5 is not.
bool IsSane(float value, float limit) { return std::isfinite(value) && std::fabs(value) <= limit; }

void ReportInsane(const TiXmlElement* element, const char* name, float limit)
{
    LogDataError(DescribeElement(element) + " has the " + name + " \"" + AttributeText(element, name) +
                 "\", which is not a number within +-" + Ogre::StringConverter::toString(limit) +
                 "; the value is not used");
}
} // namespace

bool ReadSaneReal(const TiXmlElement* element, const char* name, float limit, float& out)
{
    // The text is parsed before the check, so whatever parseReal gives for absent text is checked
    // the same way.
    float value = Ogre::StringConverter::parseReal(AttributeText(element, name));
    if (!IsSane(value, limit)) {
        ReportInsane(element, name, limit);
        return false;
    }
    out = value;
    return true;
}

bool ReadSaneVector3(const TiXmlElement* element, const char* name, float limit, Ogre::Vector3& out)
{
    Ogre::Vector3 value = Ogre::StringConverter::parseVector3(AttributeText(element, name));
    // One bad component rejects the whole vector.
    if (!IsSane(value.x, limit) || !IsSane(value.y, limit) || !IsSane(value.z, limit)) {
        ReportInsane(element, name, limit);
        return false;
    }
    out = value;
    return true;
}
