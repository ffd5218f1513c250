#pragma once
// The internal calls behind starting and stopping coroutines on a script
// component, the coroutine handle's release and the operation handle.
void RegisterCoroutineBindings();
