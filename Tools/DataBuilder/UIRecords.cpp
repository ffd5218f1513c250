// UI records of scene sources: rect transforms, canvases, canvas groups and
// canvas renderers, and the serialized fields of script components. A script
// component's `name=value` pairs are matched against the fields its script
// class serializes (the tree the serializer builds for it), turned into the
// JSON form of those fields and read into the script instance by the
// serializer's own JSON reader, so any class the script runtime knows is
// covered without a writer of its own.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

#include "Data/Peers/Scripts/PeerBench.h"
#include "Game/GameModule.h"
#include "Game/Presentation/PresentationModule.h"
#include "Modules/JSONSerialize/Public/JSONScriptObject.h"
#include "Network/Rooms/PointerEventForwarder.h"
#include "Modules/UI/Canvas.h"
#include "Modules/UI/CanvasGroup.h"
#include "Modules/UI/CanvasRenderer.h"
#include "Packages/UI/Core/CanvasScriptAPI.h"
#include "Packages/UI/UIModule.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/TypeManager.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Player/ResourceManager.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Transform/RectTransform.h"
#include "ScriptAPI/AudioModule/Audio.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
#include "ScriptAPI/TextCoreModule/FaceInfo.h"
#include "ScriptAPI/TextRenderingModule/TextRendering.h"
#include "ScriptAPI/VideoModule/VideoPlayer.h"
#include "Tools/DataBuilder/DataBuilder.h"

