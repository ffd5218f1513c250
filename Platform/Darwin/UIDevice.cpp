/*
 * Answers the device queries from the host: `uname` and `gethostname` supply the text, and a null
 * string stands for an answer the system does not give. The device and the screen are built on
 * first use, while the advertising manager is one process-wide atomic pointer.
 */
#include "Platform/Darwin/UIDevice.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>

#include "PlatformDependent/iPhonePlayer/PlatformServices.h"

namespace
{
NSStringPtr Text(const char* text) { return text != nullptr && *text != 0 ? std::make_shared<const NSString>(text) : nullptr; }

const utsname& Names()
{
    // Asks the kernel once, on first use; a failure leaves empty fields, which Text turns into
    // null.
    static const utsname s_Names = [] {
        utsname names {};
        if (uname(&names) != 0)
            names = utsname();
        return names;
    }();
    return s_Names;
}

std::atomic<ASIdentifierManager*> s_AdvertisingManager {nullptr};
}

UIDevice& UIDevice::currentDevice()
{
    static UIDevice s_Device;
    return s_Device;
}

NSStringPtr UIDevice::name() const
{
    // The call may fill 255 bytes at most, so the last zero always ends the string.
    char host[256] = {};
    return gethostname(host, sizeof(host) - 1) == 0 ? Text(host) : nullptr;
}

NSStringPtr UIDevice::systemName() const { return Text(Names().sysname); }
NSStringPtr UIDevice::systemVersion() const { return Text(Names().release); }

// The machine's identifier, kept in the persistent-data folder.
NSUUIDPtr UIDevice::identifierForVendor() const { return NSUUID::FromHexDigits(GetDeviceUniqueIdentifier()); }

UIScreen& UIScreen::mainScreen()
{
    static UIScreen s_Main;
    return s_Main;
}

ASIdentifierManager* ASIdentifierManager::sharedManager() { return s_AdvertisingManager.load(); }
void ASIdentifierManager::ProvideSharedManager(ASIdentifierManager* manager) { s_AdvertisingManager.store(manager); }
