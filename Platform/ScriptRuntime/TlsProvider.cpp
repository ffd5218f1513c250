/*
 * Holds the installed TLS table in one atomic pointer, so any thread may read it.
 */
#include "Platform/ScriptRuntime/TlsProvider.h"

#include <atomic>

namespace sr::tls
{
namespace
{
std::atomic<const TlsInterface*> s_Table{nullptr};
}

void InstallTlsInterface(const TlsInterface* table) { s_Table.store(table); }
const TlsInterface* GetTlsInterface() { return s_Table.load(); }
}
