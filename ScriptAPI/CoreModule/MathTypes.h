#pragma once
// Value types that cross to the engine by address; field order is fixed.
#include "Platform/ScriptRuntime/ScriptRuntime.h"

namespace SedgeEngine
{
struct Vector3
{
    float x;
    float y;
    float z;
};

struct Quaternion
{
    float x;
    float y;
    float z;
    float w;
};
}
