/*
 * Turns the fields of a script class into a flat list of serialization commands. A build visits
 * the base classes first, then the class's own fields; a filter decides whether a field takes
 * part, and a dispatcher sends it down the array, fixed-buffer or general path. Nested classes
 * recurse into the build with a fresh list, whose commands are then placed behind a head command
 * that counts them. The traits cache says which types map straight to a transfer function, and the
 * depth limit ends the recursion for classes that contain one another.
 */
#include "Runtime/Serialize/SerializationCommands.h"

#include <cstring>

#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptingApi.h"

const char kEmitSerializationCommandsSource[] =
    "Runtime/Mono/SerializationBackend_DirectMemoryAccess/EmitSerializationCommandsForField";

SerializationCommandList::SerializationCommandList() : commands(kMemSerialization)
{
}

TransferFunctionScriptingTraitsCache::TransferFunctionScriptingTraitsCache() : entries(kMemSerialization)
{
}

int32_t ScriptingTypeKindOfClass(const sr::Class* klass)
{
    // Gives 0 for a missing class, a value that matches none of the kinds the builder tests for.
    if (klass == nullptr)
        return 0;
    const sr::TypeDesc* type = ManagedClassType(klass);
    const int32_t code = int32_t(ManagedTypeKind(type));
    // An array keeps its own code even if it counts as inflated, so the array path still
    // recognises it. Other inflated classes report the generic-instance code whether they are
    // classes or structs: a list of ints gives 21, not 18.
    if (code != kScriptingTypeSZArray && ManagedClassIsInflated(klass))
        return kScriptingTypeGenericInstance;
    return code;
}

SerializationScriptClasses FindSerializationScriptClasses()
{
    SerializationScriptClasses classes;
    classes.engineObject = FindManagedClass("SedgeEngine.dll", "SedgeEngine", "Object");
    classes.serializeField = FindManagedClass("SedgeEngine.dll", "SedgeEngine", "SerializeField");
    classes.serializeReference = FindManagedClass("SedgeEngine.dll", "SedgeEngine", "SerializeReference");
    classes.serializePrivateVariables = FindManagedClass("SedgeEngine.dll", "SedgeEngine", "SerializePrivateVariables");
    classes.fixedBufferAttribute = FindCoreLibraryClass("System.Runtime.CompilerServices", "FixedBufferAttribute");
    classes.delegate = FindCoreLibraryClass("System", "Delegate");
    return classes;
}

void ReportUnsupportedEnumType(const char* message)
{
    DebugStringToFile(message, kEmitSerializationCommandsSource, 0, kError);
}

