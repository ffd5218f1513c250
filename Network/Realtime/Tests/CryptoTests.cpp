#include "Network/Realtime/Crypto/KeyExchange.h"
#include "Network/Realtime/Tests/UdpTestSupport.h"

#include <gtest/gtest.h>

using namespace RealtimeTest;

TEST(RealtimeWideInteger, BytesBitsAndLimits)
{
    EXPECT_EQ(WideInteger(0).ToBytes(), (Bytes{0}));
    EXPECT_EQ(WideInteger(255).ToBytes(), (Bytes{0xFF}));
    EXPECT_EQ(WideInteger(256).ToBytes(), (Bytes{0x01, 0x00}));
    EXPECT_THROW(WideInteger::FromBytes(Bytes(281, 1)), std::overflow_error);
    EXPECT_NO_THROW(WideInteger::FromBytes(Bytes(280, 0x7F)));
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(WideInteger::FillRandomBits(160).BitLength(), 160);
    const WideInteger w33 = WideInteger::FillRandomBits(33);
    EXPECT_EQ(w33.BitLength(), 33);
    EXPECT_EQ(w33.UsedWords(), 2);
    EXPECT_THROW(WideInteger::FillRandomBits(2241), std::overflow_error);
    const WideInteger p = WideInteger::FromBytes(KeyExchangeGroups::Prime768());
    EXPECT_EQ(p.BitLength(), 768);
    EXPECT_EQ(WideInteger::PowMod(WideInteger(22), WideInteger(0), p), WideInteger(1));
    EXPECT_THROW(WideInteger::PowMod(WideInteger(22), WideInteger(-1), p), std::domain_error);
    EXPECT_EQ(WideInteger::PowMod(WideInteger(3), WideInteger(5), WideInteger(7)), WideInteger(5));
    EXPECT_EQ((WideInteger(-7) / WideInteger(2)).ToRadixText(), "-3");
    EXPECT_EQ((WideInteger(-7) % WideInteger(2)).ToRadixText(), "-1");
    EXPECT_EQ(WideInteger(255).ToRadixText(16), "ff");
    EXPECT_THROW(WideInteger(1).ToRadixText(37), std::invalid_argument);
    const WideInteger top = WideInteger(1) << 2238;
    EXPECT_THROW(top + top, std::overflow_error);
    EXPECT_THROW(top * WideInteger(2), std::overflow_error);
    EXPECT_NO_THROW(-(top + (top - WideInteger(1))));
}

// The earlier exchange, kept as a setting: the 768-bit group and bodies under a zero IV.
TEST(RealtimeKeyExchange, TheEarlierExchangeAgreesOnOneKey)
{
    KeyExchangeProvider client(KeyExchangeKind::Group768), server(KeyExchangeKind::Group768, true);
    client.AgreeSharedKey(server.PublicKeyBytes());
    server.AgreeSharedKey(client.PublicKeyBytes());
    EXPECT_EQ(client.SharedKey(), server.SharedKey());
    const Bytes plain{1, 2, 3, 4, 5};
    const Bytes cipher = client.Encrypt(plain.data(), plain.size());
    EXPECT_EQ(cipher.size(), 16u);
    // The zero IV and the fixed key: equal plaintexts give equal cipher texts.
    EXPECT_EQ(client.Encrypt(plain.data(), plain.size()), cipher);
    EXPECT_EQ(server.Decrypt(cipher.data(), cipher.size()), plain);
    const Bytes block(16, 9);
    EXPECT_EQ(client.Encrypt(block.data(), block.size()).size(), 32u);
    // Public values outside the group are refused.
    for (const Bytes& bad : {Bytes{1}, Bytes{0}, KeyExchangeGroups::Prime768()})
        EXPECT_THROW(KeyExchangeProvider(KeyExchangeKind::Group768).AgreeSharedKey(bad), std::invalid_argument);
    Bytes damaged = cipher;
    damaged.back() ^= 1;
    EXPECT_THROW(server.Decrypt(damaged.data(), damaged.size() - 1), std::runtime_error);
}