namespace
{
namespace SE = SedgeEngine;

// Turns the text of UI and script records into values on live objects. The native UI components
// are filled by one loader each, which checks the allowed keys, parses and fails with the record's
// line. For scripts, LoadScriptFields builds a type tree of the instance, finds the node for each
// key, has ScriptFieldJSON write the value, joins the results with MembersJSON and reads them into
// the instance. FindReferenced turns names into instance ids, and OrderScriptComponents later
// arranges scripts by their references. StartScriptFields sets up the runtime and manager this
// relies on, and StopScriptFields takes the builder's own manager down.
bool ReadVector2(const TextRecord& c, const char* key, Vector2f& out, bool& given)
{
    // given tells an absent key from a bad one: an absent key returns true with given false, bad
    // text returns false, and in both cases out keeps its value.
    given = false;
    const std::string* text = c.Find(key);
    if (text == nullptr)
        return true;
    float v[2];
    if (!ParseFloatList(*text, v, 2))
        return false;
    out = Vector2f(v[0], v[1]);
    given = true;
    return true;
}

// Script assemblies the engine itself brings, registered into the builder's
// runtime when a project names one.
struct EngineScriptAssembly
{
    const char* file;
    void (*registerImage)();
};

// One table entry brings three images: the core and text rendering modules are registered along
// with the UI assembly.
void RegisterUIImages()
{
    SE::RegisterCoreModule(sr::GetOrCreateImage(SE::kCoreModuleAssembly));
    SE::RegisterTextRenderingModule(sr::GetOrCreateImage(SE::kTextRenderingModuleAssembly));
    SE::UI::RegisterUIModule(sr::GetOrCreateImage(SE::UI::kUIAssembly));
}

// The game's script classes and its presentation's, for the match scenes' fields.
void RegisterGameImages()
{
    // The game's scripts hold audio sources.
    SE::RegisterAudioModule(sr::GetOrCreateImage(SE::kAudioModuleAssembly));
    // Game and presentation classes share this one image, so a scene names the same assembly for
    // both.
    sr::Image* game = sr::GetOrCreateImage(Game::kGameAssembly);
    Game::RegisterGame(game);
    Presentation::RegisterPresentation(game);
}

// The rooms layer's pointer forwarder, on the play scene's camera.
void RegisterRoomsImage()
{
    Rooms::RegisterRooms(sr::GetOrCreateImage(Rooms::kRoomsAssembly));
}

// The side-by-side benchmarks' runners (Data/Peers).
void RegisterPeerBenchImage()
{
    PeerBench::RegisterPeerBenchScripts(sr::GetOrCreateImage(PeerBench::kAssembly));
}

// StartScriptFields registers each entry and hands its name to the manager, and
// FindEngineScriptClass accepts only assemblies listed here, so a new assembly needs an entry.
const EngineScriptAssembly kEngineScriptAssemblies[] = {
    {SE::UI::kUIAssembly, &RegisterUIImages}, {Game::kGameAssembly, &RegisterGameImages}, {Rooms::kRoomsAssembly, &RegisterRoomsImage},
    {PeerBench::kAssembly, &RegisterPeerBenchImage}};

// Matches the tree's type names exactly. bool is left out because it has its own text form;
// CollectLeaves and ScriptFieldJSON test for it separately.
bool IsNumberType(const char* type)
{
    static const char* const kNumbers[] = {"float", "double", "int", "unsigned int", "SInt8", "UInt8", "char", "short",
        "unsigned short", "SInt16", "UInt16", "SInt32", "UInt32", "SInt64", "UInt64", "long long", "unsigned long long",
        "FileSize"};
    for (const char* n : kNumbers)
        if (std::strcmp(type, n) == 0)
            return true;
    return false;
}

bool IsFloatType(const char* type)
{
    return std::strcmp(type, "float") == 0 || std::strcmp(type, "double") == 0;
}

// Finds the array node of a list, whether the cursor is on the array itself or on a field that
// wraps it as its first child. The empty cursor returned otherwise tests as false, which callers
// use as the "not a list" answer.
TypeTreeCursor ArrayNodeOf(const TypeTreeCursor& field)
{
    if (field.GetNode().IsArray())
        return field;
    TypeTreeCursor first = field.FirstChild();
    // A string can have the same shape as a list, so it is told apart by its type name.
    if (first && first.GetNode().IsArray() && std::strcmp(field.GetTypeName(), "string") != 0)
        return first;
    return TypeTreeCursor();
}

// The number and bool leaves below a nested value, in order; false when it
// holds anything else (a string, a reference, a list).
bool CollectLeaves(const TypeTreeCursor& node, std::vector<TypeTreeCursor>& leaves)
{
    for (TypeTreeCursor child = node.FirstChild(); child; child = child.NextSibling())
    {
        const char* type = child.GetTypeName();
        // A childless number or bool is a leaf; a child with children of its own is entered at
        // once. Leaves therefore come depth first, the same order in which NestedFieldJSON
        // consumes the parts. On false, leaves may already hold some entries.
        if (child.ChildCount() == 0 && (IsNumberType(type) || std::strcmp(type, "bool") == 0))
            leaves.push_back(child);
        else if (child.ChildCount() == 0 || std::strncmp(type, "PPtr<", 5) == 0 || std::strcmp(type, "string") == 0 ||
                 ArrayNodeOf(child) || !CollectLeaves(child, leaves))
            return false;
    }
    // A value with no leaves at all cannot be written as text, so it counts as a failure too.
    return !leaves.empty();
}

std::string JSONString(const std::string& text)
{
    std::string out = "\"";
    for (char ch : text)
    {
        if (ch == '"' || ch == '\\')
            out += '\\';
        // The cast matters where char is signed: bytes of 0x80 and up would be negative there and
        // be taken for control characters.
        if (static_cast<unsigned char>(ch) < 0x20)
        {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\u%04x", unsigned(static_cast<unsigned char>(ch)));
            out += escaped;
            continue;
        }
        out += ch;
    }
    return out + "\"";
}

// Splits at semicolons and keeps empty items: "a;;b" gives three items and "a;" gives two. Only a
// wholly empty text gives an empty list.
std::vector<std::string> SplitList(const std::string& text)
{
    std::vector<std::string> items;
    if (text.empty())
        return items;
    size_t start = 0;
    for (;;)
    {
        const size_t end = text.find(';', start);
        items.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return items;
        start = end + 1;
    }
}

// The class a reference field points at, from the tree's "PPtr<Name>" or "PPtr<$Name>".
std::string ReferencedClassName(const char* type)
{
    // Skips the five characters of "PPtr<", so callers must have checked for that prefix first.
    std::string name(type + 5);
    if (!name.empty() && name.back() == '>')
        name.pop_back();
    if (!name.empty() && name[0] == '$')
        name.erase(0, 1);
    return name;
}

// A member of a nested value or of the object: by its own name, or a key
// without the "m_" prefix and with a lower-case first letter.
TypeTreeCursor FindMember(const TypeTreeCursor& parent, const std::string& key)
{
    // A key such as "a..b" or one ending in a dot yields an empty part, on which substr(1) below
    // would throw.
    if (key.empty())
        return TypeTreeCursor();
    // The key text is tried both as "text" and as "m_Text". The first child in tree order that
    // matches either form is taken.
    const std::string prefixed = "m_" + std::string(1, char(std::toupper(static_cast<unsigned char>(key[0])))) + key.substr(1);
    for (TypeTreeCursor child = parent.FirstChild(); child; child = child.NextSibling())
        if (key == child.GetName() || prefixed == child.GetName())
            return child;
    return TypeTreeCursor();
}

// One key of the record after it has been resolved: path holds the tree's own names from the root
// down, not the spelling used in the scene, and json holds the finished value.
struct GivenMember
{
    std::vector<std::string> path;
    std::string json;
};

// The JSON object of the members at `depth`, grouping the ones that share a parent.
std::string MembersJSON(const std::vector<GivenMember>& members, size_t depth)
{
    // Members that share a parent are gathered where the first of them stands: m_A, m_S.p, m_B,
    // m_S.q become m_A, m_S with p and q inside, then m_B. No path may be the start of another, or
    // path[depth] would run past the shorter one; LoadScriptFields refuses such pairs beforehand.
    std::string out = "{";
    std::vector<bool> done(members.size(), false);
    for (size_t i = 0; i < members.size(); ++i)
    {
        if (done[i])
            continue;
        const std::string& name = members[i].path[depth];
        // The opening brace is already in out, so a length above one means a member came before.
        if (out.size() > 1)
            out += ',';
        out += JSONString(name);
        out += ':';
        if (members[i].path.size() == depth + 1)
        {
            out += members[i].json;
            done[i] = true;
            continue;
        }
        std::vector<GivenMember> inner;
        // Starting at i takes the current member into the group as well; done keeps the outer loop
        // from writing the others again.
        for (size_t j = i; j < members.size(); ++j)
            if (!done[j] && members[j].path[depth] == name)
            {
                inner.push_back(members[j]);
                done[j] = true;
            }
        out += MembersJSON(inner, depth + 1);
    }
    return out + "}";
}

// Climbs from the class through its parents and compares bare class names, without namespaces. A
// null class gives false.
bool ClassIsOrDerives(sr::Class* klass, const std::string& name)
{
    for (; klass != nullptr; klass = ManagedClassParent(klass))
        if (name == ManagedClassName(klass))
            return true;
    return false;
}
}  // namespace

