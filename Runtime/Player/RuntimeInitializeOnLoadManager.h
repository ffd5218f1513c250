#pragma once
// RuntimeInitializeOnLoadManager (manager slot 16): the static script methods the
// build marked to run at fixed points of start-up and scene loading, listed by
// assembly, namespace, class and method name, each point with an engine list and
// a project list of indices in execution order.
#include <cstdint>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Core/Containers/String.h"

enum RuntimeInitializeLoadType : int32_t
{
    kAfterSceneLoad = 0,
    kBeforeSceneLoad = 1,
    kAfterAssembliesLoaded = 2,
    kBeforeSplashScreen = 3,
    kSubsystemRegistration = 4,
};

class RuntimeInitializeOnLoadManager : public GlobalGameManager
{
    DECLARE_OBJECT_CLASS(RuntimeInitializeOnLoadManager, GlobalGameManager)
public:
    struct ClassInfo
    {
        int32_t m_AssemblyNameIndex = 0;
        int32_t m_NamespaceIndex = 0;
        core::string m_ClassName;
        int32_t m_NumOfMethods = 0;
        int32_t m_MethodIndex = 0;
        bool m_IsSedgeClass = false;

        static const char* GetTypeString() { return "ClassInfo"; }
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer);
    };
    struct ClassMethodInfo
    {
        int32_t m_ClassIndex = 0;
        core::string m_MethodName;
        int32_t m_OrderNumber = 0;

        static const char* GetTypeString() { return "ClassMethodInfo"; }
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer);
    };

    RuntimeInitializeOnLoadManager(MemLabelId label, ObjectCreationMode mode);

    void BuildTypeTree(TypeTreeBuilder& transfer) override;
    void ReadSafeBinary(SafeBinaryRead& transfer) override;

    // Runs the point's engine list, then its project list; other numbers do nothing.
    void ExecuteInitializeOnLoad(int32_t point);

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    static void InitializeClass();
    static void CleanupClass();

    dynamic_array<core::string> m_AssemblyNames;
    dynamic_array<core::string> m_NamespaceNames;
    dynamic_array<ClassInfo> m_ClassInfos;
    dynamic_array<ClassMethodInfo> m_ClassMethodInfos;
    // Per point (engine list, project list), in the order of the stored fields.
    dynamic_array<int32_t> m_BeforeSedgeMethodExecutionOrders;
    dynamic_array<int32_t> m_AfterSedgeMethodExecutionOrders;
    dynamic_array<int32_t> m_BeforeMethodExecutionOrders;
    dynamic_array<int32_t> m_AfterMethodExecutionOrders;
    dynamic_array<int32_t> m_AfterAssembliesLoadedSedgeMethodExecutionOrders;
    dynamic_array<int32_t> m_AfterAssembliesLoadedMethodExecutionOrders;
    dynamic_array<int32_t> m_BeforeSplashScreenSedgeMethodExecutionOrders;
    dynamic_array<int32_t> m_BeforeSplashScreenMethodExecutionOrders;
    dynamic_array<int32_t> m_SubsystemRegistrationSedgeMethodExecutionOrders;
    dynamic_array<int32_t> m_SubsystemRegistrationMethodExecutionOrders;

private:
    void ExecuteList(const dynamic_array<int32_t>& list);
};

RuntimeInitializeOnLoadManager* GetRuntimeInitializeOnLoadManagerPtr();
