#pragma once
// Every transfer visitor that the classes' Transfer templates are compiled for.
#include "Runtime/Serialize/TransferFunctions/InstanceIDRemapTransfer.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWrite.h"
