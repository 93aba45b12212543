// The ".eff" script rules: how the element tree of a definition configures a node.
// Every creation walks the kept tree again, so nothing here keeps state between
// walks except the set of problems already reported.

#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>

#include <OgreMatrix3.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneNode.h>
#include <OgreStringConverter.h>
#include <tinyxml.h>

#include "GAEffectManager.h"
#include "GAEffectNode.h"
#include "GAEffectParticleEX.h"
#include "GAEffectParts.h"
#include "GAEffectProjection.h"
#include "GAEffectRibbon.h"
#include "GAEffectRead_Local.h"

namespace {

// Tests case-insensitively whether the text begins with "true", "yes" or "1", so "True", "YES" and
// "1" give true, and so do "10" and "yesterday"; "t", "0", "no" and "false" give false. The text
// must not be null: callers first check the attribute with a require step, or, as with the
// optional Loop, test it for null themselves.
bool ParseBool(const char* text)
{
    // Compares only as many characters as the word has, which makes this a prefix test and not a
    // whole-word match.
    auto begins = [text](const char* word) { return strncasecmp(text, word, std::strlen(word)) == 0; };
    return begins("true") || begins("yes") || begins("1");
}

// Numbers a script may give: finite, and small enough that positions, sizes and
// their squares stay finite in the scene's single-precision maths (OGRE asserts
// on NaN positions and boxes). Others read as 0 and are reported with the element.
constexpr float kMaxScriptNumber = 1.0e6f;

// The texts of unusable numbers met since the last report.
std::vector<std::string> s_BadNumbers;

// Passes a value that is finite and within ±1e6. Any other value is recorded by up to 40
// characters of its source text and read as 0. For example, "1e7" gives 0 and records "1e7". A
// text is not recorded twice in a row, so a vector "nan nan nan" leaves one entry and not three.
float Usable(float value, const char* text)
{
    if (std::isfinite(value) && std::fabs(value) <= kMaxScriptNumber)
        return value;
    std::string shown = std::string(text).substr(0, 40);
    // Only the last entry is compared, because the three channels of one vector or the four of one
    // colour are checked one after another against the same text.
    if (s_BadNumbers.empty() || s_BadNumbers.back() != shown)
        s_BadNumbers.push_back(std::move(shown));
    return 0.0f;
}

// Runs its function when the scope ends, however the scope is left. A template,
// not a std::function: it is made for every element of every effect created.
template <typename Function>
class AtScopeEnd {
public:
    // Keeps the function until the destructor calls it.
    explicit AtScopeEnd(Function run) : m_Run(std::move(run)) {}
    // Runs on every exit from the scope: the end of the block, a continue, a return or an
    // exception.
    ~AtScopeEnd() { m_Run(); }
    // A copy would run the function a second time.
    AtScopeEnd(const AtScopeEnd&) = delete;
    AtScopeEnd& operator=(const AtScopeEnd&) = delete;

private:
    Function m_Run;
};

// An unparsable text takes the default of 0 given here and is not recorded; only a parsed value
// that is too large or not finite is recorded.
float ParseReal(const char* text) { return Usable(Ogre::StringConverter::parseReal(text, 0.0f), text); }

// Each of the three components is checked on its own against the same text.
Ogre::Vector3 ParseVector(const std::string& text)
{
    Ogre::Vector3 v = Ogre::StringConverter::parseVector3(text);
    for (int i = 0; i < 3; ++i)
        v[i] = Usable(v[i], text.c_str());
    return v;
}

// The pieces of a key's Value split at blanks, tabs and line ends.
int SplitNumbers(const char* text, float* out, int wanted)
{
    // Fills out[0..count) and returns count, which is at most wanted; pieces after the wanted
    // count are never read. For example, "0 1.5\t2" with a wanted count of 2 gives {0, 1.5} and
    // returns 2. A piece that does not parse still counts and reads as 0.
    int count = 0;
    const char* p = text;
    std::string piece;
    while (*p && count < wanted) {
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
            ++p;
        const char* start = p;
        while (*p && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r')
            ++p;
        // An empty piece appears only when blanks run to the end of the text; it ends the loop.
        if (p == start)
            break;
        piece.assign(start, p);
        out[count++] = ParseReal(piece.c_str());
    }
    return count;
}

// Message types whose Name is an effect definition; a preload walk loads that effect at once.
bool IsPreloadedMessage(const std::string& type)
{
    return type == "effect" || type == "effect_release" || type == "effect_target" ||
           type == "effect_target_bone" || type == "effect_release_bone";
}

// Track codes of SetNodeAnim; -1 for a type that does nothing.
int NodeAnimCode(const std::string& type)
{
    // Each name's index is its CGAEffectNode::TrackCode, so the order must follow that enum. For
    // example, "POS_XYZ" is 3 (kPosXYZ) and "SCALE_XYZ" is 10 (kScaleXYZ). The match is
    // case-sensitive.
    static const char* const kTypes[] = {"POS_X",   "POS_Y",    "POS_Z",    "POS_XYZ",  "SCALE_X",  "SCALE_Y",
                                         "SCALE_Z", "ROTATE_X", "ROTATE_Y", "ROTATE_Z", "SCALE_XYZ"};
    // 11 is CGAEffectNode::kTrackCount, the size of the table.
    for (int i = 0; i < 11; ++i) {
        if (type == kTypes[i])
            return i;
    }
    return -1;
}

// Material channel codes of SetMaterialAnim; -1 for a type that does nothing.
int MaterialAnimCode(const std::string& type)
{
    // Each name's index is the channel code handed to the material. The loop reads
    // CGAEffectMaterial::kChannelCount entries, so the table must have that many names in the
    // material's order.
    static const char* const kTypes[] = {"EMISSIVE", "EMISSIVE_RGB", "OPACITY", "SCROLL_U",
                                         "SCROLL_V", "SCALE_U",      "SCALE_V", "ROTATE"};
    for (int i = 0; i < CGAEffectMaterial::kChannelCount; ++i) {
        if (type == kTypes[i])
            return i;
    }
    return -1;
}

// These are the kinds CreatePart builds. A kind added here without a branch there makes CreatePart
// return null without a report.
bool IsPartElement(const std::string& kind)
{
    return kind == "EffectBillboard" || kind == "EffectEntity" || kind == "EffectLink" || kind == "EffectParticle" ||
           kind == "EffectParticleEX" || kind == "EffectProjection" || kind == "EffectRibbon";
}

// The attribute must exist; callers check it with a require step first.
Ogre::Vector3 Vec(const TiXmlElement* e, const char* name) { return ParseVector(e->Attribute(name)); }

// Each of the four channels is checked against the whole attribute text. The attribute must exist.
Ogre::ColourValue Colour(const TiXmlElement* e, const char* name)
{
    const char* text = e->Attribute(name);
    Ogre::ColourValue c = Ogre::StringConverter::parseColourValue(text);
    for (float* channel : {&c.r, &c.g, &c.b, &c.a})
        *channel = Usable(*channel, text);
    return c;
}

float Real(const TiXmlElement* e, const char* name) { return ParseReal(e->Attribute(name)); }

// The render queue offset of a part element (optional, 0).
int RenderQueueOffset(const TiXmlElement* e)
{
    // RQ is optional; a missing RQ gives offset 0.
    const char* rq = e->Attribute("RQ");
    return rq ? ParseInt10(rq) : 0;
}

} // namespace

// Every sibling element from first on counts as a key, whatever its tag. Each needs a Value of at
// least 4 numbers (extra numbers are ignored) and a Time. One bad key, or no key at all, leaves
// keys empty and returns false, so the caller never applies a partial list.
bool CGAEffectManager::ReadTimedKeys4(const TiXmlElement* first, std::vector<CGAEffectTimedKey4>& keys,
                                      const std::string& where)
{
    keys.clear();
    for (const TiXmlElement* e = first; e; e = e->NextSiblingElement()) {
        const char* value = e->Attribute("Value");
        const char* time = e->Attribute("Time");
        CGAEffectTimedKey4 key;
        // For example, a Value of "1 0 0" yields 3 numbers and refuses the whole list.
        if (!value || !time || SplitNumbers(value, key.Value, 4) < 4) {
            ReportScriptError(where + ": key " + DescribeScriptElement(e) +
                              " needs a Value of 4 numbers and a Time; keys refused");
            // Clearing here throws away the keys already read, so a refusal always leaves an empty
            // list.
            keys.clear();
            return false;
        }
        key.Time = ParseReal(time);
        keys.push_back(key);
    }
    // Reached with no keys only when first is null, that is, when the element has no child
    // elements.
    if (keys.empty()) {
        ReportScriptError(where + " has no keys; refused");
        return false;
    }
    return true;
}

// Applies a SetTexture or SetMaterialAnim child of a part to that part's material. Every other
// kind passes through untouched. The result is always true: a problem is reported and the element
// skipped, and the part is kept. CreatePart calls this for each child after its SetMaterialName,
// so a material named earlier in script order is the one these commands change.
bool CGAEffectManager::ParseMaterialCommands(CGAEffectMaterial* material, const TiXmlElement* e,
                                             const std::string& where)
{
    const std::string& kind = e->ValueStr();
    if (kind != "SetTexture" && kind != "SetMaterialAnim")
        return true;
    const std::string at = where + " " + DescribeScriptElement(e);
    // Channels and textures write into the part's material: a part without one
    // (a billboard or link never given SetMaterialName) has nothing to change.
    if (!material->GetMaterial()) {
        ReportScriptError(at + ": the part has no material (SetMaterialName first); ignored");
        return true;
    }
    if (kind == "SetTexture") {
        // All three attributes must exist before any is parsed; Pass and Index are read as base-10
        // integers.
        for (const char* name : {"Texture", "Pass", "Index"}) {
            if (!e->Attribute(name)) {
                ReportScriptError(at + " lacks the attribute " + std::string(name) + "; element skipped");
                return true;
            }
        }
        if (!material->SetTexture(e->Attribute("Texture"), ParseInt10(e->Attribute("Pass")),
                                  ParseInt10(e->Attribute("Index"))))
            ReportScriptError(at + ": the material has no such pass or texture unit; ignored");
        return true;
    }
    for (const char* name : {"Type", "Length", "Loop", "Linear"}) {
        if (!e->Attribute(name)) {
            ReportScriptError(at + " lacks the attribute " + std::string(name) + "; element skipped");
            return true;
        }
    }
    // An unknown Type is skipped silently, with no report.
    const int code = MaterialAnimCode(e->Attribute("Type"));
    if (code < 0)
        return true;
    const float length = Real(e, "Length");
    const bool loop = ParseBool(e->Attribute("Loop"));
    const bool linear = ParseBool(e->Attribute("Linear"));
    // The EMISSIVE_RGB channel takes keys of 4 numbers; every other channel takes keys of 2.
    if (code == CGAEffectMaterial::kEmissiveRgb) {
        std::vector<CGAEffectKey4> keys;
        if (ReadKeys4(e->FirstChildElement(), keys, at))
            material->SetAnimVector(keys, code, length, loop, linear);
    } else {
        std::vector<CGAEffectKey2> keys;
        if (ReadKeys2(e->FirstChildElement(), keys, at))
            material->SetAnimScalar(keys, code, length, loop, linear);
    }
    return true;
}

namespace {

// The children of EffectParticleEX, in script order.
void ParseParticleEXChild(CGAEffectManager& manager, CGAEffectParticleEX* part, const TiXmlElement* c,
                          const std::string& partWhere, const std::function<bool(std::initializer_list<const char*>)>& has)
{
    // Handles one child of an EffectParticleEX part. Each kind first checks its attributes through
    // has, which reports the first missing one and returns false; only then are the values read.
    // Unknown kinds are ignored. A PAPI::PError_t thrown by a part call passes out to CreatePart,
    // which reports it and goes on with the next child.
    const std::string& kind = c->ValueStr();
    const std::string where = partWhere + " " + DescribeScriptElement(c);
    if (kind == "SetParticleEmissionRateAnim") {
        std::vector<CGAEffectKey2> keys;
        // Because of the short circuit, a missing attribute is reported before any key is read,
        // and no key problem is reported on top of it.
        if (has({"Length", "Loop", "Linear"}) && manager.ReadKeys2(c->FirstChildElement(), keys, where))
            part->SetParticleEmissionRateAnim(keys, Real(c, "Length"), ParseBool(c->Attribute("Loop")),
                                              ParseBool(c->Attribute("Linear")));
    } else if (kind == "SetMaterialName") {
        // A failed SetMaterialName is reported only after both attributes are found; the part then
        // keeps its earlier material.
        if (has({"MaterialName", "MaterialCopy"}) &&
            !part->SetMaterialName(c->Attribute("MaterialName"), ParseBool(c->Attribute("MaterialCopy"))))
            manager.ReportScriptError(where + ": no material " + c->Attribute("MaterialName"));
    } else if (kind == "SetTexture") {
        if (has({"Texture", "Pass", "Index"}) &&
            !part->SetTexture(c->Attribute("Texture"), ParseInt10(c->Attribute("Pass")),
                              ParseInt10(c->Attribute("Index"))))
            manager.ReportScriptError(where + ": no material with such a pass or texture unit; ignored");
    } else if (kind == "SourcePoint") {
        if (has({"Rate", "PositionA"}))
            part->SourcePoint(Real(c, "Rate"), Vec(c, "PositionA"));
    } else if (kind == "SourceSphere") {
        if (has({"Rate", "PositionA", "In", "Out"}))
            part->SourceSphere(Real(c, "Rate"), Vec(c, "PositionA"), Real(c, "In"), Real(c, "Out"));
    } else if (kind == "SourceCylinder") {
        if (has({"Rate", "PositionA", "PositionB", "In", "Out"}))
            part->SourceCylinder(Real(c, "Rate"), Vec(c, "PositionA"), Vec(c, "PositionB"), Real(c, "In"),
                                 Real(c, "Out"));
    } else if (kind == "SourceLine") {
        if (has({"Rate", "PositionA", "PositionB"}))
            part->SourceLine(Real(c, "Rate"), Vec(c, "PositionA"), Vec(c, "PositionB"));
    } else if (kind == "VelocitySphere") {
        if (has({"PositionA", "In", "Out"}))
            part->VelocitySphere(Vec(c, "PositionA"), Real(c, "In"), Real(c, "Out"));
    } else if (kind == "VelocityCylinder") {
        if (has({"PositionA", "PositionB", "In", "Out"}))
            part->VelocityCylinder(Vec(c, "PositionA"), Vec(c, "PositionB"), Real(c, "In"), Real(c, "Out"));
    } else if (kind == "VelocityLine") {
        if (has({"PositionA", "PositionB"}))
            part->VelocityLine(Vec(c, "PositionA"), Vec(c, "PositionB"));
    } else if (kind == "SetColour") {
        if (has({"Colour"}))
            part->SetColour(Colour(c, "Colour"));
    } else if (kind == "SetSize") {
        if (has({"SizeA", "SizeB"}))
            part->SetSize(Vec(c, "SizeA"), Vec(c, "SizeB"));
    } else if (kind == "RotVelocity") {
        if (has({"RotA", "RotB"}))
            part->RotVelocity(Vec(c, "RotA"), Vec(c, "RotB"));
    } else if (kind == "SetAge") {
        if (has({"Age"}))
            part->SetAge(Real(c, "Age"));
    } else if (kind == "Explosion") {
        if (has({"PositionA", "Radius", "Magnitude", "Sigma"}))
            part->Explosion(Vec(c, "PositionA"), Real(c, "Radius"), Real(c, "Magnitude"), Real(c, "Sigma"));
    } else if (kind == "Gravity") {
        if (has({"Direction"}))
            part->Gravity(Vec(c, "Direction"));
    } else if (kind == "OrbitPoint") {
        if (has({"PositionA", "Magnitude"}))
            part->OrbitPoint(Vec(c, "PositionA"), Real(c, "Magnitude"));
    } else if (kind == "TargetRotVelocity") {
        if (has({"Rot", "Scale"}))
            part->TargetRotVelocity(Vec(c, "Rot"), Real(c, "Scale"));
    } else if (kind == "SetTargetColour") {
        if (has({"Colour", "Scale"}))
            part->SetTargetColour(Colour(c, "Colour"), Real(c, "Scale"));
    } else if (kind == "SetTargetSize") {
        // Unlike the other Target settings, Scale is read here as a vector.
        if (has({"Size", "Scale"}))
            part->SetTargetSize(Vec(c, "Size"), Vec(c, "Scale"));
    } else if (kind == "Vortex") {
        if (has({"Center", "Axis", "TightnessExponent", "Radius", "InSpeed", "UpSpeed", "AroundSpeed"}))
            part->Vortex(Vec(c, "Center"), Vec(c, "Axis"), Real(c, "TightnessExponent"), Real(c, "Radius"),
                         Real(c, "InSpeed"), Real(c, "UpSpeed"), Real(c, "AroundSpeed"));
    } else if (kind == "Shrink") {
        if (has({"Center", "Scale"}))
            part->Shrink(Vec(c, "Center"), Real(c, "Scale"));
    } else if (kind == "Bounce") {
        if (has({"Friction", "Resilience", "Cutoff", "Center", "Direction", "Radius"}))
            part->Bounce(Real(c, "Friction"), Real(c, "Resilience"), Real(c, "Cutoff"), Vec(c, "Center"),
                         Vec(c, "Direction"), Real(c, "Radius"));
    } else if (kind == "SetBillboard") {
        // The Type text is passed on as written.
        if (has({"Type"}))
            part->SetBillboard(c->Attribute("Type"));
    } else if (kind == "ColourAnim" || kind == "SizeAnim") {
        // These two settings need no attributes; their timed keys come from the child elements,
        // each with a Time.
        std::vector<CGAEffectTimedKey4> keys;
        if (manager.ReadTimedKeys4(c->FirstChildElement(), keys, where)) {
            if (kind == "ColourAnim")
                part->ColourAnim(keys);
            else
                part->SizeAnim(keys);
        }
    } else if (kind == "SetMeshDir") {
        if (has({"MeshDir"}))
            part->SetMeshDir(ParseBool(c->Attribute("MeshDir")));
    }
}

} // namespace

// Builds the part for one part element, hands it to the node, then applies the element's children
// in script order. It returns null, leaving the node unchanged, when a required attribute is
// missing or the part cannot be made, and without a report for a kind it does not know. Once the
// part belongs to the node, a child that fails skips only itself.
CGAEffectObject* CGAEffectManager::CreatePart(const TiXmlElement* e, CGAEffectNode* node, const std::string& where)
{
    // Reports the first missing name and returns false. The message adds the child's description
    // only when the checked element is a child, and not the part element itself.
    auto require = [this, &where, e](const TiXmlElement* x, std::initializer_list<const char*> names) {
        for (const char* name : names) {
            if (!x->Attribute(name)) {
                ReportScriptError(where + (x == e ? "" : " " + DescribeScriptElement(x)) + " lacks the attribute " +
                                  name + "; element skipped");
                return false;
            }
        }
        return true;
    };
    const std::string& kind = e->ValueStr();
    // RQ is read once here, for every kind of part.
    const int rq = RenderQueueOffset(e);

    if (kind == "EffectParticleEX") {
        if (!require(e, {"Type", "Amount", "WorldAxis", "Mesh"}))
            return nullptr;
        // Until creation succeeds the unique_ptr owns the part, so a failed Create frees it on
        // return.
        std::unique_ptr<CGAEffectParticleEX> part(new CGAEffectParticleEX);
        const std::string type = e->Attribute("Type");
        const int amount = ParseInt10(e->Attribute("Amount"));
        const bool worldAxis = ParseBool(e->Attribute("WorldAxis"));
        bool made;
        // "Mesh" makes entities; "Mesh2" or "Effect" make mesh copies; any other Type makes
        // billboards. The Mesh attribute is required in every case, even where it is not used.
        if (type == "Mesh")
            made = part->CreateMeshEntities(amount, e->Attribute("Mesh"), worldAxis, rq);
        else if (type == "Mesh2" || type == "Effect")
            made = part->CreateMeshCopies(amount, e->Attribute("Mesh"), worldAxis, rq);
        else
            made = part->CreateBillboards(amount, worldAxis, rq);
        if (!made) {
            ReportScriptError(where + ": the particle part could not be made; element skipped");
            return nullptr;
        }
        // From here the node owns the part, and its clean-up deletes it.
        CGAEffectParticleEX* raw = part.release();
        node->AddEffectObject(raw);
        for (const TiXmlElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement()) {
            const std::string at = where + " " + DescribeScriptElement(c);
            // The try is per child: an error from one child skips only that child, and the later
            // children are still applied.
            try {
                ParseParticleEXChild(*this, raw, c, where,
                                     [&](std::initializer_list<const char*> names) { return require(c, names); });
            } catch (const PAPI::PError_t& error) {
                ReportScriptError(at + ": " + error.message + "; element skipped");
            }
            // Reports the numbers rejected by this child, if there are any, against that child.
            ReportBadNumbers(at);
        }
        // Runs once, after all the children, including any that threw.
        raw->EndActions();
        return raw;
    }

    // The parts with one OGRE object each.
    std::unique_ptr<CGAEffectObject> owner;
    // The same object as the part, seen as its material, for ParseMaterialCommands.
    CGAEffectMaterial* material = nullptr;
    // The handler for children particular to the kind; it stays empty for EffectLink and
    // EffectRibbon.
    std::function<bool(const TiXmlElement*)> specific;
    std::function<bool(const std::string&, bool)> setMaterialName;
    if (kind == "EffectBillboard") {
        auto* part = new CGAEffectBillboard;
        owner.reset(part);
        material = part;
        // The AddBillboard children are counted before Create, so Create knows how many billboards
        // will be added; children of other kinds are not counted.
        size_t billboards = 0;
        for (const TiXmlElement* c = e->FirstChildElement("AddBillboard"); c; c = c->NextSiblingElement("AddBillboard"))
            ++billboards;
        part->Create(rq, billboards);
        setMaterialName = [part](const std::string& n, bool c) { return part->SetMaterialName(n, c); };
        // Captures locals by reference; this is valid because the function object lives only until
        // this call returns.
        specific = [&, part](const TiXmlElement* c) {
            if (c->ValueStr() == "AddBillboard" && require(c, {"TextIndex", "Ared", "Position", "Colour"})) {
                // Only the x and y of the three numbers read are used.
                const Ogre::Vector3 ared = Vec(c, "Ared");
                part->AddBillboard(Ogre::Vector2(ared.x, ared.y), Vec(c, "Position"), Colour(c, "Colour"),
                                   ParseInt10(c->Attribute("TextIndex")));
            }
            return true;
        };
    } else if (kind == "EffectEntity") {
        if (!require(e, {"FileName"}))
            return nullptr;
        auto* part = new CGAEffectEntity;
        owner.reset(part);
        material = part;
        if (!part->Create(e->Attribute("FileName"), rq)) {
            ReportScriptError(where + ": the mesh " + e->Attribute("FileName") + " could not be loaded; element skipped");
            return nullptr;
        }
        setMaterialName = [part](const std::string& n, bool c) { return part->SetMaterialName(n, c); };
        specific = [&, part](const TiXmlElement* c) {
            if (c->ValueStr() == "SetEntityAnimation" && require(c, {"AnimationName"})) {
                // Loop is optional here: when it is missing the animation does not loop.
                const char* loop = c->Attribute("Loop");
                if (!part->SetEntityAnimation(c->Attribute("AnimationName"), loop && ParseBool(loop)))
                    ReportScriptError(where + " " + DescribeScriptElement(c) + ": the mesh has no animation " +
                                      c->Attribute("AnimationName"));
            }
            return true;
        };
    } else if (kind == "EffectLink") {
        if (!require(e, {"Repeat", "VScale"}))
            return nullptr;
        auto* part = new CGAEffectLink;
        owner.reset(part);
        material = part;
        // The link's name comes from MakeEffectName.
        if (!part->Create(MakeEffectName(), ParseBool(e->Attribute("Repeat")), Real(e, "VScale"), rq)) {
            ReportScriptError(where + ": link.mesh could not be loaded; element skipped");
            return nullptr;
        }
        setMaterialName = [part](const std::string& n, bool c) { return part->SetMaterialName(n, c); };
    } else if (kind == "EffectParticle") {
        if (!require(e, {"FileName"}))
            return nullptr;
        auto* part = new CGAEffectParticle;
        owner.reset(part);
        material = part;
        if (!part->Create(e->Attribute("FileName"), rq)) {
            ReportScriptError(where + ": no particle template " + e->Attribute("FileName") + "; element skipped");
            return nullptr;
        }
        setMaterialName = [part](const std::string& n, bool c) { return part->SetMaterialName(n, c); };
        specific = [&, part](const TiXmlElement* c) {
            std::vector<CGAEffectKey2> keys;
            if (c->ValueStr() == "SetParticleEmissionRateAnim" && require(c, {"Length", "Loop", "Linear"}) &&
                ReadKeys2(c->FirstChildElement(), keys, where + " " + DescribeScriptElement(c)))
                part->SetParticleEmissionRateAnim(keys, Real(c, "Length"), ParseBool(c->Attribute("Loop")),
                                                  ParseBool(c->Attribute("Linear")));
            return true;
        };
    } else if (kind == "EffectProjection") {
        if (!require(e, {"MaterialName", "Density"}))
            return nullptr;
        auto* part = new CGAEffectProjection;
        owner.reset(part);
        material = part;
        // A failed Create is reported as needing an existing material and a Density between 1 and
        // kMaxDensity.
        const int density = ParseRealTruncated(e->Attribute("Density"));
        if (!part->Create(e->Attribute("MaterialName"), density, rq)) {
            ReportScriptError(where + " needs an existing material and a Density of 1.." +
                              std::to_string(CGAEffectProjection::kMaxDensity) + "; element skipped");
            return nullptr;
        }
        setMaterialName = [part](const std::string& n, bool c) { return part->SetMaterialName(n, c); };
        specific = [&, part](const TiXmlElement* c) {
            if (c->ValueStr() == "SetProjectionAnim") {
                std::vector<CGAEffectKey3> keys;
                if (require(c, {"Length", "Loop", "Linear"}) &&
                    ReadKeys3(c->FirstChildElement(), keys, where + " " + DescribeScriptElement(c)))
                    part->SetProjectionAnim(keys, Real(c, "Length"), ParseBool(c->Attribute("Loop")),
                                            ParseBool(c->Attribute("Linear")));
            } else if (c->ValueStr() == "SetDriveUp" && require(c, {"DriveUp"})) {
                part->SetDriveUp(Real(c, "DriveUp"));
            }
            return true;
        };
    } else if (kind == "EffectRibbon") {
        if (!require(e, {"MaterialName", "Sub", "Sub_Time", "Density", "Colour", "Position_1", "Position_2"}))
            return nullptr;
        auto* part = new CGAEffectRibbon;
        owner.reset(part);
        material = part;
        const int sub = ParseRealTruncated(e->Attribute("Sub"));
        // A Sub above kMaxSub is only reported here; Create receives the value as read.
        if (sub > CGAEffectRibbon::kMaxSub)
            ReportScriptError(where + ": Sub is cut to " + std::to_string(CGAEffectRibbon::kMaxSub));
        const std::string materialName = e->Attribute("MaterialName");
        part->Create(sub, ParseRealTruncated(e->Attribute("Sub_Time")), ParseRealTruncated(e->Attribute("Density")),
                     Vec(e, "Position_1"), Vec(e, "Position_2"), Colour(e, "Colour"), materialName, rq);
        // An empty MaterialName is accepted without a report. A named material that did not load
        // is reported, and the part is kept.
        if (!materialName.empty() && !part->GetMaterial())
            ReportScriptError(where + ": no material " + materialName + "; the band draws its colours");
        setMaterialName = [part](const std::string& n, bool c) { return part->SetMaterialName(n, c); };
    } else {
        // Only the kinds IsPartElement accepts reach this function, so a branch is needed for each
        // of them.
        return nullptr;
    }

    // The node takes the part before its children are read; a bad child never takes the part away
    // again.
    CGAEffectObject* part = owner.release();
    node->AddEffectObject(part);
    // Every child passes through the kind's handler, then the SetMaterialName check, then the
    // material commands; each step acts only on the kinds it knows.
    for (const TiXmlElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement()) {
        if (specific)
            specific(c);
        if (c->ValueStr() == "SetMaterialName" && require(c, {"MaterialName", "MaterialCopy"}) &&
            !setMaterialName(c->Attribute("MaterialName"), ParseBool(c->Attribute("MaterialCopy"))))
            ReportScriptError(where + " " + DescribeScriptElement(c) + ": no material " +
                              c->Attribute("MaterialName") + "; the part keeps its material");
        ParseMaterialCommands(material, c, where);
        // The test comes first so that the child's description is built only when there is
        // something to report.
        if (!s_BadNumbers.empty())
            ReportBadNumbers(where + " " + DescribeScriptElement(c));
    }
    return part;
}

namespace {

// The common rule of the key lists: each key a `Value` of N numbers, turned
// into a key by `toKey`; one bad key or no key at all refuses the whole list.
template <int N, typename Key, typename ToKey, typename Report>
bool ReadKeyList(const TiXmlElement* first, std::vector<Key>& keys, const std::string& where, ToKey toKey,
                 Report report)
{
    // Every sibling from first on is a key, whatever its tag. Each needs a Value of at least N
    // numbers, and toKey turns the first N into one key. For example, with N = 2, "0.5 1" gives
    // one key, but "0.5" leaves the list empty and returns false.
    keys.clear();
    for (const TiXmlElement* e = first; e; e = e->NextSiblingElement()) {
        const char* value = e->Attribute("Value");
        float n[N];
        if (!value || SplitNumbers(value, n, N) < N) {
            report(where + ": key " + DescribeScriptElement(e) + " needs a Value of " + std::to_string(N) +
                   " numbers; keys refused");
            keys.clear();
            return false;
        }
        keys.push_back(toKey(n));
    }
    if (keys.empty()) {
        report(where + " has no keys; refused");
        return false;
    }
    return true;
}

} // namespace

// Keys of two numbers, in the order given in Value.
bool CGAEffectManager::ReadKeys2(const TiXmlElement* first, std::vector<CGAEffectKey2>& keys, const std::string& where)
{
    return ReadKeyList<2>(
        first, keys, where, [](const float* n) { return CGAEffectKey2{n[0], n[1]}; },
        [this](const std::string& text) { ReportScriptError(text); });
}

// Keys of three numbers, in the order given in Value.
bool CGAEffectManager::ReadKeys3(const TiXmlElement* first, std::vector<CGAEffectKey3>& keys, const std::string& where)
{
    return ReadKeyList<3>(
        first, keys, where, [](const float* n) { return CGAEffectKey3{n[0], n[1], n[2]}; },
        [this](const std::string& text) { ReportScriptError(text); });
}

// Keys of four numbers, in the order given in Value.
bool CGAEffectManager::ReadKeys4(const TiXmlElement* first, std::vector<CGAEffectKey4>& keys, const std::string& where)
{
    return ReadKeyList<4>(
        first, keys, where, [](const float* n) { return CGAEffectKey4{n[0], n[1], n[2], n[3]}; },
        [this](const std::string& text) { ReportScriptError(text); });
}

// Returns the timeline already read for this Message element, or null. The key is the element's
// address, so an entry is only meaningful while its document is kept.
std::shared_ptr<const CGAMessage::Timeline> CGAEffectManager::SharedMessages(const TiXmlElement* element) const
{
    auto found = m_SharedMessages.find(element);
    return found == m_SharedMessages.end() ? nullptr : found->second;
}

// Applies the sibling elements from first on to node, in script order. An EffectNode makes a child
// node and calls this reader again on that element's children with the same params. With preload
// set, the effects named by messages and auto-discharges are loaded: Message elements are read
// afresh, and AutoDischargeEffect loads its effect instead of setting the auto-discharge. An
// element with a missing attribute is reported and skipped, and the elements after it are still
// applied.
void CGAEffectManager::ParseEffectElements(const TiXmlElement* first, CGAEffectNode* node, CGAEffectParams params,
                                           bool preload)
{
    // Problems name the definition and its file (the document carries the file's name).
    // Built only for a report: every effect created runs through this reader.
    const TiXmlDocument* doc = first ? first->GetDocument() : nullptr;
    auto where = [&params, doc](const TiXmlElement* e) {
        const std::string file = doc && !doc->ValueStr().empty() ? " in " + doc->ValueStr() : "";
        return "effect " + params.Name + file + " " + DescribeScriptElement(e);
    };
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
        // The element's description is built only when there is something to report.
        const AtScopeEnd report([&] {
            if (!s_BadNumbers.empty())
                ReportBadNumbers(where(e));
        });
        const std::string& kind = e->ValueStr();
        if (kind == "EffectNode") {
            // An EffectNode with no child elements makes no node at all.
            const TiXmlElement* child = e->FirstChildElement();
            if (!child)
                continue;
            const char* name = e->Attribute("Name");
            const char* enable = e->Attribute("Enable");
            // A Name or Enable of exactly "false" (case-sensitive) disables the whole subtree.
            if ((name && std::strcmp(name, "false") == 0) || (enable && std::strcmp(enable, "false") == 0))
                continue;
            // Each level is one more call of this reader and one more node to update:
            // a hostile file must not run the stack out.
            if (m_ParseDepth >= kMaxNodeDepth) {
                ReportScriptError(where(e) + ": EffectNode nested deeper than " + std::to_string(kMaxNodeDepth) +
                                  "; skipped");
                continue;
            }
            // SetName creates the scene node, and it must come before AddChild, which hangs that
            // scene node. Later settings such as SetInheritAngle use the scene node too.
            auto* childNode = new CGAEffectNode;
            childNode->SetName(MakeEffectName());
            node->AddChild(childNode);
            // The depth rises only around the recursive call, so sibling EffectNodes each start
            // from the same depth.
            ++m_ParseDepth;
            ParseEffectElements(child, childNode, params, preload);
            --m_ParseDepth;
        } else if (kind == "Message") {
            // Read once per element of a loaded script: a preload reads it again for
            // the effects its messages name.
            if (!preload) {
                if (std::shared_ptr<const CGAMessage::Timeline> shared = SharedMessages(e)) {
                    node->ShareTimeline(shared);
                    continue;
                }
            }
            // A scratch message object that only gathers the timeline; its timeline is moved out
            // below.
            CGAMessage read;
            for (const TiXmlElement* moment = e->FirstChildElement(); moment; moment = moment->NextSiblingElement()) {
                // A moment without a Time is skipped, together with all its messages.
                if (!require(moment, {"Time"}))
                    continue;
                float time = ParseReal(moment->Attribute("Time"));
                for (const TiXmlElement* m = moment->FirstChildElement(); m; m = m->NextSiblingElement()) {
                    if (!require(m, {"Type", "Name"}))
                        continue;
                    std::string type = m->Attribute("Type");
                    std::string name = m->Attribute("Name");
                    // The preload uses the Name as written, before a lua Name is replaced by its
                    // resource text.
                    if (preload && IsPreloadedMessage(type))
                        PreloadEffect(name);
                    if (type == "lua") {
                        // A missing resource keeps the name as written.
                        Ogre::DataStreamPtr stream;
                        // openResource throws when the resource cannot be found; the empty catch
                        // leaves stream null, and that case is reported below.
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
                    read.AddMessage(time, type, name);
                }
            }
            // A shared timeline is immutable, so every node made from this element can point to
            // the same one.
            auto timeline = std::make_shared<const CGAMessage::Timeline>(std::move(read.GetTimeline()));
            const TiXmlDocument* document = e->GetDocument();
            // Only elements of documents kept in m_Documents are cached; the timelines of any
            // other document are read afresh on every walk.
            for (const std::unique_ptr<TiXmlDocument>& loaded : m_Documents) {
                if (loaded.get() == document) {
                    m_SharedMessages[e] = timeline;
                    break;
                }
            }
            node->ShareTimeline(timeline);
        } else if (kind == "SetAccordTerrain") {
            // Only a true value sets the flag; a false value leaves it as it was.
            if (require(e, {"AccordTerrain"}) && ParseBool(e->Attribute("AccordTerrain")))
                node->SetAccordTerrain(true);
        } else if (kind == "SetAngle") {
            if (!require(e, {"Angle"}))
                continue;
            std::string angle = e->Attribute("Angle");
            Ogre::Quaternion orientation;
            // The literal "angle" takes the orientation from the creation's "angle" parameter.
            if (angle == "angle") {
                orientation = Ogre::StringConverter::parseQuaternion(params.GetValue("angle"));
                // Only a turn: a zero or broken quaternion stands for none.
                const float norm = orientation.Norm();
                // Norm is the squared length of the quaternion. A "0 0 0 0", or a result that is
                // not finite, gives identity; "2 0 0 0" normalises to "1 0 0 0".
                if (!std::isfinite(norm) || norm < 1e-6f)
                    orientation = Ogre::Quaternion::IDENTITY;
                else
                    orientation.normalise();
            } else {
                // Any other text is Euler angles in degrees, in XYZ order; for example, "0 90 0"
                // turns the node 90° about Y.
                Ogre::Vector3 v = ParseVector(angle);
                Ogre::Matrix3 m;
                m.FromEulerAnglesXYZ(Ogre::Degree(v.x), Ogre::Degree(v.y), Ogre::Degree(v.z));
                orientation.FromRotationMatrix(m);
            }
            node->SetOrientation(orientation);
        } else if (kind == "SetPosition") {
            if (!require(e, {"Position"}))
                continue;
            std::string position = e->Attribute("Position");
            // Any text that starts with "position", such as "position" or "position2", is looked
            // up in params under its full text.
            if (position.compare(0, 8, "position") == 0)
                position = params.GetValue(position);
            node->SetPosition(ParseVector(position));
        } else if (kind == "SetScale") {
            if (!require(e, {"Scale"}))
                continue;
            std::string scale = e->Attribute("Scale");
            // Only the exact text "scale" reads from params.
            if (scale == "scale")
                scale = params.GetValue("scale");
            node->SetScale(ParseVector(scale));
        } else if (kind == "AutoDischargeEffect") {
            if (!require(e, {"Time", "Name"}))
                continue;
            // The interval is read even when preloading, so a bad number is still reported.
            float interval = ParseReal(e->Attribute("Time"));
            if (preload)
                PreloadEffect(e->Attribute("Name"));
            else
                node->SetAutoDischarge(e->Attribute("Name"), std::string(), interval);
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
            // An unknown Type is skipped silently.
            int code = NodeAnimCode(e->Attribute("Type"));
            if (code < 0)
                continue;
            float length = ParseReal(e->Attribute("Length"));
            bool loop = ParseBool(e->Attribute("Loop"));
            bool linear = ParseBool(e->Attribute("Linear"));
            // POS_XYZ and SCALE_XYZ take keys of 4 numbers; the scalar tracks take keys of 2.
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
        } else if (IsPartElement(kind)) {
            // The result is not needed: the part already belongs to the node, and failures have
            // been reported.
            CreatePart(e, node, where(e));
        }
        // EffectText and unknown elements are ignored.
    }
}

// Gathers all the recorded texts into one report, quoted and comma-separated (for example "1e7",
// "nan"), and clears the list so that the next element starts afresh. It does nothing when the
// list is empty.
void CGAEffectManager::ReportBadNumbers(const std::string& where)
{
    if (s_BadNumbers.empty())
        return;
    std::string texts;
    for (const std::string& text : s_BadNumbers)
        texts += (texts.empty() ? "\"" : ", \"") + text + "\"";
    s_BadNumbers.clear();
    ReportScriptError(where + ": numbers that are not finite or larger than 1e6 read as 0: " + texts);
}
