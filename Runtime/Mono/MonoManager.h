#pragma once
// The global manager that knows the script assemblies: it opens them when the
// global managers file has been read, keeps the common classes and maps every
// native class to the script class that stands for it and back.
#include <utility>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Containers/hash_map.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"

namespace sr
{
struct Class;
struct Image;
}
namespace System
{
struct Object;
}

class ScriptingManager : public GlobalGameManager
{
public:
    ScriptingManager(MemLabelId label, ObjectCreationMode mode);
    virtual bool ScriptingManagerQuery() const { return false; }

    int GetAssemblyCount() const { return int(m_AssemblyNames.size()); }
    core::string GetAssemblyName(int index) const;
    sr::Image* GetAssemblyImage(int index) const;
    uint32_t GetAssemblyIndexOfImage(const sr::Image* image) const;
    int32_t GetAssemblyType(int index) const;
    int GetImageCount() const { return int(m_Images.size()); }

    sr::Class* ScriptClassOfNativeType(const TypeRecord* type) const;
    const TypeRecord* NativeTypeOfScriptClass(const sr::Class* klass) const;
    CommonScriptingClasses& GetCommonClasses() { return m_CommonClasses; }

    // Replaces the assembly list (what reading the global managers file does).
    void SetAssemblies(const dynamic_array<core::string>& names, const dynamic_array<int32_t>& types);
    // The build's scripts: held here, they outlive every scene that uses them.
    void AddScript(PPtr<Object> script) { m_Scripts.push_back(script); }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

protected:
    dynamic_array<PPtr<Object>> m_Scripts;
    CommonScriptingClasses m_CommonClasses;
    dynamic_array<sr::Class*> m_ClassByNativeType;
    dynamic_array<std::pair<sr::Class*, const TypeRecord*>> m_NativeTypeByClass;
    dynamic_array<core::string> m_AssemblyNames;
    dynamic_array<int32_t> m_AssemblyTypes;
    dynamic_array<sr::Image*> m_Images;
};

struct ScriptSignature;

class MonoManager : public ScriptingManager
{
    DECLARE_OBJECT_CLASS(MonoManager, ScriptingManager)
public:
    MonoManager(MemLabelId label, ObjectCreationMode mode);
    ~MonoManager() override;

    void AwakeFromLoad(AwakeFromLoadMode mode) override;

    // Index of an opened assembly by file name or bare name; -1 when unknown.
    int FindAssemblyIndex(const char* name) const;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

private:
    void LoadAssemblies();
    void SetAssemblyIndex(const core::string& name, int index);
    // From the script classes as the given signature describes them.
    void RebuildClassMaps(ScriptSignature&& signature);

    // File and bare names of the opened assemblies with their index (a name given
    // twice keeps the later index): a few dozen entries, scanned at every class lookup.
    dynamic_array<std::pair<core::string, int>> m_AssemblyNameToIndex;
};

MonoManager& MonoManagerInstance();
MonoManager* MonoManagerInstanceOrNull();
ScriptingManager& ScriptingManagerInstance();

// Starts the script runtime; registers the build's internal calls first.
bool InitializeScriptingRuntime(const char* configFolder, const char* dataFolder, int argumentCount, const char** arguments);
void ShutdownScriptingRuntime();

// A new instance without constructor; null for a null class.
System::Object* NewScriptObjectOfClass(sr::Class* klass);