// X25519 with a key for each direction: a body is its counter, a random IV, the cipher
// text and an HMAC over them. Equal plaintexts differ on the wire; a changed body, one
// seen before (within the window or below it) and one sent back to its sender are refused.
TEST(RealtimeKeyExchange, X25519BodiesCarryARandomIvAndACounterUnderTheHmac)
{
    KeyExchangeProvider client, server(KeyExchangeKind::X25519, true);
    EXPECT_EQ(client.PublicKeyBytes().size(), 32u);
    client.AgreeSharedKey(server.PublicKeyBytes());
    server.AgreeSharedKey(client.PublicKeyBytes());
    EXPECT_EQ(client.SharedKey(), server.SharedKey());
    const Bytes plain{1, 2, 3, 4, 5};
    const Bytes first = client.Encrypt(plain.data(), plain.size());
    EXPECT_EQ(first.size(), 8u + 16u + 16u + 32u);
    const Bytes second = client.Encrypt(plain.data(), plain.size());
    EXPECT_NE(Bytes(first.begin() + 8, first.end()), Bytes(second.begin() + 8, second.end()));
    // Out of order is fine, once each.
    EXPECT_EQ(server.Decrypt(second.data(), second.size()), plain);
    EXPECT_EQ(server.Decrypt(first.data(), first.size()), plain);
    EXPECT_THROW(server.Decrypt(first.data(), first.size()), std::runtime_error);
    EXPECT_THROW(server.Decrypt(second.data(), second.size()), std::runtime_error);
    // Every byte is under the HMAC, the counter too.
    const Bytes third = client.Encrypt(plain.data(), plain.size());
    for (size_t i = 0; i < third.size(); ++i)
    {
        Bytes flipped = third;
        flipped[i] ^= 0x10;
        EXPECT_THROW(server.Decrypt(flipped.data(), flipped.size()), std::runtime_error) << i;
    }
    EXPECT_EQ(server.Decrypt(third.data(), third.size()), plain);
    // A body of the client's sent back to it does not read: each direction has its key.
    EXPECT_THROW(client.Decrypt(third.data(), third.size()), std::runtime_error);
    const Bytes answer = server.Encrypt(plain.data(), plain.size());
    EXPECT_EQ(client.Decrypt(answer.data(), answer.size()), plain);
    // Far behind the newest, a body is refused even if never seen.
    const Bytes old = client.Encrypt(plain.data(), plain.size());
    Bytes newest;
    for (int i = 0; i < 1100; ++i)
        newest = client.Encrypt(plain.data(), plain.size());
    EXPECT_EQ(server.Decrypt(newest.data(), newest.size()), plain);
    EXPECT_THROW(server.Decrypt(old.data(), old.size()), std::runtime_error);
    // Keys that give no secret: the wrong size, and points of small order.
    for (const Bytes& bad : {Bytes(31, 9), Bytes(33, 9), Bytes(32, 0), Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}})
        EXPECT_THROW(KeyExchangeProvider().AgreeSharedKey(bad), std::invalid_argument);
}

TEST(RealtimeKeyExchange, TheReplayWindowKeepsTheNewest1024)
{
    ReplayWindow window;
    EXPECT_TRUE(window.Fresh(0));
    window.Mark(5);
    EXPECT_FALSE(window.Fresh(5));
    EXPECT_TRUE(window.Fresh(4));
    window.Mark(2000);
    EXPECT_FALSE(window.Fresh(4));
    EXPECT_FALSE(window.Fresh(976));
    EXPECT_TRUE(window.Fresh(977));
    window.Mark(977);
    EXPECT_FALSE(window.Fresh(977));
    // The slot 977 shares with 2001 is the newer one's once the window moves on.
    window.Mark(2001);
    EXPECT_TRUE(window.Fresh(1999));
    EXPECT_FALSE(window.Fresh(977));
    window.Reset();
    EXPECT_TRUE(window.Fresh(5));
}

TEST(RealtimeKeyExchange, AnswersWithoutAUsableKeyEndIn1049)
{
    UdpFixture f;
    f.Connect();
    ASSERT_TRUE(f.facade.StartEncryption());
    f.SendAll();
    f.AckAll(f.TakeSent());
    struct Case
    {
        int16_t code;
        Value key;
    } cases[] = {{0, Value(Bytes{})}, {0, Value()}, {-1, Value(KeyExchangeProvider(KeyExchangeKind::X25519, true).PublicKeyBytes())}, {0, Value("text")}};
    for (const Case& c : cases)
    {
        f.listener.statuses.clear();
        ParameterTable params;
        if (!c.key.IsNull())
            params.Set(KeyExchangeCodes::ServerKey, c.key);
        Bytes message = ScriptedServer::ResponseMessage(0, c.code, params);
        message[1] = 0x07;
        f.Deliver(f.server.Datagram({f.server.Reliable(0, message)}));
        f.DispatchAll();
        EXPECT_EQ(f.listener.statuses, (std::vector<int32_t>{PeerStatus::EncryptionFailed}));
        EXPECT_FALSE(f.facade.EncryptionAvailable());
    }
    EXPECT_THROW(f.facade.SendOperation(1, nullptr, true, 0, true), std::invalid_argument);
}