bool DataBuilder::StartScriptFields()
{
    if (m_ScriptFieldsStarted)
        return true;
    // A runtime that is already running is used as it is.
    if (!sr::IsInitialized() && !InitializeScriptingRuntime("Data/Managed", "Data/Managed", 0, nullptr))
        return Fail(0, "the script runtime did not start");
    // Images are registered once per process, while m_ScriptFieldsStarted belongs to one builder
    // and is cleared by StopScriptFields. A second start must not register them again.
    static bool s_Registered = false;
    if (!s_Registered)
    {
        s_Registered = true;
        for (const EngineScriptAssembly& a : kEngineScriptAssemblies)
            a.registerImage();
    }
    // The serializer's field tables are made when a scripting manager loads its
    // assemblies; a builder run without one makes its own for the run.
    if (MonoManagerInstanceOrNull() == nullptr)
    {
        MonoManager* manager = Object::Produce<MonoManager>();
        // A nonzero id marks the manager as the builder's own; StopScriptFields destroys only that
        // one and leaves a manager it found in place alone.
        m_OwnMonoManager = manager->GetInstanceID();
        dynamic_array<core::string> names(kMemTempAlloc);
        dynamic_array<int32_t> kinds(kMemTempAlloc);
        // names and kinds are parallel lists, so each name pushed needs its kind pushed with it.
        for (const char* name : {SE::kCoreModuleAssembly, SE::kTextRenderingModuleAssembly, SE::kUIModuleAssembly, SE::kAudioModuleAssembly,
                 SE::kVideoModuleAssembly, SE::kTextCoreModuleAssembly})
        {
            names.push_back(core::string(name));
            kinds.push_back(4);
        }
        for (const EngineScriptAssembly& a : kEngineScriptAssemblies)
        {
            names.push_back(core::string(a.file));
            kinds.push_back(2);
        }
        // The assemblies are set and the manager installed before it wakes, so the load finds both
        // in place.
        manager->SetAssemblies(names, kinds);
        SetManagerInstance(kMonoManager, manager);
        manager->AwakeFromLoad(kDefaultAwakeFromLoad);
    }
    // Set only at the end, so a start that failed is tried again on the next call.
    m_ScriptFieldsStarted = true;
    return true;
}

void DataBuilder::StopScriptFields()
{
    if (m_OwnMonoManager != 0)
    {
        // The manager is looked up by id because it may already have been destroyed elsewhere.
        if (Object* o = Object::IDToPointer(m_OwnMonoManager))
        {
            // The global slot is cleared before the object goes, so it never points at a destroyed
            // manager. If another manager has taken the slot since, it stays.
            if (MonoManagerInstanceOrNull() == o)
                SetManagerInstance(kMonoManager, nullptr);
            DestroyObjectImmediate(o, true);
        }
        m_OwnMonoManager = 0;
    }
    m_ScriptFieldsStarted = false;
}

sr::Class* DataBuilder::FindEngineScriptClass(const std::string& assembly, const std::string& nameSpace,
    const std::string& className)
{
    // An assembly outside the table is turned down before anything starts, so a name that is not
    // in it does not cost a runtime start. Null is the answer for an unknown assembly, a failed
    // start, a missing image and a missing class alike.
    bool known = false;
    for (const EngineScriptAssembly& a : kEngineScriptAssemblies)
        known = known || assembly == a.file;
    if (!known || !StartScriptFields())
        return nullptr;
    const sr::Image* image = sr::FindImage(assembly.c_str());
    return image != nullptr ? sr::FindClass(image, nameSpace.c_str(), className.c_str()) : nullptr;
}

