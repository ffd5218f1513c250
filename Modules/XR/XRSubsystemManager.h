#pragma once
// XRSubsystemManager: owner of the subsystem descriptors XR plug-ins offer, of the
// objects that belong to them and of the running subsystem instances. At engine
// shutdown it takes them down in a fixed order (instances stopped, then destroyed;
// shutdown listeners told; descriptors and their objects destroyed; late objects
// last) and tells the script layer to drop its mirrors of instances and descriptors.
#include <cstdint>
#include <map>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Utilities/RuntimeStatic.h"

struct XRSubsystemDescriptorRecord
{
    core::string id;
    core::string pluginName;
    core::string libraryName;
    core::string typeName;
    std::map<core::string, core::string> metadata;
};

// Objects the manager owns and destroys through their destructor.
class XRSubsystemObject
{
public:
    virtual ~XRSubsystemObject() = default;
};

class IXRSubsystemShutdownListener
{
public:
    virtual void OnSubsystemManagerShutdown() = 0;

protected:
    ~IXRSubsystemShutdownListener() = default;
};

// The record through which an instance is known to its owner; cleared when the instance goes.
struct XRSubsystemRegistration
{
    void* pointer = nullptr;
    uint32_t count = 0;
};

class XRSubsystemInstance
{
public:
    virtual ~XRSubsystemInstance() = default;
    virtual void Stop() = 0;
    XRSubsystemRegistration* registration = nullptr;
};

class XRSubsystemManager
{
public:
    XRSubsystemManager();
    ~XRSubsystemManager();

    void AddDescriptor(XRSubsystemDescriptorRecord* descriptor) { m_Descriptors.push_back(descriptor); }
    void AddLateObject(XRSubsystemObject* object) { m_LateObjects.push_back(object); }
    void AddDescriptorObject(XRSubsystemObject* object) { m_DescriptorObjects.push_back(object); }
    void AddShutdownListener(IXRSubsystemShutdownListener* listener) { m_ShutdownListeners.push_back(listener); }
    void AddInstance(XRSubsystemInstance* instance) { m_Instances.push_back(instance); }
    void SetStarted(bool started) { m_Started = started; }
    bool IsStarted() const { return m_Started; }

private:
    void DestroyInstances(bool scripting);
    void DestroyDescriptors(bool scripting);

    dynamic_array<XRSubsystemDescriptorRecord*> m_Descriptors{kMemVR};
    dynamic_array<XRSubsystemObject*> m_LateObjects{kMemVR};
    dynamic_array<XRSubsystemObject*> m_DescriptorObjects{kMemVR};
    dynamic_array<IXRSubsystemShutdownListener*> m_ShutdownListeners{kMemVR};
    dynamic_array<void*> m_Pending{kMemDynamicArray};
    dynamic_array<XRSubsystemInstance*> m_Instances{kMemVR};
    dynamic_array<void*> m_PendingInstances{kMemDynamicArray};
    bool m_Started = false;
};

XRSubsystemManager& GetXRSubsystemManager();
RuntimeStatic<XRSubsystemManager>& XRSubsystemManagerStatic();