namespace
{
const Bytes kSecret(32, 0x11);
const Bytes kHmacSecret(32, 0x22);

// The server's side of an encrypted datagram: clear header, IV and cipher text of the inner datagram, HMAC.
Bytes Seal(PayloadEncryptor& encryptor, int16_t peerId, int32_t challenge, const Bytes& plainDatagram)
{
    Bytes inner(plainDatagram.begin() + 7, plainDatagram.end());
    inner[0] = plainDatagram[3];
    Bytes out(1200, 0);
    size_t at = 0;
    WriteInt16At(out.data(), out.size(), peerId, at);
    out[2] = 0x01;
    at = 3;
    WriteInt32At(out.data(), out.size(), challenge, at);
    int32_t offset = 7;
    encryptor.Encrypt(inner.data(), static_cast<int32_t>(inner.size()), out.data(), static_cast<int32_t>(out.size()), offset);
    const auto mac = encryptor.Hmac(out.data(), 0, offset);
    std::memcpy(out.data() + offset, mac.data(), mac.size());
    out.resize(static_cast<size_t>(offset) + 32);
    return out;
}
}

TEST(RealtimeDatagramCipher, SizesIvsAndTheHmac)
{
    PayloadEncryptor encryptor;
    PayloadDecryptor decryptor;
    ASSERT_TRUE(encryptor.Init(kSecret, kHmacSecret));
    ASSERT_TRUE(decryptor.Init(kSecret, kHmacSecret, true, true));
    EXPECT_FALSE(PayloadEncryptor().Init(Bytes(7, 1), kHmacSecret));
    Bytes out(256, 0);
    int32_t offset = 0;
    const Bytes five{1, 2, 3, 4, 5};
    encryptor.Encrypt(five.data(), 5, out.data(), 256, offset);
    // The counter, the IV, one block.
    EXPECT_EQ(offset, 40);
    const Bytes first(out.begin(), out.begin() + 40);
    offset = 0;
    encryptor.Encrypt(five.data(), 5, out.data(), 256, offset);
    EXPECT_NE(Bytes(out.begin() + 8, out.begin() + 40), Bytes(first.begin() + 8, first.end()));
    EXPECT_EQ(decryptor.Decrypt(first.data(), 0, 40), five);
    offset = 0;
    const Bytes block(16, 3);
    encryptor.Encrypt(block.data(), 16, out.data(), 256, offset);
    EXPECT_EQ(offset, 56);
    offset = 242;
    EXPECT_THROW(encryptor.Encrypt(block.data(), 16, out.data(), 256, offset), std::length_error);

    Bytes datagram = first;
    const auto mac = encryptor.Hmac(datagram.data(), 0, static_cast<int32_t>(datagram.size()));
    datagram.insert(datagram.end(), mac.begin(), mac.end());
    EXPECT_TRUE(decryptor.VerifyHmac(datagram.data(), static_cast<int32_t>(datagram.size())));
    for (size_t i = 0; i < datagram.size(); ++i)
    {
        Bytes flipped = datagram;
        flipped[i] ^= 0x40;
        EXPECT_FALSE(decryptor.VerifyHmac(flipped.data(), static_cast<int32_t>(flipped.size()))) << i;
    }
}