bool DataBuilder::LoadRectTransformFields(const TextRecord& c, UI::RectTransform& rect)
{
    if (!CheckFields(c, {"anchorMin", "anchorMax", "anchoredPosition", "sizeDelta", "pivot", "rotation", "scale", "siblingIndex"}))
        return false;
    // The setters run in this table's order, whatever order the keys have in the record: anchors
    // first, then position, size and pivot.
    const std::pair<const char*, bool (UI::RectTransform::*)(const Vector2f&)> vectors[] = {
        {"anchorMin", &UI::RectTransform::SetAnchorMin}, {"anchorMax", &UI::RectTransform::SetAnchorMax},
        {"anchoredPosition", &UI::RectTransform::SetAnchoredPosition}, {"sizeDelta", &UI::RectTransform::SetSizeDelta},
        {"pivot", &UI::RectTransform::SetPivot}};
    for (const auto& [key, setter] : vectors)
    {
        Vector2f v;
        bool given = false;
        if (!ReadVector2(c, key, v, given))
            return Fail(c.line, std::string(key) + " is not x,y");
        // Keys that are not given leave the rect's current value alone.
        if (given)
            (rect.*setter)(v);
    }
    // One buffer serves both rotation, which fills four values, and scale, which uses the first
    // three.
    float v[4];
    if (const std::string* p = c.Find("rotation"))
    {
        if (!ParseFloatList(*p, v, 4))
            return Fail(c.line, "rotation is not x,y,z,w");
        // The text order is the quaternion's own, so 0,0,0,1 means no rotation.
        rect.SetLocalRotation(Quaternionf(v[0], v[1], v[2], v[3]));
    }
    if (const std::string* p = c.Find("scale"))
    {
        if (!ParseFloatList(*p, v, 3))
            return Fail(c.line, "scale is not x,y,z");
        rect.SetLocalScale(Vector3f(v[0], v[1], v[2]));
    }
    if (const std::string* p = c.Find("siblingIndex"))
    {
        int index = 0;
        if (!ParseInt(*p, index) || index < 0)
            return Fail(c.line, "siblingIndex is not a whole number of 0 or more");
        // An index only has meaning among a parent's children, so the rect must be attached to its
        // parent before this loader runs.
        if (rect.GetParent() == nullptr)
            return Fail(c.line, "siblingIndex needs a parent");
        rect.SetSiblingIndex(index);
    }
    return true;
}

