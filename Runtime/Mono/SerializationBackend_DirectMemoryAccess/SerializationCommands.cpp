/*
 * Turns one script class into a flat command list by recursion. WalkScriptClassFields visits the
 * base classes and then the class's own fields, ShouldTransferField filters each field, and
 * EmitSerializationCommandsForField picks the array, fixed-buffer or plain path, which looks up an
 * executor in the slot's traits table. A field whose class has to be opened up goes through
 * AppendNested, which starts the same walk one level deeper and splices the result in behind a
 * head command. The walks share the set of core classes, which is found on first use and must be
 * refreshed when the script assemblies change, because it holds raw class and method pointers.
 */
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/SerializationCommands.h"

#include <cstring>

#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Threads/Thread.h"

const char kEmitSerializationCommandsSource[] =
    "Runtime/Mono/SerializationBackend_DirectMemoryAccess/EmitSerializationCommandsForField";

SerializationCommandList::SerializationCommandList() : commands(kMemSerialization)
{
}

TransferFunctionScriptingTraitsCache::TransferFunctionScriptingTraitsCache() : entries(kMemSerialization)
{
}

uint32_t ScriptingTypeKindOfClass(const sr::Class* klass)
{
    if (klass == nullptr)
        return 0;
    const uint32_t code = uint32_t(ManagedTypeKind(ManagedClassType(klass)));
    // An inflated struct or class is reported as 0x15 in place of 0x11 or 0x12, which keeps it out
    // of the branches for plain structs and classes. The array test comes first, so an array keeps
    // 0x1D even if the runtime calls its class inflated.
    if (code != kScriptingTypeSZArray && ManagedClassIsInflated(klass))
        return kScriptingTypeGenericInstance;
    return code;
}

namespace
{
const char kCoreModule[] = "SedgeEngine.CoreModule.dll";

// Gives null when the module or the class is not found. Users of the result treat null as "nothing
// matches": HasAttribute and DerivesFrom then answer false.
sr::Class* EngineClass(const char* name)
{
    const sr::Image* image = sr::FindImage(kCoreModule);
    return image != nullptr ? sr::FindClass(image, "SedgeEngine", name) : nullptr;
}

CoreSerializationClasses& CachedCoreClasses()
{
    static CoreSerializationClasses s_Classes;
    return s_Classes;
}
bool& CoreClassesFound()
{
    static bool s_Found = false;
    return s_Found;
}
}

CoreSerializationClasses FindCoreSerializationClasses()
{
    CoreSerializationClasses core;
    core.engineObject = EngineClass("Object");
    core.monoBehaviour = EngineClass("MonoBehaviour");
    core.scriptableObject = EngineClass("ScriptableObject");
    core.serializeField = EngineClass("SerializeField");
    core.serializeReference = EngineClass("SerializeReference");
    core.serializePrivateVariables = EngineClass("SerializePrivateVariables");
    core.callbackReceiver = EngineClass("ISerializationCallbackReceiver");
    // The methods are looked up on the interface itself; CallbackImplementation later maps them to
    // the code of a concrete class. Without the interface both stay null and no callback commands
    // are made.
    if (core.callbackReceiver != nullptr)
    {
        core.onBeforeSerialize = sr::FindMethod(core.callbackReceiver, "OnBeforeSerialize", 0, sr::kFindDeclaredOnly);
        core.onAfterDeserialize = sr::FindMethod(core.callbackReceiver, "OnAfterDeserialize", 0, sr::kFindDeclaredOnly);
    }
    core.fixedBufferAttribute = FindCoreLibraryClass("System.Runtime.CompilerServices", "FixedBufferAttribute");
    core.multicastDelegate = FindCoreLibraryClass("System", "MulticastDelegate");
    return core;
}

// The reference points at the shared static set, so a later refresh changes what an earlier caller
// sees through it.
const CoreSerializationClasses& GetCoreSerializationClasses()
{
    if (!CoreClassesFound())
        RefreshCoreSerializationClasses();
    return CachedCoreClasses();
}

void RefreshCoreSerializationClasses()
{
    // The set is filled before the found flag is raised, so the flag never stands for a set that
    // has not been looked up yet.
    CachedCoreClasses() = FindCoreSerializationClasses();
    CoreClassesFound() = true;
}