// The counter under the HMAC: a sealed datagram read once is refused again, and so is
// one of this side's own sent back to it; a new connection starts the counters anew.
// The earlier form has no counter.
TEST(RealtimeDatagramCipher, ReplayedAndReflectedDatagramsAreRefused)
{
    PayloadEncryptor client, server;
    PayloadDecryptor clientIn, serverIn;
    ASSERT_TRUE(client.Init(kSecret, kHmacSecret));
    ASSERT_TRUE(clientIn.Init(kSecret, kHmacSecret));
    ASSERT_TRUE(server.Init(kSecret, kHmacSecret, true, true));
    ASSERT_TRUE(serverIn.Init(kSecret, kHmacSecret, true, true));
    const Bytes five{1, 2, 3, 4, 5};
    const auto seal = [&](PayloadEncryptor& from) {
        Bytes out(256, 0);
        int32_t offset = 0;
        from.Encrypt(five.data(), 5, out.data(), 256, offset);
        out.resize(size_t(offset));
        return out;
    };
    const Bytes a = seal(client), b = seal(client);
    EXPECT_EQ(serverIn.Decrypt(b.data(), 0, 40), five);
    EXPECT_EQ(serverIn.Decrypt(a.data(), 0, 40), five);
    EXPECT_THROW(serverIn.Decrypt(a.data(), 0, 40), std::runtime_error);
    EXPECT_THROW(clientIn.Decrypt(a.data(), 0, 40), std::runtime_error) << "the client's own datagram";
    const Bytes answer = seal(server);
    EXPECT_EQ(answer[0] & 0x80, 0x80);
    EXPECT_THROW(serverIn.Decrypt(answer.data(), 0, 40), std::runtime_error) << "the server's own datagram";
    EXPECT_EQ(clientIn.Decrypt(answer.data(), 0, 40), five);
    serverIn.ResetCounters();
    EXPECT_EQ(serverIn.Decrypt(a.data(), 0, 40), five);

    PayloadEncryptor earlier;
    PayloadDecryptor earlierIn;
    ASSERT_TRUE(earlier.Init(kSecret, kHmacSecret, false));
    ASSERT_TRUE(earlierIn.Init(kSecret, kHmacSecret, false));
    EXPECT_EQ(earlierIn.Overhead(), 16 + 32);
    const Bytes plain = seal(earlier);
    EXPECT_EQ(plain.size(), 32u);
    EXPECT_EQ(earlierIn.Decrypt(plain.data(), 0, 32), five);
    EXPECT_EQ(earlierIn.Decrypt(plain.data(), 0, 32), five);
}

TEST(RealtimeDatagramCipher, ThePeerSwitchesToEncryptedDatagrams)
{
    UdpFixture f;
    ASSERT_TRUE(f.facade.SetupDatagramEncryption(kSecret, kHmacSecret));
    f.Connect();
    EXPECT_TRUE(f.facade.EncryptionAvailable());
    PayloadEncryptor server;
    PayloadDecryptor serverIn;
    ASSERT_TRUE(server.Init(kSecret, kHmacSecret, true, true));
    ASSERT_TRUE(serverIn.Init(kSecret, kHmacSecret, true, true));

    const Bytes plain = f.server.Datagram({f.server.Reliable(1, {0xF3, 0x04, 77, 0, 0})});
    Bytes sealed = Seal(server, f.server.assignedId, f.server.challenge, plain);
    Bytes tampered = sealed;
    tampered[10] ^= 1;
    f.Deliver(tampered);
    EXPECT_EQ(f.facade.DroppedDatagramCount(), 1);
    f.Deliver(sealed);
    f.DispatchAll();
    ASSERT_EQ(f.listener.events.size(), 1u);
    EXPECT_EQ(f.listener.events[0].EventCode, 77);
    EXPECT_TRUE(f.Peer().DatagramEncryptionActive());
    // Again, it is dropped before it is read (quietly: the network may repeat datagrams).
    f.Deliver(sealed);
    f.DispatchAll();
    EXPECT_EQ(f.Peer().ReplayedDatagramCount(), 1);
    EXPECT_EQ(f.listener.events.size(), 1u);

    // Its acknowledgement goes out encrypted, and reads back on the server's side.
    f.SendAll();
    ASSERT_EQ(MemoryLink::last->sent.size(), 1u);
    const Bytes reply = MemoryLink::last->sent.front();
    MemoryLink::last->sent.clear();
    EXPECT_EQ(reply[2], 0x01);
    EXPECT_LE(reply.size(), 1200u);
    ASSERT_TRUE(serverIn.VerifyHmac(reply.data(), static_cast<int32_t>(reply.size())));
    const Bytes inner = serverIn.Decrypt(reply.data(), 7, static_cast<int32_t>(reply.size()) - 39);
    // The same datagram again is a replay.
    EXPECT_THROW(serverIn.Decrypt(reply.data(), 7, static_cast<int32_t>(reply.size()) - 39), std::runtime_error);
    ASSERT_EQ(inner.size(), 5u + 20u);
    EXPECT_EQ(inner[0], 1);
    EXPECT_EQ(inner[5], UdpCommandType::Ack);

    // A plain datagram from then on is dropped with a warning.
    f.Deliver(f.server.Datagram({f.server.Reliable(1, {0xF3, 0x04, 78, 0, 0})}));
    f.DispatchAll();
    EXPECT_EQ(f.listener.events.size(), 1u);
    bool warned = false;
    for (const auto& line : f.listener.lines)
        warned = warned || line.find("plain datagram while datagram encryption is active") != std::string::npos;
    EXPECT_TRUE(warned);
}
