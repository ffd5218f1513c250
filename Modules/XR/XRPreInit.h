#pragma once
// XRPreInit: lets an XR plug-in take part in start-up before the graphics device
// exists. Each time the device is about to be created (the global list
// beforeGraphicsDeviceCreated) the pre-init interface is registered in the plug-in
// interface registry and, when the boot option "xrsdk-pre-init-library" names one,
// the pre-init library of the player's Plugins folder is opened and its
// "XRSDKPreInit" entry is called with the registry. The library is opened and its
// entry called once per lifetime of the service; it is closed at shutdown, after
// the provider it registered has been forgotten.
#include <cstdint>
#include <mutex>

#include "Runtime/Core/Containers/String.h"
#include "Runtime/Utilities/RuntimeStatic.h"

// What a pre-init plug-in hands to RegisterProvider; any function may be null.
struct XRPreInitProvider
{
    void* userData;
    bool (*QueryValue)(void* userData, uint64_t* value);
    bool (*QueryValueFor)(void* userData, uint64_t first, uint64_t second, uint64_t* value);
    bool (*QueryNameList1)(void* userData, uint32_t capacity, uint32_t* count, char* buffer);
    bool (*QueryNameList2)(void* userData, uint32_t capacity, uint32_t* count, char* buffer);
};

struct XRPreInitPluginInterface
{
    void (*RegisterProvider)(const XRPreInitProvider* provider);
};

inline constexpr uint64_t kXRPreInitInterfaceGUIDHigh = 0x4E5EB567159F4848ull;
inline constexpr uint64_t kXRPreInitInterfaceGUIDLow = 0x9969601F505A455Eull;

class IXRPreInit
{
public:
    virtual ~IXRPreInit() = default;
    virtual bool QueryValue(uint64_t* value) = 0;
    virtual bool QueryValueFor(uint64_t first, uint64_t second, uint64_t* value) = 0;
    virtual bool QueryNameList1(uint32_t capacity, uint32_t* count, char* buffer) = 0;
    virtual bool QueryNameList2(uint32_t capacity, uint32_t* count, char* buffer) = 0;
};

class XRPreInit : public IXRPreInit
{
public:
    XRPreInit();
    ~XRPreInit() override;

    // Without a provider function: 0 and true, 0 and false, an empty list.
    bool QueryValue(uint64_t* value) override;
    bool QueryValueFor(uint64_t first, uint64_t second, uint64_t* value) override;
    bool QueryNameList1(uint32_t capacity, uint32_t* count, char* buffer) override;
    bool QueryNameList2(uint32_t capacity, uint32_t* count, char* buffer) override;

    // Null is ignored; otherwise all five fields replace the previous ones.
    void RegisterProvider(const XRPreInitProvider& provider);
    // Opens the library once and calls its entry once; later calls do nothing
    // once it is open (a failed open is tried again and logged again).
    void LoadLibraryOnce(const char* path);
    bool HasLibrary() const { return m_Library != nullptr; }

private:
    std::recursive_mutex m_Mutex;
    XRPreInitProvider m_Provider{};
    void* m_Library = nullptr;
};

// Created by the runtime initialisers; tests destroy and recreate it through this.
RuntimeStatic<XRPreInit>& XRPreInitStatic();
// The service, created when missing.
XRPreInit& GetXRPreInit();
// The step the graphics start-up runs before it creates the device.
void XRPreInitializationStep();
// The folder whose "Plugins" directory holds the pre-init library (the player's data folder).
void SetXRPluginFolder(const char* folder);