bool DataBuilder::LoadCanvasFields(const TextRecord& c, UI::Canvas& canvas, const std::map<std::string, GameObject*>& objects)
{
    if (!CheckFields(c, {"renderMode", "camera", "planeDistance", "pixelPerfect", "receivesEvents", "overrideSorting",
            "overridePixelPerfect", "sortingBucketNormalizedSize", "additionalShaderChannels", "sortingLayerID",
            "sortingOrder", "targetDisplay", "enabled"}))
        return false;
    if (const std::string* v = c.Find("renderMode"))
    {
        // A mode can be given by name or by its number as text.
        const std::pair<const char*, int32_t> modes[] = {{"overlay", UI::kScreenSpaceOverlay}, {"camera", UI::kScreenSpaceCamera},
            {"world", UI::kWorldSpace}, {"0", 0}, {"1", 1}, {"2", 2}};
        bool found = false;
        for (const auto& [name, mode] : modes)
            if (*v == name)
            {
                canvas.m_RenderMode = mode;
                found = true;
            }
        if (!found)
            return Fail(c.line, "renderMode is not overlay, camera or world");
    }
    if (const std::string* v = c.Find("camera"))
    {
        // The camera is taken from the live objects, so the named object and its Camera must
        // already exist when the canvas is loaded.
        auto it = objects.find(*v);
        Camera* camera = it != objects.end() ? it->second->QueryComponent<Camera>() : nullptr;
        if (camera == nullptr)
            return Fail(c.line, "camera \"" + *v + "\" is not an object with a Camera");
        canvas.m_Camera = camera;
    }
    // These are parsed straight into the canvas, here and for the bools below, so a failure part
    // way leaves the earlier fields changed.
    const std::pair<const char*, float*> floats[] = {{"planeDistance", &canvas.m_PlaneDistance},
        {"sortingBucketNormalizedSize", &canvas.m_SortingBucketNormalizedSize}};
    for (const auto& [key, target] : floats)
        if (const std::string* v = c.Find(key); v != nullptr && !ParseFloatList(*v, target, 1))
            return Fail(c.line, std::string(key) + " is not a number");
    const std::pair<const char*, bool*> bools[] = {{"pixelPerfect", &canvas.m_PixelPerfect},
        {"receivesEvents", &canvas.m_ReceivesEvents}, {"overrideSorting", &canvas.m_OverrideSorting},
        {"overridePixelPerfect", &canvas.m_OverridePixelPerfect}};
    for (const auto& [key, target] : bools)
        if (const std::string* v = c.Find(key); v != nullptr && !ParseBool(*v, *target))
            return Fail(c.line, std::string(key) + " is not true or false");
    struct Whole
    {
        const char* key;
        int low, high;
    };
    // The limits are checked before the casts below, so the narrowing to 16 and 8 bits loses
    // nothing: a sortingOrder of 32767 fits and 32768 fails.
    const Whole wholes[] = {{"additionalShaderChannels", 0, 31}, {"sortingLayerID", INT32_MIN, INT32_MAX},
        {"sortingOrder", -32768, 32767}, {"targetDisplay", 0, 7}};
    for (const Whole& w : wholes)
    {
        const std::string* v = c.Find(w.key);
        int value = 0;
        if (v == nullptr)
            continue;
        if (!ParseInt(*v, value) || value < w.low || value > w.high)
            return Fail(c.line, std::string(w.key) + " is not a whole number of " + std::to_string(w.low) + "-" +
                std::to_string(w.high));
        // The last branch takes whatever key is left, which is targetDisplay. A new entry in
        // wholes needs a branch of its own, or its value would land there.
        if (std::strcmp(w.key, "additionalShaderChannels") == 0)
            canvas.m_AdditionalShaderChannelsFlag = value;
        else if (std::strcmp(w.key, "sortingLayerID") == 0)
            canvas.m_SortingLayerID = value;
        else if (std::strcmp(w.key, "sortingOrder") == 0)
            canvas.m_SortingOrder = int16_t(value);
        else
            canvas.m_TargetDisplay = int8_t(value);
    }
    // Without the key the canvas is switched on explicitly, whatever state it had before. This
    // comes last, when the other fields have been accepted.
    bool enabled = true;
    if (const std::string* e = c.Find("enabled"); e != nullptr && !ParseBool(*e, enabled))
        return Fail(c.line, "enabled is not true or false");
    canvas.SetEnabled(enabled);
    return true;
}

bool DataBuilder::LoadCanvasGroupFields(const TextRecord& c, UI::CanvasGroup& group)
{
    if (!CheckFields(c, {"alpha", "interactable", "blocksRaycasts", "ignoreParentGroups", "enabled"}))
        return false;
    if (const std::string* v = c.Find("alpha"))
    {
        float alpha = 1;
        // Written as a negated range so that a NaN, which fails every comparison, is refused too.
        // The local value keeps the group's alpha unchanged on an error.
        if (!ParseFloatList(*v, &alpha, 1) || !(alpha >= 0 && alpha <= 1))
            return Fail(c.line, "alpha is not a number of 0-1");
        group.m_Alpha = alpha;
    }
    const std::pair<const char*, bool*> bools[] = {{"interactable", &group.m_Interactable},
        {"blocksRaycasts", &group.m_BlocksRaycasts}, {"ignoreParentGroups", &group.m_IgnoreParentGroups}};
    for (const auto& [key, target] : bools)
        if (const std::string* v = c.Find(key); v != nullptr && !ParseBool(*v, *target))
            return Fail(c.line, std::string(key) + " is not true or false");
    // As with the canvas, a missing key means enabled.
    bool enabled = true;
    if (const std::string* e = c.Find("enabled"); e != nullptr && !ParseBool(*e, enabled))
        return Fail(c.line, "enabled is not true or false");
    group.SetEnabled(enabled);
    return true;
}

bool DataBuilder::LoadCanvasRendererFields(const TextRecord& c, UI::CanvasRenderer& renderer)
{
    // Unlike the canvas and the group, this record takes no enabled key.
    if (!CheckFields(c, {"cullTransparentMesh"}))
        return false;
    if (const std::string* v = c.Find("cullTransparentMesh"); v != nullptr && !ParseBool(*v, renderer.m_CullTransparentMesh))
        return Fail(c.line, "cullTransparentMesh is not true or false");
    return true;
}

