#pragma once
// The component classes of each statically linked engine module that need
// another component on the same game object, handed to the module table when the
// module registers. A pair may name a class this build does not register; its
// type record stays unregistered and the pair is inert.
#include "Runtime/Modules/ModuleRegistration.h"

// Each fills the module's descriptor and returns its address.
ModuleDescriptor* GetAudioComponentRequirements();
ModuleDescriptor* GetParticleSystemComponentRequirements();
ModuleDescriptor* GetPhysicsComponentRequirements();
ModuleDescriptor* GetPhysics2DComponentRequirements();
ModuleDescriptor* GetSpriteMaskComponentRequirements();
ModuleDescriptor* GetTextRenderingComponentRequirements();
ModuleDescriptor* GetUIComponentRequirements();
ModuleDescriptor* GetVideoComponentRequirements();
// The modules without requirements share one empty descriptor shape.
ModuleDescriptor* GetImageConversionComponentRequirements();
ModuleDescriptor* GetTLSComponentRequirements();
ModuleDescriptor* GetSedgeWebRequestComponentRequirements();
ModuleDescriptor* GetIMGUIComponentRequirements();
ModuleDescriptor* GetTextCoreComponentRequirements();
ModuleDescriptor* GetVNETComponentRequirements();
ModuleDescriptor* GetSedgeAnalyticsComponentRequirements();
ModuleDescriptor* GetCrashReportingComponentRequirements();
ModuleDescriptor* GetPerformanceReportingComponentRequirements();
ModuleDescriptor* GetSedgeConnectComponentRequirements();

// The registrations of the modules above: descriptor first, then the module's
// initialise and clean-up hooks (they keep its initialised flag).
void RegisterModuleComponentRequirements(ModuleCallbackTable& table);