namespace
{
bool HasAttribute(const sr::Field* field, const sr::Class* attribute)
{
    // A null attribute class answers no before the runtime is asked, so a set of script classes
    // with empty entries can still be used; fields then simply lack that attribute.
    return field != nullptr && attribute != nullptr && ManagedFieldHasAttribute(field, attribute);
}

bool DerivesFrom(const sr::Class* klass, const sr::Class* base)
{
    // A class counts as derived from itself, so a field of the engine's object class takes the
    // same path as a field of one of its subclasses.
    return klass != nullptr && base != nullptr && (klass == base || ManagedClassIsSubclassOf(klass, base));
}

// Only classes of the game's own script assemblies, never the core library's.
bool IsFromScriptAssembly(const sr::Class* klass)
{
    const sr::Image* image = ManagedClassImage(klass);
    if (image == nullptr || image == CoreLibraryImage())
        return false;
    // Without a manager no class counts as a script class, so nested classes and managed
    // references in arrays are refused until one exists.
    const MonoManager* manager = MonoManagerInstanceOrNull();
    return manager != nullptr && manager->GetAssemblyIndexOfImage(image) != 0xFFFFFFFFu;
}

// The traits entry of a field or element class; null when it has none.
const TransferFunctionScriptingTraits* LookUpTraits(const SerializationBuilderContext& context, sr::Class* klass,
    const ScriptingFieldInfo& field)
{
    if (klass == nullptr)
        return nullptr;
    // An enum is looked up under its underlying type, so one based on int shares the entry of int.
    // A 64-bit enum, or one whose base type is missing, gets no entry; it is reported if there is
    // a field to name, and the caller goes on as for a type without traits.
    if (ManagedClassIsEnum(klass))
    {
        klass = ManagedClassEnumBaseType(klass);
        const CommonScriptingClasses* common = CommonScriptingClassesInstance();
        sr::Class* int64 = common && common->int64 ? common->int64 : FindCoreLibraryClass("System", "Int64");
        sr::Class* uint64 = common && common->uInt64 ? common->uInt64 : FindCoreLibraryClass("System", "UInt64");
        if (klass == nullptr || klass == int64 || klass == uint64)
        {
            if (field.field != nullptr)
                ReportUnsupportedEnumType(UnsupportedEnumFieldMessage(field.field).c_str());
            return nullptr;
        }
    }
    for (const TransferFunctionScriptingTraits& entry : context.traits->entries)
        if (entry.klass == klass)
            return &entry;
    // Reached without an exact match, so a class listed under its own name keeps its own
    // functions. A generic instance is left out even when it derives from the engine's object
    // class, because its kind is not the plain class kind.
    if (ScriptingTypeKindOfClass(klass) == kScriptingTypeClass && DerivesFrom(klass, context.classes->engineObject))
        return &context.traits->engineObjectEntry;
    return nullptr;
}

SerializationCommand MakeCommand(ScriptingTransferFunction function, const ScriptingFieldInfo& field, uint32_t flags)
{
    // The element function and the count of following commands stay at their defaults for the
    // caller to fill in. Names are held as bare pointers, so the strings behind them must outlive
    // the command list.
    SerializationCommand command;
    command.function = function;
    command.field.field = field.field;
    command.field.name = field.name;
    command.field.offset = field.field != nullptr ? ManagedFieldOffset(field.field) : 0;
    command.field.typeClass = field.fieldClass;
    command.field.typeClassName = field.fieldClass != nullptr ? ManagedClassName(field.fieldClass) : nullptr;
    command.field.typeKind = field.typeKind;
    command.field.isValueType = field.fieldClass != nullptr && ManagedClassIsValueType(field.fieldClass);
    command.flags = flags;
    return command;
}

// Builds `klass` into a new list one level deeper and appends the head command
// and the nested commands; a selective build drops a class without commands.
void AppendNested(const SerializationBuilderContext& context, const ScriptingFieldInfo& field, int32_t nestedDepth,
    sr::Class* klass, SerializationCommand head, SerializationCommandList& list, const SerializationBuilderState& state)
{
    // A separate list is needed because the head goes in front of the nested commands but carries
    // their number, known only after they are built. The flag is copied in first, so a depth
    // message already logged is not repeated further down.
    SerializationCommandList nested;
    nested.depthLimitReported = list.depthLimitReported;
    BuildSerializationCommandsForClass(klass, *context.classes, *context.traits, state, nested, nestedDepth, &field);
    // The flag belongs to the whole build: hand it back whatever is kept.
    list.depthLimitReported = list.depthLimitReported || nested.depthLimitReported;
    if (state.selective && nested.commands.empty())
        return;
    // Counts the commands of all deeper levels, not just the direct fields. For a class holding an
    // int and a nested class of two ints, the nested list is int, head with 2, int, int, so this
    // head gets 4. A build that is not selective keeps a head with 0.
    head.followingCommandCount = int32_t(nested.commands.size());
    list.commands.push_back(head);
    for (const SerializationCommand& command : nested.commands)
        list.commands.push_back(command);
}

void EmitArrayOrList(const SerializationBuilderContext& context, const ScriptingFieldInfo& field,
    SerializationCommandList& list, const SerializationBuilderState& state)
{
    sr::Class* elementClass = nullptr;
    if (field.typeKind == kScriptingTypeSZArray)
        elementClass = field.fieldClass->elementClass;
    else if (!field.fieldClass->genericArguments.empty())
        elementClass = field.fieldClass->genericArguments[0];
    if (elementClass == nullptr)
        return;
    // The copy differs only in depth. It keeps the array's name, declaring class and enclosing
    // link, so the depth message can list the array field in its hierarchy. The nested build holds
    // a pointer to this local, which lives until that build returns.
    ScriptingFieldInfo element = field;
    element.depth = field.depth + 1;
    const TransferFunctionScriptingTraitsCache& traits = *context.traits;

    // Comes before the test of the element's kind, so a primitive element with an array function
    // is served here by one command. An entry without such a function falls through to the class
    // handling below.
    if (const TransferFunctionScriptingTraits* entry = LookUpTraits(context, elementClass, field); entry && entry->array)
    {
        if (state.selective && !entry->relevantToSelectiveBuild)
            return;
        SerializationCommand command = MakeCommand(traits.arrayFunction, field, field.flags | entry->flags);
        command.elementFunction = entry->array;
        list.commands.push_back(command);
        return;
    }
    const int32_t elementKind = ScriptingTypeKindOfClass(elementClass);
    // Without a traits entry, an element that is itself an array or a generic instance, as in
    // int[][] or a list of lists, ends here and gives no command.
    if (elementKind != kScriptingTypeValueType && elementKind != kScriptingTypeClass)
        return;
    // Once the field carries this attribute, it is either written as an array of managed
    // references or dropped; it does not fall back to nested values.
    if (HasAttribute(field.field, context.classes->serializeReference))
    {
        if (IsManagedReferenceScriptClass(elementClass) && !state.selective)
        {
            SerializationCommand command = MakeCommand(traits.arrayFunction, field, field.flags);
            command.elementFunction = traits.managedReferenceElementFunction;
            command.isManagedReference = true;
            command.elementClassName = ManagedClassName(elementClass);
            list.commands.push_back(command);
            list.depthLimitReported = 0;
        }
        return;
    }
    if (!IsSerializableScriptClass(elementClass))
        return;
    SerializationCommand head = MakeCommand(traits.arrayFunction, field, field.flags);
    head.elementFunction = traits.nestedClassElementFunction;
    head.elementClassName = ManagedClassName(elementClass);
    // The element's fields sit one level below the array.
    AppendNested(context, element, element.depth, elementClass, head, list, state);
}

void EmitFixedBuffer(const SerializationBuilderContext& context, const ScriptingFieldInfo& field, SerializationCommandList& list)
{
    // In C#, a fixed-size buffer is a struct with a field of this name, and that field's type is
    // the element type to look for in the traits. Without the field nothing is emitted.
    sr::Field* elementField = ManagedClassFieldByName(field.fieldClass, "FixedElementField");
    sr::Class* elementClass = elementField ? ManagedTypeClassOrElementClass(ManagedFieldType(elementField)) : nullptr;
    if (elementClass == nullptr)
        return;
    for (const TransferFunctionScriptingTraits& entry : context.traits->entries)
    {
        if (entry.klass != elementClass)
            continue;
        // An entry without a fixed-buffer function cannot carry the buffer.
        if (entry.fixedBuffer != nullptr)
            list.commands.push_back(MakeCommand(entry.fixedBuffer, field, field.flags | entry.flags | kSerializationCommandFixedBuffer));
        return;
    }
}

void EmitOther(const SerializationBuilderContext& context, const ScriptingFieldInfo& field, SerializationCommandList& list,
    const SerializationBuilderState& state)
{
    const TransferFunctionScriptingTraitsCache& traits = *context.traits;
    uint32_t flags = field.flags;
    if (const TransferFunctionScriptingTraits* entry = LookUpTraits(context, field.fieldClass, field))
    {
        // Merged before the function is tested: an entry without a single function still passes
        // its flags on to the managed-reference or nested command built below.
        flags |= entry->flags;
        if (entry->single != nullptr)
        {
            if (state.selective && !entry->relevantToSelectiveBuild)
                return;
            list.commands.push_back(MakeCommand(entry->single, field, flags));
            return;
        }
    }
    // Beyond classes and structs, one generic type is let through, recognised by its name alone
    // without its namespace. Any other generic instance, array or primitive that found no function
    // above gives no command.
    if (field.typeKind != kScriptingTypeValueType && field.typeKind != kScriptingTypeClass)
    {
        const char* exposed = context.classes->exposedReferenceName;
        if (field.typeKind != kScriptingTypeGenericInstance || exposed == nullptr ||
            std::strcmp(ManagedClassName(field.fieldClass), exposed) != 0)
            return;
    }
    // A managed reference becomes one command without a nested build, so the fields of the class
    // behind it add neither commands nor depth here.
    if (HasAttribute(field.field, context.classes->serializeReference))
    {
        SerializationCommand command = MakeCommand(traits.managedReferenceFunction, field, flags);
        command.isManagedReference = true;
        list.commands.push_back(command);
        return;
    }
    if (!IsSerializableScriptClass(field.fieldClass))
        return;
    AppendNested(context, field, field.depth + 1, field.fieldClass, MakeCommand(traits.nestedClassFunction, field, flags), list, state);
}

void AppendHierarchy(core::string& out, const ScriptingFieldInfo* field)
{
    if (field == nullptr)
        return;
    // Recursing before adding its own line puts the outermost field first, so the text reads from
    // the top-level class down to the field that broke the limit.
    AppendHierarchy(out, field->enclosing);
    out += FormatText("%s.%s\n", field->declaringClass ? ManagedClassName(field->declaringClass) : "",
        field->name ? field->name : "");
}
}

