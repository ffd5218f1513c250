#pragma once
// The script runtime: include this for everything.
#include "Platform/ScriptRuntime/Declare.h"
#include "Platform/ScriptRuntime/Exception.h"
#include "Platform/ScriptRuntime/InternalCalls.h"
#include "Platform/ScriptRuntime/Metadata.h"
#include "Platform/ScriptRuntime/Object.h"
#include "Platform/ScriptRuntime/Runtime.h"