namespace
{
bool HasAttribute(const sr::Field* field, const sr::Class* attribute)
{
    return field != nullptr && attribute != nullptr && ManagedFieldHasAttribute(field, attribute);
}

// A class counts as deriving from itself, so a field typed exactly as the engine's object class
// also matches.
bool DerivesFrom(const sr::Class* klass, const sr::Class* base)
{
    return klass != nullptr && base != nullptr && (klass == base || ManagedClassIsSubclassOf(klass, base));
}

// Only classes of the loaded script assemblies, never the core library's.
bool IsFromScriptAssembly(const sr::Class* klass)
{
    const sr::Image* image = ManagedClassImage(klass);
    if (image == nullptr || image == CoreLibraryImage())
        return false;
    const MonoManager* manager = MonoManagerInstanceOrNull();
    // An image whose index is 0xFFFFFFFF is taken as not loaded by the manager. With no manager,
    // every class is refused and nothing is nested.
    return manager != nullptr && manager->GetAssemblyIndexOfImage(image) != 0xFFFFFFFFu;
}

bool IsVariantOne(CommandListKey key)
{
    return CommandListKeyVariant(key) == 1;
}

// Fills the parts that every field command shares. The name and class pointers are stored as they
// come, without copies, so a command is only usable while the class data behind them lives. The
// element fields start out as the field's own class; EmitArrayOrList overwrites them with the real
// element.
SerializationCommand MakeCommand(SerializationCommandExecutor executor, const ScriptFieldNode& node, uint32_t metaFlags)
{
    SerializationCommand command;
    command.executor = executor;
    command.field = node.field;
    command.fieldName = node.name;
    command.typeClass = node.fieldClass;
    command.typeClassName = node.fieldClass != nullptr ? ManagedClassName(node.fieldClass) : nullptr;
    command.typeKind = node.typeKind;
    command.fieldOffset = node.field != nullptr ? ManagedFieldOffset(node.field) : 0;
    command.metaFlags = metaFlags;
    command.elementClass = node.fieldClass;
    command.elementTypeKind = node.typeKind;
    command.isValueType = node.fieldClass != nullptr && ManagedClassIsValueType(node.fieldClass) ? 1 : 0;
    return command;
}

// Walks klass one level deeper into a temporary list and appends the head
// command and the nested commands; a variant-1 list drops a class without commands.
void AppendNested(const ScriptFieldWalkContext& context, const ScriptFieldNode& node, sr::Class* klass,
    SerializationCommand head, SerializationCommandList& list)
{
    // A separate list is needed because the head must precede its nested commands, yet its count
    // is known, and in variant 1 its very existence decided, only after the walk.
    SerializationCommandList nested;
    // The warning flag goes down into the nested list and comes back by OR, so a warning logged in
    // one branch also silences the branches walked after it.
    nested.depthWarning = list.depthWarning;
    ScriptFieldWalkContext inner = context;
    inner.klass = klass;
    inner.depth = node.depth + 1;
    // The walk is not a base-class walk, so the nested class gets its own callback commands. These
    // count as commands, so in variant 1 a class with callbacks is kept even if none of its fields
    // are. The node's address stays valid because the walk ends before this call returns.
    WalkScriptClassFields(inner, nested, false, &node);
    list.depthWarning |= nested.depthWarning;
    if (IsVariantOne(context.key) && nested.commands.empty())
        return;
    // Counts all levels below the head, not just direct fields. A struct with two floats and an
    // inner struct of three ints gives 2 + 1 + 3 = 6: two floats, the inner head (its own count is
    // 3) and three ints.
    head.nestedCommandCount = int32_t(nested.commands.size());
    list.commands.push_back(head);
    for (const SerializationCommand& command : nested.commands)
        list.commands.push_back(command);
}

sr::Class* ElementClassOf(const ScriptFieldNode& node)
{
    if (node.typeKind == kScriptingTypeSZArray)
        return node.fieldClass->elementClass;
    // For a list, the element comes from the type of its items field; if that field is not found,
    // the first generic argument is used, and a class without arguments gives null, which drops
    // the field.
    if (sr::Field* items = ManagedListItemsField(node.fieldClass))
        return ManagedTypeClassOrElementClass(ManagedFieldType(items));
    return node.fieldClass->genericArguments.empty() ? nullptr : node.fieldClass->genericArguments[0];
}

void EmitArrayOrList(const ScriptFieldWalkContext& context, const ScriptFieldNode& node, SerializationCommandList& list)
{
    sr::Class* element = ElementClassOf(node);
    if (element == nullptr)
        return;
    const TransferFunctionScriptingTraitsCache& traits = *context.traits;
    const uint32_t elementKind = ScriptingTypeKindOfClass(element);
    SerializationCommand command = MakeCommand(traits.listExecutor, node, node.metaFlags);
    command.elementClass = element;
    command.elementTypeKind = elementKind;

    // The table is asked before the element kind is tested, so any element class with an array
    // executor is accepted. An entry without one falls through and is treated like a class with no
    // entry.
    if (const ScriptingFieldTraits* entry = FindScriptFieldTraits(traits, element, node.field, *context.core);
        entry != nullptr && entry->array != nullptr)
    {
        // Variant 1 serves reference remapping, so an array of plain values such as ints adds
        // nothing to it.
        if (IsVariantOne(context.key) && !entry->holdsObjectReferences)
            return;
        command.metaFlags |= entry->extraMetaFlags;
        command.elementExecutor = entry->array;
        list.commands.push_back(command);
        return;
    }
    // Elements that are themselves arrays or generic instances stop here: for int[][] the element
    // kind is 0x1D, and for a list of lists it is 0x15, so neither gets a command.
    if (elementKind != kScriptingTypeValueType && elementKind != kScriptingTypeClass)
        return;
    command.elementClassName = ManagedClassName(element);
    // With the attribute, the elements are never walked inline, even when the check below refuses
    // them; the field then has no command at all.
    if (HasAttribute(node.field, context.core->serializeReference))
    {
        if (IsSerializableScriptClass(element, true) && !IsVariantOne(context.key))
        {
            command.isManagedReference = 1;
            command.elementExecutor = traits.managedReference.array;
            list.commands.push_back(command);
            list.depthWarning = 0;
        }
        return;
    }
    if (!IsSerializableScriptClass(element, false))
        return;
    command.elementExecutor = traits.nestedObject.array;
    AppendNested(context, node, element, command, list);
}

void EmitFixedBuffer(const ScriptFieldWalkContext& context, const ScriptFieldNode& node, SerializationCommandList& list)
{
    // The C# compiler turns a fixed buffer into a struct whose single field has this name and the
    // element's type; for "fixed int data[4]" that type is int.
    sr::Field* elementField = ManagedClassFieldByName(node.fieldClass, "FixedElementField");
    sr::Class* element = elementField != nullptr ? ManagedTypeClassOrElementClass(ManagedFieldType(elementField)) : nullptr;
    if (element == nullptr)
        return;
    // Matches the exact element class only, with none of the enum or engine-object handling of
    // FindScriptFieldTraits. The first matching entry decides.
    for (const ScriptingFieldTraits& entry : context.traits->entries)
    {
        if (entry.klass != element)
            continue;
        // An entry without a fixed-buffer executor cannot carry the buffer.
        if (entry.fixedBuffer != nullptr)
            list.commands.push_back(
                MakeCommand(entry.fixedBuffer, node, node.metaFlags | entry.extraMetaFlags | kSerializationCommandFixedBuffer));
        return;
    }
}

void EmitOther(const ScriptFieldWalkContext& context, const ScriptFieldNode& node, SerializationCommandList& list)
{
    const TransferFunctionScriptingTraitsCache& traits = *context.traits;
    uint32_t metaFlags = node.metaFlags;
    if (const ScriptingFieldTraits* entry = FindScriptFieldTraits(traits, node.fieldClass, node.field, *context.core))
    {
        // The extra flags are kept even when the entry has no single executor, so a nested or
        // managed-reference command made further down carries them too.
        metaFlags |= entry->extraMetaFlags;
        if (entry->single != nullptr)
        {
            if (IsVariantOne(context.key) && !entry->holdsObjectReferences)
                return;
            list.commands.push_back(MakeCommand(entry->single, node, metaFlags));
            return;
        }
    }
    if (node.typeKind != kScriptingTypeValueType && node.typeKind != kScriptingTypeClass)
    {
        // Generic instances are refused here except for the one named in the core classes, which
        // is compared by name without its namespace and then goes on like a plain struct or class.
        const char* exposed = context.core->exposedReferenceName;
        if (node.typeKind != kScriptingTypeGenericInstance || exposed == nullptr ||
            std::strcmp(ManagedClassName(node.fieldClass), exposed) != 0)
            return;
    }
    // No field of the class is walked for a managed reference, so a class that refers to itself
    // this way cannot recurse here.
    if (HasAttribute(node.field, context.core->serializeReference))
    {
        SerializationCommand command = MakeCommand(traits.managedReference.single, node, metaFlags);
        command.isManagedReference = 1;
        list.commands.push_back(command);
        return;
    }
    if (!IsSerializableScriptClass(node.fieldClass, false))
        return;
    AppendNested(context, node, node.fieldClass, MakeCommand(traits.nestedObject.single, node, metaFlags), list);
}

// The implementation of a callback method that the class uses, found on a fresh
// instance (no constructor run).
const sr::Method* CallbackImplementation(sr::Class* klass, const sr::Method* interfaceMethod)
{
    if (interfaceMethod == nullptr)
        return nullptr;
    ScriptingObjectPtr instance = NewManagedObject(klass);
    return instance != nullptr ? ManagedVirtualMethodOf(instance, interfaceMethod) : nullptr;
}

void AddCallbackCommand(const ScriptFieldWalkContext& context, SerializationCommandList& list, bool before)
{
    const CoreSerializationClasses& core = *context.core;
    if (core.callbackReceiver == nullptr || !DerivesFrom(context.klass, core.callbackReceiver))
        return;
    const sr::Method* method = CallbackImplementation(context.klass, before ? core.onBeforeSerialize : core.onAfterDeserialize);
    if (method == nullptr)
        return;
    // The field pointer and offset stay at their defaults, as the command concerns the whole
    // object. The two flags tell the shared callback executor which moment the command stands for.
    SerializationCommand command;
    command.executor = context.traits->callbackExecutor;
    command.callbackMethod = method;
    command.beforeSerialize = before ? 1 : 0;
    command.afterDeserialize = before ? 0 : 1;
    list.commands.push_back(command);
}

// Ends the climb at the engine's and core library's own classes, so their fields are never listed.
// For Enemy : Actor : MonoBehaviour, Actor is still walked and MonoBehaviour is not.
bool StopsBaseWalk(const sr::Class* parent, const CoreSerializationClasses& core)
{
    return parent == nullptr || parent == core.monoBehaviour || parent == core.scriptableObject ||
           parent == core.engineObject || IsManagedDictionaryClass(parent) || ManagedClassImage(parent) == CoreLibraryImage();
}

// The script asset of the class, for the warning's context (main thread only).
int32_t ScriptAssetOfClass(const sr::Class* klass)
{
    if (klass == nullptr || !IsMainThread())
        return 0;
    // Goes through all the script assets, which is acceptable only because it runs when a warning
    // is logged and not on normal builds.
    dynamic_array<Object*> scripts(kMemTempAlloc);
    Object::CollectObjectsOfType(MonoScript::GetTypeStatic(), scripts, true);
    for (Object* object : scripts)
        if (static_cast<MonoScript*>(object)->GetScriptClass() == klass)
            return object->GetInstanceID();
    return 0;
}

void ReportDepthLimit(const ScriptFieldNode& node)
{
    core::string hierarchy(kMemTempAlloc);
    // Climbs from the rejected field outwards, so the deepest level is printed first. A field cut
    // at depth 8 gives nine lines, numbered 8 down to 0.
    for (const ScriptFieldNode* n = &node; n != nullptr; n = n->parent)
        hierarchy += FormatText("%i: %s\n", int(n->depth), FormatScriptFieldName(*n).c_str());
    // The text names the limit less one: 8 - 1 = 7, the deepest level at which a class, array or
    // list field is still taken.
    const core::string message = FormatText(
        "Serialization depth limit %i exceeded at '%s'. There may be an object composition cycle in one or more of "
        "your serialized classes.\n\nSerialization hierarchy:\n%s",
        int(kSerializationDepthLimit - 1), FormatScriptFieldName(node).c_str(), hierarchy.c_str());
    DebugStringToFile(message.c_str(), kEmitSerializationCommandsSource, 0, kScriptingWarning,
        ScriptAssetOfClass(node.declaringClass));
}
}