// One field's value in JSON, from its text and its node in the serialized tree.
bool DataBuilder::ScriptFieldJSON(const TextRecord& c, const std::string& key, const std::string& text,
    const TypeTreeCursor& node, const SceneNames& names, std::string& json)
{
    // The order of the cases matters: strings and bytes have rules of their own and must be
    // settled before the general number, list and nested cases. A childless type that fits none of
    // them ends in the "cannot be given in text" error.
    const char* type = node.GetTypeName();
    // Used for the messages alone, but built on each call, so the record must carry a script
    // field.
    const std::string what = "field \"" + key + "\" of " + c.Find("script")->c_str();
    // Any text is accepted here, the empty one included.
    if (std::strcmp(type, "string") == 0)
    {
        json = JSONString(text);
        return true;
    }
    // Script bools are stored as bytes: a byte takes true and false too.
    if (std::strcmp(type, "UInt8") == 0 && node.ChildCount() == 0)
    {
        bool flag = false;
        int value = 0;
        // Words are tried first, so true gives 1 and false gives 0; a number such as 200 is
        // written as it stands.
        if (ParseBool(text, flag))
            value = flag ? 1 : 0;
        else if (!ParseInt(text, value) || value < 0 || value > 255)
            return Fail(c.line, what + ": \"" + text + "\" is not true, false or a whole number of 0-255");
        json = std::to_string(value);
        return true;
    }
    if (std::strcmp(type, "bool") == 0)
    {
        bool value = false;
        if (!ParseBool(text, value))
            return Fail(c.line, what + ": \"" + text + "\" is not true or false");
        json = value ? "true" : "false";
        return true;
    }
    if (node.ChildCount() == 0 && IsNumberType(type))
    {
        if (IsFloatType(type))
        {
            float value = 0;
            // JSON has no form for infinity or NaN, so only finite values pass.
            if (!ParseFloatList(text, &value, 1) || !std::isfinite(value))
                return Fail(c.line, what + ": \"" + text + "\" is not a number");
            char buffer[32];
            // Nine significant digits are enough to bring any float back exactly: 0.1 is written
            // as 0.100000001 and reads back as the same float.
            std::snprintf(buffer, sizeof(buffer), "%.9g", double(value));
            json = buffer;
            return true;
        }
        int value = 0;
        if (!ParseInt(text, value))
            return Fail(c.line, what + ": \"" + text + "\" is not a whole number");
        // Signedness comes from the type's name, the width from the tree's byte size. UInt16
        // allows 0 to 65535 and SInt8 allows -128 to 127. Types of four bytes or more stop at
        // INT32_MAX, since the text is parsed into an int.
        const bool unsignedType = type[0] == 'U' || std::strncmp(type, "unsigned", 8) == 0;
        const int bytes = node.GetNode().m_ByteSize;
        const long long low = unsignedType ? 0 : bytes == 1 ? -128 : bytes == 2 ? -32768 : INT32_MIN;
        const long long high = bytes == 1 ? (unsignedType ? 255 : 127) : bytes == 2 ? (unsignedType ? 65535 : 32767) : INT32_MAX;
        if (value < low || value > high)
            return Fail(c.line, what + ": " + text + " is out of range");
        json = std::to_string(value);
        return true;
    }
    if (std::strncmp(type, "PPtr<", 5) == 0)
    {
        int32_t id = 0;
        // "none" writes a null reference with id 0 and skips the lookup, so an object of that name
        // cannot be referenced.
        if (text != "none" && !FindReferenced(ReferencedClassName(type), text, names, id))
            return Fail(c.line, what + ": \"" + text + "\" is not a " + ReferencedClassName(type) + " of the scene");
        // The file id slot carries the instance id of a live object and the path id stays 0.
        json = "{\"m_FileID\":" + std::to_string(id) + ",\"m_PathID\":0}";
        return true;
    }
    if (TypeTreeCursor array = ArrayNodeOf(node))
    {
        // An array node has two children, the size and then the pattern of one element; the second
        // one describes each item.
        TypeTreeCursor element = array.FirstChild().NextSibling();
        if (!element)
            return Fail(c.line, what + " cannot be given in text");
        json = "[";
        // Items are split at semicolons because commas separate the values within one item:
        // "0,0;1,1" is a list of two x,y pairs. Empty text gives an empty list.
        const std::vector<std::string> items = SplitList(text);
        for (size_t i = 0; i < items.size(); ++i)
        {
            std::string item;
            // Each item goes through the same method with the element's node, so lists of
            // references, strings or nested values follow the rules above. The key is passed on
            // for the messages.
            if (!ScriptFieldJSON(c, key, items[i], element, names, item))
                return false;
            json += (i > 0 ? "," : "") + item;
        }
        json += "]";
        return true;
    }
    // What remains is a nested value given whole, such as a vector or a color, and it must consist
    // of numbers and bools alone. Its other members can still be given one at a time with dotted
    // keys.
    std::vector<TypeTreeCursor> leaves;
    if (node.ChildCount() == 0 || !CollectLeaves(node, leaves))
        return Fail(c.line, what + " cannot be given in text");
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;)
    {
        const size_t comma = text.find(',', start);
        parts.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    // The counts must agree exactly, because NestedFieldJSON indexes parts without a check of its
    // own. "1,2" for a value with three leaves fails here, and empty text counts as one part.
    if (parts.size() != leaves.size())
        return Fail(c.line, what + ": \"" + text + "\" is not " + std::to_string(leaves.size()) + " values");
    // next is shared by the whole recursion and moves on by one with each leaf.
    size_t next = 0;
    return NestedFieldJSON(c, key, node, parts, next, names, json);
}

