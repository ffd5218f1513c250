#pragma once
// The cloth solver's glue: the allocator, error callback and assert handler a
// cloth solver is initialised with, held in one object created at engine
// start-up. Solver memory comes from the Physics label; solver messages and
// assertions become engine log entries. Nothing here starts a solver.
#include <cstddef>
#include <cstdint>

#include "Runtime/Utilities/RuntimeStatic.h"

class ClothAllocator
{
public:
    virtual ~ClothAllocator() = default;
    virtual void* allocate(size_t size, const char* typeName, const char* file, int line);
    virtual void deallocate(void* pointer);
};

class ClothErrorStream
{
public:
    virtual ~ClothErrorStream() = default;
    virtual void reportError(int32_t code, const char* message, const char* file, int32_t line);
};

class ClothAssertHandler
{
public:
    virtual ~ClothAssertHandler() = default;
    virtual void invoke(const char* expression, const char* file, int32_t line);
};

struct ClothCallbacks
{
    ClothAllocator allocator;
    ClothErrorStream errors;
    ClothAssertHandler asserts;
};

enum
{
    kClothMessageBufferSize = 10240,
};

RuntimeStatic<ClothCallbacks>& ClothCallbacksStatic();
