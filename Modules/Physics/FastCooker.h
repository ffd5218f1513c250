#pragma once
// The second kit cooking object, made with fixed parameters when the kit starts.
#include "Modules/Physics/Kit/PxKit.h"

namespace FastCooker
{
// Null in `holder` when the foundation is missing (warned) or the kit refuses.
void Create(physx::PxCooking*& holder, physx::PxFoundation* foundation);
void Release(physx::PxCooking*& holder);
} // namespace FastCooker
