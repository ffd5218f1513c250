#pragma once
// The asset that names a script class. It holds a reference to the shared
// script cache of its class, built when the asset is loaded.
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Scripting/TextAsset.h"
#include "Runtime/Utilities/Hash128.h"

struct ScriptCache;
namespace sr
{
struct Class;
}

class MonoScript : public TextAsset
{
    DECLARE_OBJECT_CLASS(MonoScript, TextAsset)
public:
    MonoScript(MemLabelId label, ObjectCreationMode mode);
    ~MonoScript() override;

    void CleanupBeforeDestroy() override;
    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void RebuildAfterReload() override;
    bool ClassQueryA() const override { return true; }

    virtual const core::string& GetScriptClassName() const { return m_ClassName; }
    const core::string& GetNameSpace() const { return m_Namespace; }
    const core::string& GetAssemblyName() const { return m_AssemblyName; }
    core::string GetFullClassName() const;

    int32_t GetExecutionOrder() const { return m_ExecutionOrder; }
    void SetExecutionOrder(int32_t order) { m_ExecutionOrder = order; }
    const Hash128& GetPropertiesHash() const { return m_PropertiesHash; }
    void SetPropertiesHash(const Hash128& hash) { m_PropertiesHash = hash; }
    void SetClassIdentity(const core::string& className, const core::string& nameSpace, const core::string& assemblyName);

    sr::Class* GetScriptClass() const;
    int GetScriptTypeKind() const;
    ScriptCache* GetScriptCache() const { return m_ScriptCache; }

    void Rebuild();
    void SetScriptClass(sr::Class* klass);

    // Every field in the same order for writing and both readers; the text of
    // the text asset is not stored.
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        NamedObject::Transfer(transfer);
        if constexpr (!TransferFunction::IsRemapPPtrTransfer())
        {
            transfer.Transfer(m_ExecutionOrder, "m_ExecutionOrder", 16);
            for (uint8_t& byte : m_PropertiesHash.hashData.bytes)
                transfer.Transfer(byte, "bytes", 16);
            transfer.Transfer(m_ClassName, "m_ClassName", 16);
            transfer.Transfer(m_Namespace, "m_Namespace", 16);
            transfer.Transfer(m_AssemblyName, "m_AssemblyName", 0);
        }
    }

private:
    int32_t m_ExecutionOrder = 0;
    Hash128 m_PropertiesHash;
    ScriptCache* m_ScriptCache = nullptr;
    core::string m_ClassName;
    core::string m_Namespace;
    core::string m_AssemblyName;
};

// A run-time script asset for a class that has none; its cache is built.
MonoScript* CreateMonoScriptForClass(sr::Class* klass);
MonoScript* FindMonoScriptByClass(const dynamic_array<PPtr<Object>>& scripts, const sr::Class* klass);
// "Name" matches the class name; "Space.Name" splits at the last point.
MonoScript* FindMonoScriptByName(const dynamic_array<PPtr<Object>>& scripts, const char* name);
