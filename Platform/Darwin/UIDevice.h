#pragma once
// The device's own answers the device facts read: its name, system and vendor
// identifier, the main screen's colour gamut, and the advertising manager of
// the AdSupport framework, which this system does not have: no manager until
// one is provided.
#include "Platform/Darwin/FoundationBase.h"

class UIDevice
{
public:
    static UIDevice& currentDevice();
    // The host name, the kernel's name and its release; null when the system does not say.
    NSStringPtr name() const;
    NSStringPtr systemName() const;
    NSStringPtr systemVersion() const;
    // The identifier kept for this application's vendor on this machine.
    NSUUIDPtr identifierForVendor() const;
};

enum UIDisplayGamut
{
    UIDisplayGamutUnspecified = -1,
    UIDisplayGamutSRGB = 0,
    UIDisplayGamutP3 = 1,
};

struct UITraitCollection
{
    UIDisplayGamut displayGamut = UIDisplayGamutSRGB;
};

class UIScreen
{
public:
    static UIScreen& mainScreen();
    // Desktop displays report no wide gamut to the window system here.
    UITraitCollection traitCollection() const { return UITraitCollection(); }
};

class ASIdentifierManager
{
public:
    virtual ~ASIdentifierManager() = default;
    // The loaded framework's manager; null when the framework is not there.
    static ASIdentifierManager* sharedManager();
    // Makes `manager` the framework's (null: no framework again).
    static void ProvideSharedManager(ASIdentifierManager* manager);

    virtual NSUUIDPtr advertisingIdentifier() const = 0;
    virtual bool isAdvertisingTrackingEnabled() const = 0;
};
