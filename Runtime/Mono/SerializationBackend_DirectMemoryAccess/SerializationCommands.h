#pragma once
// The direct-memory serialization of script objects: for each script class and
// kind of transfer a flat list of commands is built once, each naming the
// executor that moves one field and carrying the field's offset and type;
// transferring an object then runs the list with the object as base instead of
// walking the class's fields by reflection.
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Core/Containers/String.h"

namespace sr
{
struct Class;
struct Field;
struct Method;
struct TypeDesc;
}

struct SerializationCommand;
struct ScriptingTransferContext;
// Moves one field (or one run of nested fields) between script memory and a visitor.
typedef void (*SerializationCommandExecutor)(const SerializationCommand& command, ScriptingTransferContext& context);

// The runtime's element-type codes the command builder tells apart.
enum ScriptingTypeKind : uint32_t
{
    kScriptingTypeValueType = 0x11,
    kScriptingTypeClass = 0x12,
    kScriptingTypeGenericInstance = 0x15,
    kScriptingTypeSZArray = 0x1D,
};

// The type kind of a field or element type of this class: generic instances are
// told apart from plain classes and structs.
uint32_t ScriptingTypeKindOfClass(const sr::Class* klass);

// Transfer slots: one traits table and one command list per visitor.
enum TransferSlot : uint8_t
{
    kSlotSequentialBinaryRead = 1,
    kSlotSequentialBinaryWrite = 3,
    kSlotSafeBinaryRead = 5,
    kSlotTypeTreeBuilder = 6,
    kSlotInstanceIDRemap = 7,
    kSlotJSONWrite = 8,
    kSlotJSONRead = 9,
};

// Low byte: the slot; high byte: a variant (only the remap slot has one).
typedef uint16_t CommandListKey;
inline uint8_t CommandListKeySlot(CommandListKey key) { return uint8_t(key & 0xFF); }
inline uint8_t CommandListKeyVariant(CommandListKey key) { return uint8_t(key >> 8); }
// Variant 1 (flag 0x1 clear) keeps only what can hold engine-object references.
inline CommandListKey RemapCommandListKey(uint32_t transferFlags) { return CommandListKey(((transferFlags & 1u) << 8) ^ 0x107u); }
inline CommandListKey CommandListKeyFor(uint8_t slot, uint32_t transferFlags)
{
    return slot == kSlotInstanceIDRemap ? RemapCommandListKey(transferFlags) : CommandListKey(slot);
}

// Meta flag of a fixed-size buffer inside a struct.
enum { kSerializationCommandFixedBuffer = 0x8000000 };
// Class, array and list fields this many levels below the object are cut.
enum { kSerializationDepthLimit = 8 };

struct SerializationCommand
{
    SerializationCommandExecutor executor = nullptr;
    sr::Field* field = nullptr;
    const char* fieldName = nullptr;
    const char* typeClassName = nullptr;
    // For an array or list field: the array or list class.
    sr::Class* typeClass = nullptr;
    uint32_t typeKind = 0;
    // In the object, the 16-byte header included.
    int32_t fieldOffset = 0;
    uint8_t isManagedReference = 0;
    uint32_t metaFlags = 0;
    // List commands: the element class; others: the class of objects an executor creates.
    sr::Class* elementClass = nullptr;
    uint32_t elementTypeKind = 0;
    const char* elementClassName = nullptr;
    SerializationCommandExecutor elementExecutor = nullptr;
    // Nested-object commands: the commands of the nested class follow directly.
    int32_t nestedCommandCount = 0;
    uint8_t isValueType = 0;
    const sr::Method* callbackMethod = nullptr;
    uint8_t beforeSerialize = 0;
    uint8_t afterDeserialize = 0;
};

struct SerializationCommandList
{
    dynamic_array<SerializationCommand> commands;
    // Set once the depth-limit warning was logged while building.
    uint8_t depthWarning = 0;

    SerializationCommandList();
};

// One field kind of a traits table.
struct ScriptingFieldTraits
{
    sr::Class* klass = nullptr;
    SerializationCommandExecutor single = nullptr;
    SerializationCommandExecutor array = nullptr;
    SerializationCommandExecutor fixedBuffer = nullptr;
    uint32_t extraMetaFlags = 0;
    uint8_t holdsObjectReferences = 0;
};