// A nested value's object, its leaves taken from parts in order.
bool DataBuilder::NestedFieldJSON(const TextRecord& c, const std::string& key, const TypeTreeCursor& node,
    const std::vector<std::string>& parts, size_t& next, const SceneNames& names, std::string& json)
{
    // Walks the children in the order CollectLeaves did, so part n meets leaf n: "1,2" on a node
    // with x and y gives x 1 and y 2. Inner objects take their parts from the same list.
    json = "{";
    for (TypeTreeCursor child = node.FirstChild(); child; child = child.NextSibling())
    {
        std::string value;
        // Being childless is enough to know a leaf here, since CollectLeaves has already refused
        // the other kinds.
        const bool ok = child.ChildCount() == 0 ? ScriptFieldJSON(c, key, parts[next++], child, names, value)
                                                : NestedFieldJSON(c, key, child, parts, next, names, value);
        if (!ok)
            return false;
        if (json.size() > 1)
            json += ',';
        json += JSONString(child.GetName());
        json += ':';
        json += value;
    }
    json += "}";
    return true;
}

bool DataBuilder::FindReferenced(const std::string& className, const std::string& name, const SceneNames& names, int32_t& id)
{
    const TypeRecord* native = FindTypeRecordByName(className.c_str());
    // A native class that is neither a component nor GameObject is looked up among the assets.
    // Everything else is found through a scene object's name, including classes with no native
    // type, which are taken as script classes.
    if (native != nullptr && !native->IsDerivedFrom(Sedge::Component::GetTypeStatic()) &&
        native != GameObject::GetTypeStatic())
    {
        // "builtin:<name>": an object of the engine's built-in resources, such as the default font.
        if (name.rfind("builtin:", 0) == 0)
        {
            // Eight is the length of "builtin:". The class id goes along with the name, so the
            // lookup is tied to the field's type.
            const int64_t localID = FindBuiltinResourceLocalID(name.c_str() + 8, native->classID);
            if (localID == 0)
                return false;
            id = GetPersistentManager().InstanceIDFromPathAndLocalID("Library/sedge default resources", localID);
            // A script field holds the object itself: the built-in resources must be loadable here.
            return id != 0 && ResolvePPtr(id) != nullptr;
        }
        auto asset = names.assets->find(name);
        // The asset must also be of the field's class or one derived from it; a matching name
        // alone is not enough.
        if (asset == names.assets->end() || !asset->second->GetTypeRecord()->IsDerivedFrom(native))
            return false;
        id = asset->second->GetInstanceID();
        return true;
    }
    auto object = names.objects->find(name);
    if (object == names.objects->end())
        return false;
    GameObject& go = *object->second;
    if (native == GameObject::GetTypeStatic())
    {
        id = go.GetInstanceID();
        return true;
    }
    // The text names the object, not the component, so the first component of the fitting type is
    // taken when there are several.
    for (int i = 0; i < go.GetComponentCount(); ++i)
    {
        Sedge::Component& component = go.GetComponentAtIndex(i);
        // The native type cannot tell one script class from another, as their components are all
        // MonoBehaviour objects; without a native type the script class and its parents are
        // compared by name.
        const bool matches = native != nullptr
            ? component.GetTypeRecord()->IsDerivedFrom(native)
            : component.Is<MonoBehaviour>() &&
                  ClassIsOrDerives(static_cast<MonoBehaviour&>(component).GetScriptReference().GetScriptClass(), className);
        if (matches)
        {
            id = component.GetInstanceID();
            // Links to other scripts are noted for callers that pass a list. References to native
            // components are not, as only scripts are reordered.
            if (names.scriptReferences != nullptr && component.Is<MonoBehaviour>())
                names.scriptReferences->push_back(id);
            return true;
        }
    }
    return false;
}

