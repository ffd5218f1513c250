#pragma once
// The native side of SedgeEngine.Time: the time manager's clocks, narrowed to floats.
void RegisterBindings_SedgeEngine_Time();
