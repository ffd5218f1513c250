#pragma once
// Declaring and implementing engine classes.
//
// In the class body (the class derives from Object or a subclass):
//     DECLARE_OBJECT_CLASS(GameObject, EditorExtension)
// In the class's .cpp (after its Transfer template is visible):
//     IMPLEMENT_OBJECT_CLASS(GameObject, kClassGameObject)
//     IMPLEMENT_OBJECT_SERIALIZE(GameObject)
//     IMPLEMENT_OBJECT_CLASS_CALLBACKS(kClassGameObject, &InitClass, nullptr, &CleanupClass) // optional
//
// Concrete classes have a constructor (MemLabelId, ObjectCreationMode) and a
// template<class TransferFunction> void Transfer(TransferFunction&) that visits
// Super::Transfer first and then its own fields. The class table
// (ClassRegistration.cpp) gives each class ID its name, base, module and flags;
// a C++ class supplies its record, factory, size and callbacks.
#include <type_traits>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"

#define DECLARE_OBJECT_CLASS(ClassName, BaseName) \
public: \
    typedef BaseName Super; \
    static TypeRecord s_TypeRecord; \
    static const TypeRecord* GetTypeStatic() { return &s_TypeRecord; } \
    const TypeRecord* GetTypeRecord() const override { return &s_TypeRecord; } \
    void WriteBinary(SequentialBinaryWrite& transfer) override; \
    void ReadBinary(SequentialBinaryRead& transfer) override; \
    void RemapInstanceIDs(InstanceIDRemapTransfer& transfer) override; \
private:

// What a C++ class contributes to its registration.
struct ClassRegistration
{
    ClassRegistration(int32_t classID, TypeRecord* record, ObjectFactoryFunction factory, int32_t size,
        bool checksConsistency);
    ClassRegistration(int32_t classID, TypeRecord* record, ObjectFactoryFunction factory, int32_t size,
        bool checksConsistency, const char* className, int32_t baseClassID, bool isAbstract);

    int32_t classID;
    TypeRecord* record;
    ObjectFactoryFunction factory;
    int32_t size;
    bool checksConsistency;
    ClassCallbackFunction initializeClass = nullptr;
    ClassCallbackFunction postInitializeClass = nullptr;
    ClassCallbackFunction cleanupClass = nullptr;
    // For classes outside the engine's class table (tests, plug-ins).
    const char* className = nullptr;
    int32_t baseClassID = -1;
    bool isAbstract = false;
    ClassRegistration* next;

    static ClassRegistration* Find(int32_t classID);
    static void SetCallbacks(int32_t classID, ClassCallbackFunction init, ClassCallbackFunction postInit,
        ClassCallbackFunction cleanup);
};

// Sets the class callbacks of a class from a static initialiser.
struct ClassCallbackRegistration
{
    ClassCallbackRegistration(int32_t classID, ClassCallbackFunction init, ClassCallbackFunction postInit,
        ClassCallbackFunction cleanup);
};

// The member's type names the last class that declared it.
template<class T>
constexpr bool OverridesCheckConsistency()
{
    return !std::is_same_v<decltype(&T::CheckConsistency), void (Object::*)()>;
}

template<class T>
Object* ProduceObjectOfClass(MemLabelId label, ObjectCreationMode mode)
{
    if constexpr (std::is_abstract_v<T> || !std::is_constructible_v<T, MemLabelId, ObjectCreationMode>)
    {
        (void)label;
        (void)mode;
        return nullptr;
    }
    else
    {
        return SEDGE_NEW(T, label)(label, mode);
    }
}

// Gives a class its type attributes (pairs of kind key and value) from a static initialiser.
struct ClassAttributeRegistration
{
    ClassAttributeRegistration(int32_t classID, const TypeAttributePair* attributes, size_t count);
};

#define SEDGE_OBJECT_CONCAT2(a, b) a##b
#define SEDGE_OBJECT_CONCAT(a, b) SEDGE_OBJECT_CONCAT2(a, b)

