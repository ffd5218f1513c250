#pragma once
// The engine's own shader constants have fixed indices in four name tables:
// per-draw matrix parameters, vector properties, matrix properties and texture
// properties. Lookups are binary searches of name-sorted tables that are built
// once and never change, so any thread may read them without a lock.
#include <cstdint>

class GfxDevice;
struct Vector4f;

enum
{
    kBuiltinMatrixParameterCount = 6,
    kBuiltinVectorPropertyCount = 121,
    kBuiltinMatrixPropertyCount = 21,
    kBuiltinTexturePropertyCount = 26,
};

// Vector property indices the engine reads by number.
enum BuiltinShaderVectorProperty
{
    kShaderVecSHAr = 68,
    kShaderVecSHAg = 69,
    kShaderVecSHAb = 70,
    kShaderVecSHBr = 71,
    kShaderVecSHBg = 72,
    kShaderVecSHBb = 73,
    kShaderVecSHC = 74,
};

// Each returns true and the entry's index when the name (or one of its aliases or
// array names) is in the table.
bool GetBuiltinMatrixParameterIndex(const char* name, int& outIndex);
bool GetBuiltinVectorPropertyIndex(const char* name, int& outIndex);
bool GetBuiltinMatrixPropertyIndex(const char* name, int& outIndex);
bool GetBuiltinTexturePropertyIndex(const char* name, int& outIndex);

// Canonical name of an index; "<noninit>" outside the table.
const char* GetBuiltinMatrixParameterName(int index);
const char* GetBuiltinVectorPropertyName(int index);
const char* GetBuiltinMatrixPropertyName(int index);
const char* GetBuiltinTexturePropertyName(int index);

// 1, or the element count at the first index of an array name. Indices below
// the table's name count.
uint16_t GetBuiltinVectorPropertyArraySize(int index);
uint16_t GetBuiltinMatrixPropertyArraySize(int index);

// Builds the sorted tables now; lookups also build them on first use.
void InitializeBuiltinShaderParamNames();

// Writes a vector property of the device's built-in values and marks them changed;
// a name outside the table changes nothing.
void SetBuiltinVector(GfxDevice& device, const char* name, const Vector4f& value);
