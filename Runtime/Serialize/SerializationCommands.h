#pragma once
// The direct-memory serialization of script objects: for each script class and
// kind of transfer a flat list of commands is built once, each naming a
// transfer function and the field it runs on; reading or writing an object then
// runs the list instead of walking the class's fields by reflection.
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"

namespace sr
{
struct Class;
struct Field;
struct TypeDesc;
}

struct SerializationCommand;
struct SerializationCommandArguments;
// A transfer function of a command: runs one step of a transfer of a script object.
typedef void (*ScriptingTransferFunction)(const SerializationCommand& command, SerializationCommandArguments& arguments);

// The runtime's type codes the command builder tells apart.
enum ScriptingTypeKind : int32_t
{
    kScriptingTypeValueType = 17,
    kScriptingTypeClass = 18,
    kScriptingTypeGenericInstance = 21,
    kScriptingTypeSZArray = 29,
};

// The type kind of a field or element type of this class: generic instances are
// told apart from plain classes and structs.
int32_t ScriptingTypeKindOfClass(const sr::Class* klass);

// Command flag of a fixed-size buffer inside a struct.
enum { kSerializationCommandFixedBuffer = 0x8000000 };
// Depth of class, array or list fields beyond which a build stops.
enum { kMaxSerializationDepth = 7 };

struct ScriptingFieldDescriptor
{
    sr::Field* field = nullptr;
    const char* name = nullptr;
    int32_t offset = 0; // in the object, header included
    sr::Class* typeClass = nullptr;
    const char* typeClassName = nullptr;
    int32_t typeKind = 0;
    bool isValueType = false;
};

struct SerializationCommand
{
    ScriptingTransferFunction function = nullptr;
    ScriptingFieldDescriptor field;
    uint32_t flags = 0;
    // Element class of an array command, where the command has one.
    const char* elementClassName = nullptr;
    ScriptingTransferFunction elementFunction = nullptr;
    // Commands after this one that describe its element or nested class.
    int32_t followingCommandCount = 0;
    bool isManagedReference = false;
};

struct SerializationCommandList
{
    dynamic_array<SerializationCommand> commands;
    // Set when the depth-limit message was logged, so that a build logs it once.
    uint8_t depthLimitReported = 0;

    SerializationCommandList();
};

// One known type with its transfer functions.
struct TransferFunctionScriptingTraits
{
    sr::Class* klass = nullptr;
    ScriptingTransferFunction single = nullptr;
    ScriptingTransferFunction array = nullptr;
    ScriptingTransferFunction fixedBuffer = nullptr;
    uint32_t flags = 0;
    bool relevantToSelectiveBuild = false;
};

struct TransferFunctionScriptingTraitsCache
{
    dynamic_array<TransferFunctionScriptingTraits> entries;
    // For classes derived from the engine's object class.
    TransferFunctionScriptingTraits engineObjectEntry;

    // The functions the builder puts into commands by role.
    ScriptingTransferFunction arrayFunction = nullptr;
    ScriptingTransferFunction nestedClassElementFunction = nullptr;
    ScriptingTransferFunction managedReferenceElementFunction = nullptr;
    ScriptingTransferFunction managedReferenceFunction = nullptr;
    ScriptingTransferFunction nestedClassFunction = nullptr;

    TransferFunctionScriptingTraitsCache();
};

// The script classes the builder asks about, looked up by name.
struct SerializationScriptClasses
{
    sr::Class* engineObject = nullptr;              // SedgeEngine.Object
    sr::Class* serializeField = nullptr;            // SedgeEngine.SerializeField
    sr::Class* serializeReference = nullptr;        // SedgeEngine.SerializeReference
    sr::Class* serializePrivateVariables = nullptr; // SedgeEngine.SerializePrivateVariables
    sr::Class* fixedBufferAttribute = nullptr;      // System.Runtime.CompilerServices.FixedBufferAttribute
    sr::Class* delegate = nullptr;                  // System.Delegate
    const char* exposedReferenceName = "ExposedReference`1";
};
// From the loaded engine assemblies and the core library.
SerializationScriptClasses FindSerializationScriptClasses();

// What the builder knows of one field while it decides on it.
struct ScriptingFieldInfo
{
    sr::Field* field = nullptr;
    const char* name = nullptr;
    const sr::TypeDesc* type = nullptr;
    sr::Class* fieldClass = nullptr; // the class of the field's type
    sr::Class* declaringClass = nullptr;
    int32_t typeKind = 0;
    uint32_t attributeFlags = 0;
    uint8_t transferKind = 0;
    uint8_t selective = 0;
    uint32_t flags = 0;
    int32_t depth = 0;
    const SerializationScriptClasses* classes = nullptr;
    const ScriptingFieldInfo* enclosing = nullptr;
};

struct SerializationBuilderContext
{
    sr::Class* buildClass = nullptr; // the class whose fields are being visited
    const SerializationScriptClasses* classes = nullptr;
    const TransferFunctionScriptingTraitsCache* traits = nullptr;
};

// Per build: the transfer kind and whether only fields relevant to it are kept.
struct SerializationBuilderState
{
    uint8_t transferKind = 0;
    uint8_t selective = 0;
};

// Whether a field takes part in serialization. Logs the depth-limit message once
// per build (the list's flag).
bool ShouldTransferField(SerializationCommandList& list, const sr::Class* klass, int32_t depth,
    const ScriptingFieldInfo& field, const SerializationScriptClasses& classes);

// Appends the commands of one field to the list.
void EmitSerializationCommandsForField(const SerializationBuilderContext& context, const ScriptingFieldInfo& field,
    SerializationCommandList& list, const SerializationBuilderState& state);

// The commands of a class: its bases first (not the engine's root script
// classes), then its fields in declaration order. `enclosing` is the field
// whose class is being built (null at the top level).
void BuildSerializationCommandsForClass(sr::Class* klass, const SerializationScriptClasses& classes,
    const TransferFunctionScriptingTraitsCache& traits, const SerializationBuilderState& state,
    SerializationCommandList& list, int32_t depth = 0, const ScriptingFieldInfo* enclosing = nullptr);

// Serializable test: marked serializable, neither abstract nor an interface, from
// a script assembly. Managed-reference test: marked serializable or an interface,
// from a script assembly.
bool IsSerializableScriptClass(const sr::Class* klass);
bool IsManagedReferenceScriptClass(const sr::Class* klass);

// The source logged with the unsupported-enum message.
extern const char kEmitSerializationCommandsSource[];
void ReportUnsupportedEnumType(const char* message);