// ClassIDValue is the persistent class ID (kClassGameObject ...).
#define IMPLEMENT_OBJECT_CLASS(ClassName, ClassIDValue) \
    TypeRecord ClassName::s_TypeRecord; \
    static ClassRegistration SEDGE_OBJECT_CONCAT(s_ClassRegistration_, __LINE__)( \
        (ClassIDValue), &ClassName::s_TypeRecord, &ProduceObjectOfClass<ClassName>, int32_t(sizeof(ClassName)), \
        OverridesCheckConsistency<ClassName>());

// A class that the engine's class table does not list: name, base and flags come along.
#define IMPLEMENT_OBJECT_CLASS_WITH_BASE(ClassName, ClassIDValue, BaseClassIDValue, IsAbstract) \
    TypeRecord ClassName::s_TypeRecord; \
    static ClassRegistration SEDGE_OBJECT_CONCAT(s_ClassRegistration_, __LINE__)( \
        (ClassIDValue), &ClassName::s_TypeRecord, &ProduceObjectOfClass<ClassName>, int32_t(sizeof(ClassName)), \
        OverridesCheckConsistency<ClassName>(), #ClassName, (BaseClassIDValue), (IsAbstract));

#define IMPLEMENT_OBJECT_CLASS_CALLBACKS(ClassIDValue, InitFunction, PostInitFunction, CleanupFunction) \
    static ClassCallbackRegistration SEDGE_OBJECT_CONCAT(s_ClassCallbacks_, __LINE__)( \
        (ClassIDValue), (InitFunction), (PostInitFunction), (CleanupFunction));

// The type-tree build and the tolerant read of a class, found by its type record:
// Object::BuildTypeTree and Object::ReadSafeBinary run the ones of the object's
// class (or of its nearest registered base) under the root node "Base".
typedef void (*BuildTypeTreeFunction)(Object& object, TypeTreeBuilder& transfer);
typedef void (*ReadSafeBinaryFunction)(Object& object, SafeBinaryRead& transfer);
struct ObjectTransferRegistration
{
    ObjectTransferRegistration(const TypeRecord* type, BuildTypeTreeFunction build, ReadSafeBinaryFunction read);
    // The registration of type or of its nearest registered base; null when none.
    static const ObjectTransferRegistration* Find(const TypeRecord* type);

    const TypeRecord* type;
    BuildTypeTreeFunction build;
    ReadSafeBinaryFunction read;
    ObjectTransferRegistration* next;
};
void BuildTypeTreeOfObject(Object& object, TypeTreeBuilder& transfer);
void ReadSafeBinaryOfObject(Object& object, SafeBinaryRead& transfer);

// Needs the visitors: include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h" first.
// Also compiles the Transfer template for the type-tree builder and the tolerant
// reader, so that subclasses in other files can call Super::Transfer with them.
#define IMPLEMENT_OBJECT_SERIALIZE(ClassName) \
    void ClassName::WriteBinary(SequentialBinaryWrite& transfer) { Transfer(transfer); } \
    void ClassName::ReadBinary(SequentialBinaryRead& transfer) { Transfer(transfer); } \
    void ClassName::RemapInstanceIDs(InstanceIDRemapTransfer& transfer) { Transfer(transfer); } \
    static ObjectTransferRegistration SEDGE_OBJECT_CONCAT(s_ObjectTransferRegistration_, __LINE__)( \
        &ClassName::s_TypeRecord, \
        [](Object& object, TypeTreeBuilder& transfer) \
        { transfer.TransferRoot(static_cast<ClassName&>(object), object.GetClassName()); }, \
        [](Object& object, SafeBinaryRead& transfer) \
        { transfer.TransferRoot(static_cast<ClassName&>(object), object.GetClassName()); }); \
    template void ClassName::Transfer<TypeTreeBuilder>(TypeTreeBuilder&); \
    template void ClassName::Transfer<SafeBinaryRead>(SafeBinaryRead&);

// For a Transfer template defined in the class's .cpp (not in its header): compiles
// it for every visitor so that subclasses in other files can call Super::Transfer.
#define INSTANTIATE_OBJECT_TRANSFER(ClassName) \
    template void ClassName::Transfer<SequentialBinaryWrite>(SequentialBinaryWrite&); \
    template void ClassName::Transfer<SequentialBinaryRead>(SequentialBinaryRead&); \
    template void ClassName::Transfer<InstanceIDRemapTransfer>(InstanceIDRemapTransfer&);
