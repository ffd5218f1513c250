#pragma once
// The application's folders as scripts and engine services see them. Each
// getter returns a new string (label String); an unavailable folder is "".
#include "Runtime/Core/Containers/String.h"

// The "Data" folder of the application.
core::string GetDataPath();
// The data path followed by "/Raw".
core::string GetStreamingAssetsPath();
// Writable per-user folders, created when missing.
core::string GetPersistentDataPath();
core::string GetTemporaryCachePath();
