#pragma once
#include <gtest/gtest.h>

#include <thread>

#include "Platform/ScriptRuntime/ScriptRuntime.h"

// Starts the runtime once for the whole test program.
class ScriptRuntimeTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { sr::Initialize(); }
};

// True when f() raises a script exception of class E (or derived).
template<class E, class F>
bool ScriptRaises(F f)
{
    try
    {
        f();
    }
    catch (const sr::ScriptException& e)
    {
        return e.Is<E>();
    }
    return false;
}

// Runs f on a fresh attached thread: whatever it allocated is referenced from
// no stack once it returns, which makes reachability exact for a test.
template<class F>
void OnOtherThread(F f)
{
    std::thread([&] {
        sr::ThreadAttachScope attach;
        f();
    }).join();
}