bool IsSerializableScriptClass(const sr::Class* klass)
{
    if (klass == nullptr || (ManagedClassFlags(klass) & sr::kClassSerializable) == 0)
        return false;
    if (ManagedClassIsAbstract(klass) || ManagedClassIsInterface(klass))
        return false;
    return IsFromScriptAssembly(klass);
}

bool IsManagedReferenceScriptClass(const sr::Class* klass)
{
    if (klass == nullptr)
        return false;
    // Unlike the serializable test above, this one accepts abstract classes as long as they are
    // marked serializable, and interfaces even without the mark.
    if ((ManagedClassFlags(klass) & sr::kClassSerializable) == 0 && !ManagedClassIsInterface(klass))
        return false;
    return IsFromScriptAssembly(klass);
}

bool ShouldTransferField(SerializationCommandList& list, const sr::Class* klass, int32_t depth,
    const ScriptingFieldInfo& field, const SerializationScriptClasses& classes)
{
    if (field.field == nullptr || field.fieldClass == nullptr)
        return false;
    // These flags win over the attributes tested further down: a static or read-only field is
    // dropped even when it is marked for serialization.
    if ((field.attributeFlags & (sr::kFieldStatic | sr::kFieldInitOnly | sr::kFieldNotSerialized)) != 0)
        return false;
    if (IsManagedDictionaryClass(field.fieldClass) || DerivesFrom(field.fieldClass, classes.delegate))
        return false;
    // A class with a field of its own type would nest into itself down to the depth limit. Engine
    // objects are exempt, because the traits provide an entry for them. An array of the declaring
    // class is not caught here and runs into the depth limit instead.
    if (field.typeKind == kScriptingTypeClass && field.fieldClass == field.declaringClass &&
        !DerivesFrom(field.fieldClass, classes.engineObject))
        return false;
    if (field.name == nullptr || std::strchr(field.name, '.') != nullptr)
        return false;

    // In .NET metadata the low three bits hold one access level rather than separate flags. Public
    // is 6 and protected is 4, so testing single bits would confuse the two; the masked value is
    // compared as a whole.
    const bool isPublic = (field.attributeFlags & 0x7u) == sr::kFieldPublic;
    const bool takesPart = isPublic || HasAttribute(field.field, classes.serializeField) ||
        HasAttribute(field.field, classes.serializeReference) ||
        (classes.serializePrivateVariables != nullptr && klass != nullptr &&
            ManagedClassHasAttribute(klass, classes.serializePrivateVariables));
    if (!takesPart)
        return false;

    // Tested last, so the depth message appears just for a field that would otherwise have taken
    // part. Structs are not held to the limit themselves, but the class and array fields inside
    // them are.
    const bool deepKind = field.typeKind == kScriptingTypeClass || field.typeKind == kScriptingTypeSZArray ||
        IsManagedListClass(field.fieldClass);
    // Counting from 0 with a limit of 7, class, array and list fields pass at depths 0 to 7 and
    // are refused from 8 on, while an int at depth 8 still passes.
    if (deepKind && depth > kMaxSerializationDepth)
    {
        if (!list.depthLimitReported)
        {
            list.depthLimitReported = 1;
            core::string hierarchy(kMemTempAlloc);
            AppendHierarchy(hierarchy, &field);
            const core::string at = FormatText("%s.%s", klass ? ManagedClassName(klass) : "", field.name);
            const core::string message = FormatText(
                "Serialization depth limit %i exceeded at '%s'. There may be an object composition cycle in one or "
                "more of your serialized classes.\n\nSerialization hierarchy:\n%s",
                int(kMaxSerializationDepth), at.c_str(), hierarchy.c_str());
            WarningString(message.c_str());
        }
        return false;
    }
    return true;
}