core::string FormatScriptFieldName(const ScriptFieldNode& node)
{
    const char* ns = node.declaringClass != nullptr ? ManagedClassNamespace(node.declaringClass) : "";
    const char* klass = node.declaringClass != nullptr ? ManagedClassName(node.declaringClass) : "";
    const char* name = node.name != nullptr ? node.name : "";
    if (ns != nullptr && ns[0] != '\0')
        return FormatText("%s::%s.%s", ns, klass, name);
    return FormatText("%s.%s", klass, name);
}

bool IsSerializableScriptClass(const sr::Class* klass, bool forManagedReference)
{
    if (klass == nullptr)
        return false;
    // An inline value must be of a class that can be created as it stands, so abstract classes
    // fail there, while a reference may point at a derived object. Without the serializable mark,
    // only an interface held by reference passes.
    if ((ManagedClassFlags(klass) & sr::kClassSerializable) != 0)
    {
        if (!forManagedReference && (ManagedClassIsAbstract(klass) || ManagedClassIsInterface(klass)))
            return false;
    }
    else if (!(forManagedReference && ManagedClassIsInterface(klass)))
        return false;
    // The mark alone is not enough: System.DateTime is marked serializable, but it belongs to the
    // core library and is refused.
    return IsFromScriptAssembly(klass);
}

