/*
 * Fills a script object's fields by walking a configuration tree by member name. BeginMember steps
 * into a child and returns the old position, the value is converted from the child's kind, and
 * EndMember steps back and leaves m_Found telling whether that member existed. Compound values
 * such as colours, gradients and styles are built from nested transfers over the same state. The
 * functions at the end hook the reader's transfer slot into the loading of script classes and the
 * building of command lists.
 */
#include "Modules/SedgeAnalytics/ScriptObjects/ConfigTreeRead.h"

#include <cmath>

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/BuildScriptFieldTraits.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/TransferScriptObject.h"

namespace A = SedgeEngine::Analytics;

// Keeps a pointer to root, so the tree must outlive the reader. There is no current node until a
// member is found.
ConfigTreeRead::ConfigTreeRead(const Members& root, uint32_t flags)
    : TransferBase(flags), m_Node(nullptr), m_Members(&root), m_TypeName(nullptr), m_Found(false)
{
}

ConfigTreeRead::MemberScope ConfigTreeRead::BeginMember(const char* name, const char* typeName, uint32_t, bool)
{
    // The position is saved even for a miss, so EndMember can be called either way. After a miss
    // m_Node is still the parent, hence the value may be read only when scope.found is true.
    MemberScope scope{m_Node, m_Members, m_TypeName, false};
    m_Found = false;
    if (m_Members == nullptr || name == nullptr)
        return scope;
    const auto it = m_Members->find(name);
    if (it == m_Members->end())
        return scope;
    m_Node = &it->second;
    // A number or list has no members to search, so lookups below it all miss: {"v3": 5} leaves x,
    // y and z as they were.
    m_Members = m_Node->kind == A::kConfigObject ? &m_Node->members : nullptr;
    m_TypeName = typeName;
    scope.found = true;
    return scope;
}

void ConfigTreeRead::EndMember(const MemberScope& scope)
{
    m_Node = scope.savedNode;
    m_Members = scope.savedMembers;
    m_TypeName = scope.savedTypeName;
    // Nested transfers overwrite m_Found, so it is set again here to answer for the member just
    // closed rather than its last child.
    m_Found = scope.found;
}

void ConfigTreeRead::SetCurrentNode(const Node* node, const char* typeName)
{
    m_Node = node;
    m_Members = node != nullptr && node->kind == A::kConfigObject ? &node->members : nullptr;
    m_TypeName = typeName;
}

int32_t ConfigTreeRead::ContainerSize(const Node& node)
{
    if (node.kind != A::kConfigArray && node.kind != A::kConfigMixedArray)
        return 0;
    return int32_t(node.elements.size());
}

uint64_t ConfigTreeRead::IntegerBits(const Node& node)
{
    switch (node.kind)
    {
        // Sign extension keeps negative values right after the caller narrows them: -2 cast to
        // int16 is still -2. Narrowing keeps the low bits, so 300 gives 44 in a byte.
        case A::kConfigInt32: return uint64_t(int64_t(node.scalar.i32));
        case A::kConfigInt64: return uint64_t(node.scalar.i64);
        case A::kConfigUInt64: return node.scalar.u64;
        case A::kConfigDouble:
        {
            // Truncated toward zero, the sign kept; outside 64 bits (and NaN) 0.
            const double d = std::trunc(node.scalar.d);
            // The upper bound, 2^64, is excluded because it does not fit. NaN fails both this test
            // and the next, and so ends at 0.
            if (d >= 0 && d < 18446744073709551616.0)
                return uint64_t(d);
            // Goes through int64, as converting a negative double straight to an unsigned type is
            // undefined. For example -2.7 is truncated to -2 and its bits survive the cast.
            if (d < 0 && d >= -9223372036854775808.0)
                return uint64_t(int64_t(d));
            return 0;
        }
        case A::kConfigBool: return node.scalar.b ? 1 : 0;
        // Strings, lists, objects and the remaining kinds count as 0; the text "5" is not parsed.
        default: return 0;
    }
}

double ConfigTreeRead::FloatValue(const Node& node)
{
    switch (node.kind)
    {
        case A::kConfigInt32: return double(node.scalar.i32);
        case A::kConfigInt64: return double(node.scalar.i64);
        // Above 2^53 a double cannot hold every integer, so large values are rounded.
        case A::kConfigUInt64: return double(node.scalar.u64);
        case A::kConfigDouble: return node.scalar.d;
        case A::kConfigBool: return node.scalar.b ? 1.0 : 0.0;
        default: return 0.0;
    }
}

void ConfigTreeRead::TransferPPtr(int32_t& instanceID)
{
    if (m_InstanceIDReferences)
    {
        Transfer(instanceID, "instanceID");
        return;
    }
    int32_t fileID = 0;
    int64_t pathID = 0;
    // Both locals start at 0, so a missing half is resolved as 0 and instanceID is assigned even
    // when neither member exists.
    if ((m_Flags & kReadWriteFromSerializedFile) != 0)
    {
        Transfer(fileID, "m_FileID");
        Transfer(pathID, "m_PathID");
        instanceID = FileIDAndPathIDToInstanceID(fileID, pathID);
        return;
    }
    // Made for the running program: "m_FileID" is the instance ID.
    Transfer(instanceID, "m_FileID");
    // Read into a local and dropped, yet it still moves m_Found, which now tells about "m_PathID".
    Transfer(pathID, "m_PathID");
}

