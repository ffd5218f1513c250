#pragma once
// The native half of the Java bridge. It is compiled for a platform with a
// Java virtual machine only; this platform has none, so every call of the
// module is bound to a stub that answers its empty result: nothing, a zero
// reference or ID, 0, false, 0.0, a null array, or an empty (never null) string.
// No stub fails, logs or leaves a Java exception pending.

// "SedgeEngine.AndroidJNIHelper::set_debug".
void RegisterBindings_SedgeEngine_AndroidJNIHelper();
// The sixty calls of "SedgeEngine.AndroidJNI".
void RegisterBindings_SedgeEngine_AndroidJNI();