bool DataBuilder::LoadScriptFields(const TextRecord& c, MonoBehaviour& behaviour, const SceneNames& names)
{
    // The behaviour must already have its script instance and class; the tree is built from both.
    ScriptingObjectPtr instance = behaviour.GetScriptInstance();
    sr::Class* klass = behaviour.GetScriptReference().GetScriptClass();
    if (instance == nullptr || klass == nullptr)
        return Fail(c.line, "the builder does not know the fields of " + *c.Find("script"));
    TypeTree tree;
    {
        // The inner scope ends the builder before the tree is read below. Running the serializer's
        // own transfer over the instance gives the same field names and types that the JSON reader
        // will look for.
        TypeTreeBuilder builder(tree, 0);
        builder.EnterField("Base", ManagedClassName(klass), nullptr, 0);
        TransferScriptObject(builder, instance, klass);
        builder.LeaveField();
    }
    // Each key is a field or, with dots, a field inside a nested value (stateSprites.pressedSprite).
    std::vector<GivenMember> given;
    for (const auto& [key, value] : c.fields)
    {
        // These two keys belong to the record itself and are not fields of the script.
        if (key == "script" || key == "enabled")
            continue;
        GivenMember member;
        TypeTreeCursor node = tree.Root();
        size_t start = 0;
        for (;;)
        {
            // Goes down one tree level per dotted part. The path stores the node's name, so a key
            // "color" may be kept as "m_Color", which is the name the reader needs.
            const size_t dot = key.find('.', start);
            const std::string part = key.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
            node = FindMember(node, part);
            if (!node)
                return Fail(c.line, "unknown field \"" + key + "\" of " + *c.Find("script"));
            member.path.push_back(node.GetName());
            if (dot == std::string::npos)
                break;
            // Another part may only follow a nested value; lists, references and childless fields
            // have no members to name.
            if (ArrayNodeOf(node) || std::strncmp(node.GetTypeName(), "PPtr<", 5) == 0 || node.ChildCount() == 0)
                return Fail(c.line, "unknown field \"" + key + "\" of " + *c.Find("script"));
            start = dot + 1;
        }
        for (const GivenMember& other : given)
        {
            // Two paths clash when the shorter is the start of the longer. That covers the same
            // field given twice, also under its two spellings, and a value given whole next to one
            // of its members, such as colors and colors.normalColor.
            const size_t shorter = std::min(other.path.size(), member.path.size());
            if (std::equal(other.path.begin(), other.path.begin() + std::ptrdiff_t(shorter), member.path.begin()))
                return Fail(c.line, "field \"" + key + "\" of " + *c.Find("script") + " is given twice");
        }
        if (!ScriptFieldJSON(c, key, value, node, names, member.json))
            return false;
        given.push_back(std::move(member));
    }
    // Nothing has been written to the instance yet: an error in any key returns before this, so
    // the fields are read in together. A record with no fields gives an empty object.
    const std::string json = MembersJSON(given, 0);
    JSONRead reader(json.c_str(), 0, 0);
    if (reader.GetParseResult().IsError())
        return Fail(c.line, "the fields of " + *c.Find("script") + " do not form a value");
    ReadScriptObjectFromJSON(reader, instance, klass);
    return true;
}

// Moves the scripts among their own positions only; other objects stay put. With a list of T, A,
// R, B, where A and B are scripts and A refers to B, the result is T, B, R, A.
bool DataBuilder::OrderScriptComponents(std::vector<Object*>& ordered,
    const std::map<int32_t, std::pair<int, std::vector<int32_t>>>& references)
{
    // A script component's reference to another is filled as the level is read
    // when the other one was read before it: the referenced go first, in the
    // slots the script components already take. In a ring one reference must
    // point further down; the loader fills it when the level is handed over.
    std::vector<size_t> slots;
    for (size_t i = 0; i < ordered.size(); ++i)
        if (ordered[i]->Is<MonoBehaviour>())
            slots.push_back(i);
    // Must end up with one entry per slot, so the targets in references have to be scripts that
    // are in ordered themselves.
    std::vector<Object*> sorted;
    std::map<int32_t, int> state; // 1 visiting, 2 placed
    // Depth first: the scripts a behaviour refers to are placed before it is. It is a
    // std::function so that the lambda can call itself. An id not seen before starts at state 0.
    std::function<bool(Object*)> place = [&](Object* behaviour) {
        const int32_t id = behaviour->GetInstanceID();
        if (state[id] == 2)
            return true;
        // Coming back to a script still being visited means a ring. It is left for the outer call
        // to place, so the recursion ends: with A and B referring to each other and A first, B is
        // placed before A and B's reference points down.
        if (state[id] == 1)
            return true;
        auto it = references.find(id);
        state[id] = 1;
        // A script that refers to itself needs no ordering, and ids whose object no longer exists
        // are passed over.
        if (it != references.end())
            for (int32_t target : it->second.second)
                if (Object* o = Object::IDToPointer(target); o != nullptr && target != id && !place(o))
                    return false;
        state[id] = 2;
        sorted.push_back(behaviour);
        return true;
    };
    // Starting from the slots in their present order keeps scripts without references between them
    // in the order they had.
    for (size_t slot : slots)
        if (!place(ordered[slot]))
            return false;
    for (size_t i = 0; i < slots.size(); ++i)
        ordered[slots[i]] = sorted[i];
    return true;
}
