#pragma once
// The engine's class list: every class with its ID, name, namespace, module, base
// and flags, in one table. RegisterBuildClasses registers the non-object types and
// then every class of the table (Object registers itself when the base-object
// runtime starts).
#include <cstddef>
#include <cstdint>

struct TypeRecord;

struct ClassTableEntry
{
    int32_t classID;
    const char* className;
    const char* classNamespace;
    const char* moduleName;
    int32_t baseClassID; // -1: a root
    bool isAbstract;
    bool isSealed;
};

const ClassTableEntry* GetClassTable(size_t& count);
// The record of a class of the table (its own static record when a C++ class
// implements it); null for an unknown class ID.
TypeRecord* GetClassTableRecord(int32_t classID);

void RegisterBuildClasses();