// The result points into the table, so it must not outlive it or be kept across changes to its
// entries.
const ScriptingFieldTraits* FindScriptFieldTraits(const TransferFunctionScriptingTraitsCache& traits, sr::Class* klass,
    const sr::Field* field, const CoreSerializationClasses& core)
{
    if (klass == nullptr)
        return nullptr;
    // An enum is handled as its underlying integer, so a byte enum uses the entry for byte. I8 and
    // U8 are not supported: they log an error if the field is known and give null.
    if (ManagedClassIsEnum(klass))
    {
        sr::Class* base = ManagedClassEnumBaseType(klass);
        const uint32_t baseKind = base != nullptr ? uint32_t(ManagedTypeKind(ManagedClassType(base))) : 0;
        if (base == nullptr || baseKind == uint32_t(sr::TypeCode::I8) || baseKind == uint32_t(sr::TypeCode::U8))
        {
            if (field != nullptr)
                DebugStringToFile(UnsupportedEnumFieldMessage(field).c_str(), kEmitSerializationCommandsSource, 0, kError);
            return nullptr;
        }
        klass = base;
    }
    // Exact entries go before the engine-object fallback, so a table can give one engine class an
    // executor of its own.
    for (const ScriptingFieldTraits& entry : traits.entries)
        if (entry.klass == klass)
            return &entry;
    // Only kind 0x12 reaches the fallback. A field typed as a generic instance is 0x15 and gets
    // null, even if it derives from the engine's object class; a plain class derived from that
    // instance does match.
    if (ScriptingTypeKindOfClass(klass) == kScriptingTypeClass && DerivesFrom(klass, core.engineObject))
        return &traits.objectReference;
    return nullptr;
}

