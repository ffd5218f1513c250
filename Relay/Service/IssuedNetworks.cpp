/*
 * Keeps networks and their admitted nodes in two SQLite tables, which one side fills through
 * Issue, Admit, Withdraw and End and the other queries through FindNode and NetworksOf. News of
 * live hosts flows the opposite way, written by HostHeard and read back by HostsHeard. Open has to
 * succeed before anything can be stored or found. The public methods take m_Lock around their
 * whole use of the connection, which orders threads sharing this object; writes that span both
 * tables and must appear together use a transaction.
 */
#include "Relay/Service/IssuedNetworks.h"

#include <sqlite3.h>

#include "Backend/Service/ServiceSql.h"

namespace Relay::Service
{
using Backend::Service::Statement;
using Backend::Service::Transaction;

namespace
{
// Built with an explicit length because an address can hold zero bytes, which would end a C string
// early. The same bytes are stored and compared, so lookups by address match exactly.
std::string AddressBytes(const ServiceGuard::Source& address)
{
    return std::string(reinterpret_cast<const char*>(address.bytes.data()), address.bytes.size());
}
}

IssuedNetworks::~IssuedNetworks()
{
    if (m_Db != nullptr)
        sqlite3_close(m_Db);
}

// Expects the caller to hold m_Lock and m_Db to be open; Clear checks both before it gets here.
bool IssuedNetworks::Run(const char* sql)
{
    return sqlite3_exec(m_Db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool IssuedNetworks::Open(const std::string& path, std::string& error)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    // IF NOT EXISTS lets whichever process comes first create the tables and the other find them.
    // The key on (network, node) is what lets Admit replace a row instead of adding a second one,
    // and the index serves the lookup in NetworksOf.
    m_Db = Backend::Service::OpenSharedStore(path, "the issued networks' store",
        {"CREATE TABLE IF NOT EXISTS networks(id INTEGER PRIMARY KEY, size INTEGER NOT NULL, heard INTEGER NOT NULL DEFAULT 0)",
         "CREATE TABLE IF NOT EXISTS nodes(network INTEGER NOT NULL, node INTEGER NOT NULL, source INTEGER NOT NULL, "
         "address BLOB NOT NULL, host INTEGER NOT NULL, PRIMARY KEY(network, node))",
         "CREATE INDEX IF NOT EXISTS nodes_by_address ON nodes(address, node)"},
        error);
    return m_Db != nullptr;
}

bool IssuedNetworks::Clear()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    // Nodes go first: should the second delete fail, what remains is networks without nodes, in
    // which FindNode finds nobody.
    return m_Db != nullptr && Run("DELETE FROM nodes") && Run("DELETE FROM networks");
}

bool IssuedNetworks::Issue(uint64_t networkId, uint32_t size, const IssuedNode& host)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    // The network row and its host row belong together. Each early return below leaves before
    // Commit, so a network is not committed without its host.
    Transaction transaction(m_Db);
    if (!transaction.Open())
        return false;
    // Ids are unsigned 64-bit but SQLite integers are signed, so they are cast on the way in and
    // back on the way out: the highest id is stored as -1 and reads back unchanged. Heard starts
    // at 0, which keeps the network out of HostsHeard until its host is first reported.
    if (!Statement(m_Db, "INSERT OR REPLACE INTO networks(id, size, heard) VALUES(?, ?, 0)").Bind(int64_t(networkId)).Bind(int64_t(size)).Run())
        return false;
    // Replacing the network row does not touch the nodes table, so nodes admitted under an earlier
    // use of this id are removed here. Otherwise they would be admitted to the new network too.
    if (!Statement(m_Db, "DELETE FROM nodes WHERE network = ?").Bind(int64_t(networkId)).Run())
        return false;
    if (!Statement(m_Db, "INSERT INTO nodes(network, node, source, address, host) VALUES(?, ?, ?, ?, 1)")
             .Bind(int64_t(networkId))
             .Bind(int64_t(host.node))
             .Bind(int64_t(host.source))
             .Bind(AddressBytes(host.address))
             .Run())
        return false;
    return transaction.Commit();
}

