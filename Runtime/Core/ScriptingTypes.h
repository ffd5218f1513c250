#pragma once
// Engine-wide names of the script runtime's handles, for code that passes them
// along without looking inside.
namespace sr
{
struct Class;
struct Method;
struct Field;
struct Image;
}
namespace System
{
struct Object;
}

typedef sr::Class* ScriptingClassPtr;
typedef sr::Method* ScriptingMethodPtr;
typedef System::Object* ScriptingObjectPtr;
