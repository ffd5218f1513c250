// A form post as sedge-matchmaker receives it: the first input byte picks the
// operation's path, the rest is the body. One service lives across inputs, so
// joins, drops and ends meet the matches earlier inputs made.
#include "Fuzz/FuzzTarget.h"
#include "Matchmaker/Service/MatchmakerApi.h"

SEDGE_FUZZ_TARGET(MatchmakerForm)
{
    static Matchmaker::Service::MatchmakerApi api(Matchmaker::Service::RelayAddress{"127.0.0.1", 7000}, nullptr,
        Matchmaker::Service::MatchmakerLimits{256, 16, 64, 100});
    if (size < 1)
        return 0;
    static const char* const kPaths[] = {Matchmaker::Service::kCreatePath, Matchmaker::Service::kJoinPath,
        Matchmaker::Service::kDestroyPath, Matchmaker::Service::kDropNodePath, Matchmaker::Service::kListPath,
        Matchmaker::Service::kListedPath, "/elsewhere", "/"};
    Backend::Service::HttpRequest request;
    request.method = "POST";
    request.path = kPaths[data[0] & 7];
    request.body.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    api.Handle(request);
    return 0;
}

namespace
{
void Seed(const FuzzSeedWriter& write, const char* name, char operation, const char* body)
{
    std::string input;
    input.push_back(operation);
    input.append(body);
    write(name, input.data(), input.size());
}
}

SEDGE_FUZZ_SEEDS(MatchmakerForm)
{
    Seed(write, "create.txt", 0,
        "version=3&projectId=p&sourceId=42&domain=0&accessTokenString=0&name=room&size=4&advertise=true&password=pw"
        "&publicAddress=1.2.3.4%3A5&privateAddress=&eloScore=10");
    Seed(write, "join.txt", 1,
        "version=3&projectId=p&sourceId=43&domain=0&accessTokenString=0&networkID=1&password=pw&publicAddress=&privateAddress=&eloScore=3");
    Seed(write, "list.txt", 4,
        "version=3&projectId=p&sourceId=42&domain=0&accessTokenString=0&pageSize=5&pageNum=0&nameFilter=ro&filterOutPrivateMatches=false&eloScore=0");
    Seed(write, "drop.txt", 3, "version=3&sourceId=42&domain=0&accessTokenString=AAAA&networkID=1&nodeID=2");
}
