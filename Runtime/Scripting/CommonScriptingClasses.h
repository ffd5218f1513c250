#pragma once
// Script classes and methods found by assembly file, namespace and name, and the
// table of core-library classes looked up once per load of the assembly manager.
#include <cstdint>

namespace sr
{
struct Class;
struct Method;
struct Image;
}

struct CommonScriptingClasses
{
    const sr::Image* engineImage;
    sr::Class* system_Enum;
    sr::Class* iEnumerator;
    sr::Class* system_Object;
    sr::Class* system_Type;
    sr::Class* system_ValueType;
    sr::Class* system_Attribute;
    sr::Class* fixedBufferAttribute;
    sr::Class* intPtr;
    sr::Class* uInt16;
    sr::Class* uInt32;
    sr::Class* uInt64;
    sr::Class* int16;
    sr::Class* int32;
    sr::Class* int64;
    sr::Class* boolean;
    sr::Class* multicastDelegate;
    sr::Class* attributeUsageAttribute;
    sr::Class* hashtable;
    sr::Class* arrayList;
    sr::Class* dateTime;
    sr::Class* iDictionary;
    sr::Class* iList;
    sr::Class* sByte;
    sr::Class* byte;
    sr::Class* character;
    sr::Class* string;
    sr::Class* floatSingle;
    sr::Class* floatSingleArray;
    sr::Class* floatDouble;
    sr::Method* iEnumerator_MoveNext;
    sr::Method* iEnumerator_Current;
    sr::Method* iDisposable_Dispose;
};

// The script modules (parts of the script API) that classes belong to, and
// which of them this build has. A required class or method of a module the
// build does not have is still looked up, but its absence is not an error:
// there is no script code for it yet. Null: the class belongs to no listed
// module (the assembly's own core), which every build has.
const char* ScriptModuleOfClass(const char* assemblyFile, const char* nameSpace, const char* className);
bool IsScriptModuleInBuild(const char* module);
// Whether a miss of this class is an error: its module is part of the build.
bool IsScriptClassExpected(const char* assemblyFile, const char* nameSpace, const char* className);

sr::Class* FindManagedClassInAssembly(const char* assemblyFile, const char* nameSpace, const char* name);
// "Outer/Inner" names a nested class.
sr::Class* FindManagedClass(const char* assemblyFile, const char* nameSpace, const char* name);
sr::Class* FindManagedClassOrLogError(const char* assemblyFile, const char* nameSpace, const char* name);
sr::Method* FindManagedMethodByName(const char* assemblyFile, const char* nameSpace, const char* className,
    const char* methodName);
sr::Method* FindManagedMethodOrLogError(const char* assemblyFile, const char* nameSpace, const char* className,
    const char* methodName);
// As FindManagedMethodOrLogError, without the message.
sr::Method* FindOptionalManagedMethod(const char* assemblyFile, const char* nameSpace, const char* className,
    const char* methodName);
sr::Class* FindCoreLibraryClass(const char* nameSpace, const char* name);
sr::Method* FindCoreLibraryMethod(const char* nameSpace, const char* className, const char* methodName);

// Null until the assembly manager exists.
CommonScriptingClasses* CommonScriptingClassesInstance();
// After each load of the script assemblies: every script-class table created so
// far is created again, this record is filled, then the class proxies resolve.
void InitializeCommonScriptingClasses();
// Before each unload: the proxies clear, the tables are freed, the record zeroed.
void CleanupCommonScriptingClasses();
// The record zeroed and filled again from the tables as they are (a wake that
// finds the assemblies as the last initialisation left them).
void RefillCommonScriptingClasses();
// Changes with every initialisation and clean-up.
uint64_t CommonScriptingClassesGeneration();
