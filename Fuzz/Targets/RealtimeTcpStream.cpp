// A framed-TCP byte stream from a client as our realtime service reads it, handed
// over in pieces of the sizes the first input byte picks: pings, frames, their
// answers (init requests with connect data and their tokens among them, against the
// rooms roles), and the end of a connection that breaks the framing.
#include "Fuzz/FuzzTarget.h"
#include "Network/Realtime/Protocol/TypeCodedSerializer.h"
#include "Network/RealtimeService/RealtimeService.h"
#include "Network/RealtimeService/RoomRoles.h"

SEDGE_FUZZ_TARGET(RealtimeTcpStream)
{
    if (size < 1)
        return 0;
    RealtimeService::ServiceCounters counters;
    const std::function<void(const std::string&)> log;
    RealtimeService::RoomWorld world({});
    RealtimeService::TcpStreamSession stream(counters, log, "fuzz", &world);
    const size_t piece = 1 + data[0] % 64;
    for (size_t at = 1; at < size; at += piece)
    {
        if (!stream.Feed(data + at, std::min(piece, size - at)))
            break;
        stream.TakeOutput();
    }
    return 0;
}

SEDGE_FUZZ_SEEDS(RealtimeTcpStream)
{
    using namespace Realtime;
    auto frame = [](std::vector<uint8_t> message) {
        std::vector<uint8_t> out{0xFB, 0, 0, 0, 0, 0, 1};
        out.insert(out.end(), message.begin(), message.end());
        size_t offset = 1;
        WriteInt32At(out.data(), out.size(), static_cast<int32_t>(out.size()), offset);
        return out;
    };
    std::vector<uint8_t> init(41, 0);
    init[0] = 0xF3;
    TypeCodedSerializer serializer;
    ByteStream body(0);
    body.WriteByte(0xF3);
    body.WriteByte(0x02);
    ParameterTable params{{1, Value(int32_t(7))}, {2, Value("hello")}};
    serializer.WriteOpRequest(body, 10, &params, false);
    std::vector<uint8_t> input{16};
    for (const auto& part : {frame(init), std::vector<uint8_t>{0xF0, 0, 0, 0x10, 0}, frame(body.CopyBytes())})
        input.insert(input.end(), part.begin(), part.end());
    write("stream", input.data(), input.size());

    // The init request's text form with a token as its connect data, as the client writes it.
    const std::vector<uint8_t> token = serializer.EncodeToBytes(Value(std::string("0123456789abcdef0123456789abcdef")));
    const std::string header = "POST /?init=&app=fuzz&clientversion=4.1.6.0&protocol=GpBinaryV16&sid=30& HTTP/1.1\r\nHost: "
                               "127.0.0.1:4533\r\nContent-Length: " + std::to_string(token.size()) + "\r\n\r\n";
    std::vector<uint8_t> textInit(header.begin(), header.end());
    textInit.insert(textInit.end(), token.begin(), token.end());
    std::vector<uint8_t> withData{40};
    for (const auto& part : {frame(textInit), frame(body.CopyBytes())})
        withData.insert(withData.end(), part.begin(), part.end());
    write("init-with-token", withData.data(), withData.size());
}