void EmitSerializationCommandsForField(const SerializationBuilderContext& context, const ScriptingFieldInfo& field,
    SerializationCommandList& list, const SerializationBuilderState& state)
{
    if (context.classes == nullptr || context.traits == nullptr || field.fieldClass == nullptr)
        return;
    // Lists must be caught here: they are generic instances, a kind the general path would drop.
    // C# allows fixed-size buffers only in structs, and a field without an enclosing field is not
    // examined for one.
    if (field.typeKind == kScriptingTypeSZArray || IsManagedListClass(field.fieldClass))
        EmitArrayOrList(context, field, list, state);
    else if (field.typeKind == kScriptingTypeValueType && field.enclosing != nullptr &&
             HasAttribute(field.field, context.classes->fixedBufferAttribute))
        EmitFixedBuffer(context, field, list);
    else
        EmitOther(context, field, list, state);
}

void BuildSerializationCommandsForClass(sr::Class* klass, const SerializationScriptClasses& classes,
    const TransferFunctionScriptingTraitsCache& traits, const SerializationBuilderState& state,
    SerializationCommandList& list, int32_t depth, const ScriptingFieldInfo* enclosing)
{
    if (klass == nullptr)
        return;
    // The engine's own script classes and the core library hold no serialized fields.
    const sr::Image* engineImage = classes.engineObject ? ManagedClassImage(classes.engineObject) : nullptr;
    // Ends the climb through the base classes. Nothing above such a class is visited either, since
    // the return comes before the recursion to its parent.
    if (ManagedClassImage(klass) == CoreLibraryImage() || klass == classes.engineObject ||
        (engineImage != nullptr && ManagedClassImage(klass) == engineImage))
        return;
    // Base fields go into the same list at the same depth, because they belong to the same object;
    // unlike a nested class they get no head command.
    BuildSerializationCommandsForClass(ManagedClassParent(klass), classes, traits, state, list, depth, enclosing);

    SerializationBuilderContext context;
    context.buildClass = klass;
    context.classes = &classes;
    context.traits = &traits;
    dynamic_array<sr::Field*> fields(kMemTempAlloc);
    ManagedClassFields(klass, fields);
    for (sr::Field* f : fields)
    {
        ScriptingFieldInfo info;
        info.field = f;
        info.name = ManagedFieldName(f);
        info.type = ManagedFieldType(f);
        info.fieldClass = info.type ? info.type->GetClass() : nullptr;
        info.declaringClass = klass;
        info.typeKind = ScriptingTypeKindOfClass(info.fieldClass);
        info.attributeFlags = ManagedFieldFlags(f);
        info.transferKind = state.transferKind;
        info.selective = state.selective;
        info.depth = depth;
        info.classes = &classes;
        // Links to the caller's field description on the stack, which stays valid while this build
        // runs. The chain must not be kept after the call returns.
        info.enclosing = enclosing;
        if (ShouldTransferField(list, klass, depth, info, classes))
            EmitSerializationCommandsForField(context, info, list, state);
    }
}
