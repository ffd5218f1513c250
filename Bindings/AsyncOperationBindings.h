#pragma once
// The internal calls of SedgeEngine.AsyncOperation, an owned-value wrapper whose
// native pointer holds one reference on the native operation.
void RegisterBindings_SedgeEngine_AsyncOperation();
