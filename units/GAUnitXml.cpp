#include "GAUnitXml_Local.h"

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
        LogDataError(file + " line " + std::to_string(doc.ErrorRow()) + ": " + doc.ErrorDesc());
        return false;
    }
    return false;
}