void ConfigTreeRead::ReadColor32(ScriptColor32& color)
{
    // One word, red in its lowest byte.
    uint32_t rgba = uint32_t(color.r) | uint32_t(color.g) << 8 | uint32_t(color.b) << 16 | uint32_t(color.a) << 24;
    // The word starts from the present colour, so a missing "rgba" changes nothing. 67305985 is
    // 0x04030201 and gives r 1, g 2, b 3, a 4.
    Transfer(rgba, "rgba");
    color = {uint8_t(rgba), uint8_t(rgba >> 8), uint8_t(rgba >> 16), uint8_t(rgba >> 24)};
}

void ConfigTreeRead::ReadLayerMask(ScriptBitField& mask)
{
    // m_Found then tells whether "m_Bits" was there, so a mask that was not read is never widened.
    // Reading 32 gives 0xFFFF0020, while 4 stays 4.
    Transfer(mask.bits, "m_Bits");
    // The "everything" layer of 16-bit masks covers the upper layers too.
    if (m_Found && (mask.bits & 0x20u) != 0)
        mask.bits |= 0xFFFF0000u;
}

void ConfigTreeRead::ReadGradient(ScriptGradient& gradient)
{
    static const char* const kKeys[8] = {"key0", "key1", "key2", "key3", "key4", "key5", "key6", "key7"};
    static const char* const kColorTimes[8] = {"ctime0", "ctime1", "ctime2", "ctime3", "ctime4", "ctime5", "ctime6", "ctime7"};
    static const char* const kAlphaTimes[8] = {"atime0", "atime1", "atime2", "atime3", "atime4", "atime5", "atime6", "atime7"};
    Gradient& value = gradient.value;
    for (int i = 0; i < 8; ++i)
    {
        ScriptColor32 bytes{};
        Transfer(bytes, kKeys[i]);
        // Without this check a missing key would overwrite the gradient's colour with the zeroed
        // bytes.
        if (!m_Found)
            continue;
        value.m_Keys[i] = ColorRGBAf(bytes.r / 255.0f, bytes.g / 255.0f, bytes.b / 255.0f, bytes.a / 255.0f);
    }
    for (int i = 0; i < 8; ++i)
        Transfer(value.m_ColorTimes[i], kColorTimes[i]);
    for (int i = 0; i < 8; ++i)
        Transfer(value.m_AlphaTimes[i], kAlphaTimes[i]);
    Transfer(value.m_Mode, "m_Mode");
    Transfer(value.m_NumColorKeys, "m_NumColorKeys");
    Transfer(value.m_NumAlphaKeys, "m_NumAlphaKeys");
    // Fewer than two keys become two; more than the arrays hold are cut.
    gradient.Validate();
}

void ConfigTreeRead::ReadGUIStyle(ScriptGUIStyle& style)
{
    // A style names its textures and font by instance ID, whatever the flags say.
    const bool saved = m_InstanceIDReferences;
    // Switches TransferPPtr to "instanceID" for the nested transfers. The old value is put back
    // afterwards so that references outside the style use the form chosen by the flags again.
    m_InstanceIDReferences = true;
    style.value.Transfer(*this);
    m_InstanceIDReferences = saved;
}

// The tree holds no registry of referenced objects: the fields that named an ID
// are linked to what the read's registry knows (nothing read here gives it an object).
template<>
void TransferManagedReferenceRegistry(ConfigTreeRead&, ManagedReferenceTable& table)
{
    table.PatchManagedReferences();
}

void ReadScriptObjectFromConfigTree(const ConfigTreeRead::Members& members, ScriptingObjectPtr object, sr::Class* klass,
    uint32_t flags)
{
    if (object == nullptr || klass == nullptr)
        return;
    ConfigTreeRead reader(members, flags);
    TransferScriptObject(reader, object, klass);
}

namespace
{
bool s_Initialized = false;
ScriptClassesMark s_TraitsMadeFor;

void OnScriptingRuntimeLoaded()
{
    // The traits are registered only when Renew reports true, not at every event.
    if (s_TraitsMadeFor.Renew())
        RegisterScriptFieldTraits<ConfigTreeRead>();
}

void BuildConfigTreeCommandLists(sr::Class* klass, SerializationCache::CacheEntry* entry, uint8_t* depthWarning)
{
    AddCommandListForKey(kSlotConfigTreeRead, klass, entry, depthWarning);
}
}

void InitializeConfigTreeRead()
{
    if (s_Initialized)
        return;
    s_Initialized = true;
    // Nothing is registered for the slot yet: the traits wait for the next scriptingRuntimeLoaded
    // event, so this call must come before it.
    GetGlobalCallbacks().scriptingRuntimeLoaded.Register(&OnScriptingRuntimeLoaded);
    RegisterCommandListBuilder(&BuildConfigTreeCommandLists);
}

void CleanupConfigTreeRead()
{
    // Makes an unpaired or repeated clean-up harmless, and clearing the flag lets the module be
    // initialized again.
    if (!s_Initialized)
        return;
    s_Initialized = false;
    GetGlobalCallbacks().scriptingRuntimeLoaded.Unregister(&OnScriptingRuntimeLoaded);
    UnregisterCommandListBuilder(&BuildConfigTreeCommandLists);
    s_TraitsMadeFor.Forget();
}