bool ShouldTransferField(SerializationCommandList& list, const sr::Class* declaringClass, int32_t depth,
    ScriptFieldNode& node, const CoreSerializationClasses& core)
{
    // Cleared before the first return, so an accepted node enters the emit step with no leftover
    // flags.
    node.metaFlags = 0;
    if (node.field == nullptr || node.fieldClass == nullptr)
        return false;
    if ((node.attributeFlags & (sr::kFieldStatic | sr::kFieldInitOnly | sr::kFieldNotSerialized)) != 0)
        return false;
    if (IsManagedDictionaryClass(node.fieldClass))
        return false;
    if (node.typeKind == kScriptingTypeClass)
    {
        if (DerivesFrom(node.fieldClass, core.multicastDelegate))
            return false;
        // A value of the class inside itself would nest without end; a reference
        // to another object of the class (by engine or managed reference) does not.
        if (node.fieldClass == declaringClass && !DerivesFrom(node.fieldClass, core.engineObject) &&
            !HasAttribute(node.field, core.serializeReference))
            return false;
    }
    // Struct and primitive fields are not cut by depth. A struct cannot contain itself by value,
    // so a cycle must pass through one of the kinds tested here.
    const bool deepKind = node.typeKind == kScriptingTypeClass || node.typeKind == kScriptingTypeSZArray ||
                          IsManagedListClass(node.fieldClass);
    if (depth >= kSerializationDepthLimit && deepKind)
    {
        if (!list.depthWarning)
        {
            list.depthWarning = 1;
            ReportDepthLimit(node);
        }
        return false;
    }
    if (node.name == nullptr || std::strchr(node.name, '.') != nullptr)
        return false;
    // The low three bits hold one access value and not separate flags. Public is 6 and protected
    // is 4, so testing a single bit would confuse them; they must be masked and compared as a
    // whole.
    if ((node.attributeFlags & 0x7u) == sr::kFieldPublic)
        return true;
    // The attribute is looked up on the class that declares the field. During a base-class walk
    // that is the base, so putting it on a derived class does not open up the base's private
    // fields.
    if (core.serializePrivateVariables != nullptr && declaringClass != nullptr &&
        ManagedClassHasAttribute(declaringClass, core.serializePrivateVariables))
        return true;
    if (HasAttribute(node.field, core.serializeField))
        return true;
    return HasAttribute(node.field, core.serializeReference);
}

