#pragma once
// The script components of the side-by-side benchmarks' scenes (Data/Peers), in
// "PeerBench.dll": a selector that loads the scene the command line names and a
// runner that fills its scene and measures it (Benchmarks/Peers/run.sh).
#include "Platform/ScriptRuntime/ScriptRuntime.h"

namespace PeerBench
{
inline constexpr char kAssembly[] = "PeerBench.dll";
void RegisterPeerBenchScripts(sr::Image* image);
}
