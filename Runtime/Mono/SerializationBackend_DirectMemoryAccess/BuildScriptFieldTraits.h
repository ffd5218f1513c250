#pragma once
// Fills a slot's traits table with the executors of its visitor: the field
// kinds in their fixed order, then the structural executors. Included by the
// one file of each slot that instantiates it.
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/ScriptFieldExecutors.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"

// The script classes that traits tables and command lists were last made for. The
// script manager announces a load at every wake, also one that finds the classes
// as they were (each data folder's manager in one process): tables and lists made
// again then would be freed while another thread, a loading one, still reads them.
class ScriptClassesMark
{
public:
    // True, and marked, when the classes changed since the last mark (or none was made).
    bool Renew()
    {
        const uint64_t generation = CommonScriptingClassesGeneration();
        if (m_Marked && generation == m_Generation)
            return false;
        m_Marked = true;
        m_Generation = generation;
        return true;
    }
    void Forget() { m_Marked = false; }

private:
    uint64_t m_Generation = 0;
    bool m_Marked = false;
};

// The class of a field kind, or null when the loaded assemblies lack it (or lay
// it out otherwise than the executors' value, which is reported).
sr::Class* FindScriptFieldKindClass(const char* nameSpace, const char* name, size_t valueSize,
    const char* assembly = "SedgeEngine.CoreModule.dll");

template<class V>
void BuildScriptFieldTraits(TransferFunctionScriptingTraitsCache& traits)
{
    using namespace script_executors;
    traits.entries.clear_dealloc();
    auto prim = [&](const char* name, auto type, bool small, uint32_t extra) {
        typedef decltype(type) T;
        traits.entries.push_back({FindScriptFieldKindClass("System", name, sizeof(T)),
            small ? &ValueField<V, T, true> : &ValueField<V, T, false>,
            small ? &ValueArray<V, T, true> : &ValueArray<V, T, false>, &FixedBuffer<V, T>, extra, 0});
    };
    auto value = [&](const char* nameSpace, const char* name, auto type) {
        typedef decltype(type) T;
        traits.entries.push_back({FindScriptFieldKindClass(nameSpace, name, sizeof(T)), &ValueField<V, T, false>,
            &ValueArray<V, T, false>, nullptr, 0, 0});
    };
    auto wrapper = [&](const char* name, auto type) {
        typedef decltype(type) T;
        traits.entries.push_back({FindScriptFieldKindClass("SedgeEngine", name, 0), &WrapperField<V, T>, &WrapperArray<V, T>,
            nullptr, 0, 0});
    };
    prim("Int32", int32_t(), false, 0);
    prim("Boolean", uint8_t(), true, 0x100);
    prim("Single", float(), false, 0);
    traits.entries.push_back({FindScriptFieldKindClass("System", "String", 0), &StringField<V>, &StringArray<V>, nullptr, 0, 0});
    value("SedgeEngine", "Vector3", ScriptVector3());
    value("SedgeEngine", "Vector3Int", ScriptInt3());
    value("SedgeEngine", "Vector2", ScriptVector2());
    value("SedgeEngine", "Vector2Int", ScriptInt2());
    value("SedgeEngine", "Quaternion", ScriptQuaternion());
    value("SedgeEngine", "Color", ScriptColor());
    value("SedgeEngine", "Bounds", ScriptBounds());
    value("SedgeEngine", "BoundsInt", ScriptBoundsInt());
    prim("Byte", uint8_t(), true, 0);
    prim("Int16", int16_t(), true, 0);
    prim("Int64", int64_t(), false, 0);
    prim("Char", uint16_t(), true, 0x2000000);
    value("SedgeEngine", "Vector4", ScriptVector4());
    value("SedgeEngine", "Rect", ScriptRect());
    value("SedgeEngine", "RectInt", ScriptRectInt());
    value("SedgeEngine", "Matrix4x4", ScriptMatrix4x4());
    value("SedgeEngine", "Color32", ScriptColor32());
    value("SedgeEngine", "LayerMask", ScriptBitField());
    value("SedgeEngine", "PropertyName", ScriptPropertyName());
    value("SedgeEngine.Rendering", "SphericalHarmonicsL2", ScriptSphericalHarmonics());
    wrapper("AnimationCurve", ScriptAnimationCurve());
    wrapper("Gradient", ScriptGradient());
    wrapper("RectOffset", ScriptRectOffset());
    prim("SByte", int8_t(), true, 0);
    prim("UInt16", uint16_t(), true, 0);
    prim("UInt32", uint32_t(), false, 0);
    prim("UInt64", uint64_t(), false, 0);
    prim("Double", double(), false, 0);
    // GUI styles hold textures and a font: their commands stay in the reference-only remap list.
    traits.entries.push_back({FindScriptFieldKindClass("SedgeEngine", "GUIStyle", 0, "SedgeEngine.IMGUIModule.dll"), &WrapperField<V, ScriptGUIStyle>,
        &WrapperArray<V, ScriptGUIStyle>, nullptr, 0, 1});

    traits.callbackExecutor = &SerializationCallback<V>;
    traits.listExecutor = &ListField<V>;
    traits.nestedObject = {nullptr, &NestedObject<V>, &NestedObjectArray<V>, nullptr, 0, 0};
    traits.managedReference = {nullptr, &ManagedReferenceField<V>, &ManagedReferenceArray<V>, nullptr, 0, 0};
    traits.objectReference = {GetCoreSerializationClasses().engineObject, &ObjectReferenceField<V>, &ObjectReferenceArray<V>,
        nullptr, 0, 1};
}

// A new table of the visitor's executors, registered at its slot.
template<class V>
void RegisterScriptFieldTraits()
{
    TransferFunctionScriptingTraitsCache* traits = SEDGE_NEW(TransferFunctionScriptingTraitsCache, kMemSerialization)();
    BuildScriptFieldTraits<V>(*traits);
    RegisterTransferFunctionTraits(ScriptVisitor<V>::kSlot, traits);
}