// The executors of one transfer slot.
struct TransferFunctionScriptingTraitsCache
{
    dynamic_array<ScriptingFieldTraits> entries;
    SerializationCommandExecutor callbackExecutor = nullptr;
    SerializationCommandExecutor listExecutor = nullptr;
    ScriptingFieldTraits nestedObject;
    ScriptingFieldTraits managedReference;
    // Every class derived from the engine's object class (a persistent reference).
    ScriptingFieldTraits objectReference;

    TransferFunctionScriptingTraitsCache();
};

// The script classes the builder asks about.
struct CoreSerializationClasses
{
    sr::Class* engineObject = nullptr;              // SedgeEngine.Object
    sr::Class* monoBehaviour = nullptr;             // SedgeEngine.MonoBehaviour
    sr::Class* scriptableObject = nullptr;          // SedgeEngine.ScriptableObject
    sr::Class* serializeField = nullptr;            // SedgeEngine.SerializeField
    sr::Class* serializeReference = nullptr;        // SedgeEngine.SerializeReference
    sr::Class* serializePrivateVariables = nullptr; // SedgeEngine.SerializePrivateVariables
    sr::Class* callbackReceiver = nullptr;          // SedgeEngine.ISerializationCallbackReceiver
    sr::Method* onBeforeSerialize = nullptr;
    sr::Method* onAfterDeserialize = nullptr;
    sr::Class* fixedBufferAttribute = nullptr;      // System.Runtime.CompilerServices.FixedBufferAttribute
    sr::Class* multicastDelegate = nullptr;         // System.MulticastDelegate
    const char* exposedReferenceName = "ExposedReference`1";
};
// The engine's classes from "SedgeEngine.CoreModule.dll" and the core library.
CoreSerializationClasses FindCoreSerializationClasses();
// The set found when the script assemblies were last loaded (found on first use otherwise).
const CoreSerializationClasses& GetCoreSerializationClasses();
void RefreshCoreSerializationClasses();

// The state of one walk over one class.
struct ScriptFieldWalkContext
{
    sr::Class* klass = nullptr;
    const CoreSerializationClasses* core = nullptr;
    int32_t depth = 0;
    CommandListKey key = 0;
    const TransferFunctionScriptingTraitsCache* traits = nullptr;
};

// One candidate field during a walk.
struct ScriptFieldNode
{
    sr::Field* field = nullptr;
    sr::Class* fieldClass = nullptr;
    const sr::TypeDesc* type = nullptr;
    uint32_t typeKind = 0;
    uint32_t attributeFlags = 0;
    const char* name = nullptr;
    sr::Class* declaringClass = nullptr;
    CommandListKey key = 0;
    uint32_t metaFlags = 0;
    int32_t depth = 0;
    const CoreSerializationClasses* core = nullptr;
    // The field of the enclosing class whose class is being walked; null at depth 0.
    const ScriptFieldNode* parent = nullptr;
};

// Appends the commands of every serialized field of the context's class (base
// classes first) to the list; the object's own class (not a base-class walk)
// also gets its serialization callback commands.
void WalkScriptClassFields(const ScriptFieldWalkContext& context, SerializationCommandList& list, bool isBaseClass,
    const ScriptFieldNode* parent);

// Whether a field takes part; logs the depth-limit warning once per build.
bool ShouldTransferField(SerializationCommandList& list, const sr::Class* declaringClass, int32_t depth,
    ScriptFieldNode& node, const CoreSerializationClasses& core);

// Value (or class) held inline: marked serializable, neither abstract nor an
// interface. Held by managed reference: marked serializable, or an interface.
// Either way only classes of the loaded script assemblies, never the core library's.
bool IsSerializableScriptClass(const sr::Class* klass, bool forManagedReference);

// The kind entry of a field class (enums by their underlying type), the
// object-reference entry for engine objects, or null.
const ScriptingFieldTraits* FindScriptFieldTraits(const TransferFunctionScriptingTraitsCache& traits, sr::Class* klass,
    const sr::Field* field, const CoreSerializationClasses& core);

// Appends the commands of one accepted field.
void EmitSerializationCommandsForField(const ScriptFieldWalkContext& context, const ScriptFieldNode& node,
    SerializationCommandList& list);

// "Namespace::Class.field", or "Class.field" without a namespace.
core::string FormatScriptFieldName(const ScriptFieldNode& node);

// The source logged with the unsupported-enum message.
extern const char kEmitSerializationCommandsSource[];