// Admitting the same node number again overwrites its source and address, so the latest admission
// counts. The row is written with host = 0 whatever node.host says; Issue is the method that
// writes a host. The network itself is not checked here, but FindNode looks it up first.
bool IssuedNetworks::Admit(uint64_t networkId, const IssuedNode& node)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Db != nullptr && Statement(m_Db, "INSERT OR REPLACE INTO nodes(network, node, source, address, host) VALUES(?, ?, ?, ?, 0)")
                                  .Bind(int64_t(networkId))
                                  .Bind(int64_t(node.node))
                                  .Bind(int64_t(node.source))
                                  .Bind(AddressBytes(node.address))
                                  .Run();
}

bool IssuedNetworks::Withdraw(uint64_t networkId, uint16_t node)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Db != nullptr && Statement(m_Db, "DELETE FROM nodes WHERE network = ? AND node = ?").Bind(int64_t(networkId)).Bind(int64_t(node)).Run();
}

bool IssuedNetworks::End(uint64_t networkId)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    Transaction transaction(m_Db);
    // The && chain stops at the first failure and so does not reach Commit.
    return transaction.Open() && Statement(m_Db, "DELETE FROM nodes WHERE network = ?").Bind(int64_t(networkId)).Run() &&
        Statement(m_Db, "DELETE FROM networks WHERE id = ?").Bind(int64_t(networkId)).Run() && transaction.Commit();
}

// Looks up the network first and the node second, so that a refusal can tell the two apart: an
// unknown network leaves networkKnown false, and a known one without this node sets networkKnown
// and size but still returns false. Use `out` only when the result is true, since it may be partly
// filled otherwise.
bool IssuedNetworks::FindNode(uint64_t networkId, uint16_t node, IssuedNode& out, uint32_t& size, bool& networkKnown)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    networkKnown = false;
    if (m_Db == nullptr)
        return false;
    Statement network(m_Db, "SELECT size FROM networks WHERE id = ?");
    network.Bind(int64_t(networkId));
    if (!network.Step())
        return false;
    networkKnown = true;
    size = uint32_t(network.Int(0));
    Statement found(m_Db, "SELECT source, address, host FROM nodes WHERE network = ? AND node = ?");
    found.Bind(int64_t(networkId)).Bind(int64_t(node));
    if (!found.Step())
        return false;
    out.node = node;
    out.source = uint64_t(found.Int(0));
    const std::string address = found.Text(1);
    // The array has a fixed size, so a stored address of another length is refused before the copy
    // could run past its end.
    if (address.size() != out.address.bytes.size())
        return false;
    std::copy(address.begin(), address.end(), out.address.bytes.begin());
    out.host = found.Int(2) != 0;
    return true;
}

std::vector<uint64_t> IssuedNetworks::NetworksOf(const ServiceGuard::Source& address, uint16_t node, size_t most)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    std::vector<uint64_t> networks;
    if (m_Db == nullptr)
        return networks;
    // There is no ORDER BY, so when more than `most` rows match, which of them come back is not
    // defined.
    Statement found(m_Db, "SELECT network FROM nodes WHERE address = ? AND node = ? LIMIT ?");
    found.Bind(AddressBytes(address)).Bind(int64_t(node)).Bind(int64_t(most));
    while (found.Step())
        networks.push_back(uint64_t(found.Int(0)));
    return networks;
}

void IssuedNetworks::HostHeard(uint64_t networkId, int64_t unixMs)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    // An UPDATE rather than an insert, so a late report for a network that has ended does not
    // bring its row back.
    if (m_Db != nullptr)
        Statement(m_Db, "UPDATE networks SET heard = ? WHERE id = ?").Bind(unixMs).Bind(int64_t(networkId)).Run();
}

std::vector<std::pair<uint64_t, int64_t>> IssuedNetworks::HostsHeard()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    std::vector<std::pair<uint64_t, int64_t>> heard;
    if (m_Db == nullptr)
        return heard;
    Statement all(m_Db, "SELECT id, heard FROM networks WHERE heard > 0");
    while (all.Step())
        heard.emplace_back(uint64_t(all.Int(0)), all.Int(1));
    return heard;
}
}
