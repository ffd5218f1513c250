#pragma once
// The open-file caches hold files opened for reading through the virtual file
// system with their own position: the core's File.
#include "Runtime/Utilities/FileUtilities.h"

using FileVFS = File;