void EmitSerializationCommandsForField(const ScriptFieldWalkContext& context, const ScriptFieldNode& node,
    SerializationCommandList& list)
{
    if (context.core == nullptr || context.traits == nullptr || node.fieldClass == nullptr)
        return;
    // Arrays and lists come first because a list is a generic instance, which the plain path would
    // refuse. C# allows fixed buffers only inside structs, so that branch needs a parent field.
    if (node.typeKind == kScriptingTypeSZArray || IsManagedListClass(node.fieldClass))
        EmitArrayOrList(context, node, list);
    else if (node.typeKind == kScriptingTypeValueType && node.parent != nullptr &&
             HasAttribute(node.field, context.core->fixedBufferAttribute))
        EmitFixedBuffer(context, node, list);
    else
        EmitOther(context, node, list);
}

void WalkScriptClassFields(const ScriptFieldWalkContext& context, SerializationCommandList& list, bool isBaseClass,
    const ScriptFieldNode* parent)
{
    if (context.klass == nullptr || context.traits == nullptr || context.core == nullptr)
        return;
    // Added before any field so that it precedes them in the list. Base-class walks skip it, since
    // the method found for the object's own class already covers inherited implementations.
    if (!isBaseClass)
        AddCallbackCommand(context, list, true);

    sr::Class* base = ManagedClassParent(context.klass);
    // The recursion climbs first and emits on the way back, so the fields of the topmost script
    // class lead the list. Depth and parent stay the same, because inherited fields lie in the
    // same object.
    if (!StopsBaseWalk(base, *context.core))
    {
        ScriptFieldWalkContext baseContext = context;
        baseContext.klass = base;
        WalkScriptClassFields(baseContext, list, true, parent);
    }

    dynamic_array<sr::Field*> fields(kMemTempAlloc);
    ManagedClassFields(context.klass, fields);
    for (sr::Field* f : fields)
    {
        // Lives for one turn of the loop. Nodes of nested walks point back to it through their
        // parent, which works because those walks finish within the emit call below.
        ScriptFieldNode node;
        node.field = f;
        node.name = ManagedFieldName(f);
        node.type = ManagedFieldType(f);
        node.fieldClass = node.type != nullptr ? node.type->GetClass() : nullptr;
        node.typeKind = ScriptingTypeKindOfClass(node.fieldClass);
        node.attributeFlags = ManagedFieldFlags(f);
        node.declaringClass = context.klass;
        node.key = context.key;
        node.depth = context.depth;
        node.core = context.core;
        node.parent = parent;
        if (ShouldTransferField(list, context.klass, context.depth, node, *context.core))
            EmitSerializationCommandsForField(context, node, list);
    }

    // 0x0007 is the remap key with transfer flag 0x1 set: (1 << 8) ^ 0x107 = 0x007. Those lists
    // get the before-serialize command but no after-deserialize one. With the flag clear the key
    // is 0x107, and both are added.
    if (!isBaseClass && context.key != 0x0007)
        AddCallbackCommand(context, list, false);
}
