#pragma once
// Header-only test helper shared by the script layer's and the bindings' suites.
#include "Platform/ScriptRuntime/ScriptRuntime.h"

// True when `body` raises a script exception of class E (or a subclass).
template<class E, class F>
bool Raises(F&& body)
{
    try
    {
        body();
    }
    catch (const sr::ScriptException& e)
    {
        return e.Is<E>();
    }
    return false;
}

// True when `body` raises System.ArgumentNullException naming `parameter`.
template<class F>
bool RaisesArgumentNull(F&& body, const char* parameter)
{
    try
    {
        body();
    }
    catch (const sr::ScriptException& e)
    {
        auto* argument = e.As<System::ArgumentNullException>();
        return argument != nullptr && sr::ToUtf8(argument->get_ParamName()) == parameter;
    }
    return false;
}
