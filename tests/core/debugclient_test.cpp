// DebugClient: nothing happens without a configured peer; with an in-process
// peer, packets 6, 7 and 8 act, malformed ones are ignored, at most 1,000 are
// handled per update and every one handled is released.

#include "core/debugclient.h"

#include <deque>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "host/os.h"

namespace {

using Keystone::Crc32;
using Keystone::Debug::DebugClient;

class FakePeer : public Keystone::Debug::SimpleSocketPeer {
 public:
  bool Connect() override { return ++connects, accept; }
  void Disconnect() override { disconnects++; }
  void Update(float) override { updates++; }
  const char* ReceivePacket(u32* size) override {
    if (queue.empty()) return nullptr;
    held.push_back(queue.front());
    queue.pop_front();
    *size = (u32)held.back().size();
    return held.back().data();
  }
  void ReleasePacket(const char*) override { released++; }

  // Type byte, 7 bytes not read, then the name's bytes as given.
  void Send(u8 type, const std::string& name = "") {
    std::string p(8, '\0');
    p[0] = (char)type;
    queue.push_back(p + name);
  }

  bool accept = true;
  int connects = 0, disconnects = 0, updates = 0, released = 0;
  std::deque<std::string> queue;
  std::deque<std::string> held;
};

class DebugClientTest : public testing::Test {
 protected:
  void TearDown() override {
    Keystone::Debug::SimpleSocket_HostSetPeer(nullptr);
    OSHostSetReportEnabled(true);
  }
  FakePeer peer;
};

TEST_F(DebugClientTest, WithoutPeerNothingChanges) {
  DebugClient client;
  for (int i = 0; i < 3; i++) client.Update(1.0f / 60);
  EXPECT_EQ(client.GetHostFlag(), 0);
  EXPECT_FALSE(client.IsWatched(Crc32("anything")));
  // A peer configured later does not reach an existing socket.
  Keystone::Debug::SimpleSocket_HostSetPeer(&peer);
  peer.Send(6);
  client.Update(0);
  EXPECT_EQ(client.GetHostFlag(), 0);
  EXPECT_EQ(peer.connects, 0);
}

TEST_F(DebugClientTest, PacketsFromPeer) {
  Keystone::Debug::SimpleSocket_HostSetPeer(&peer);
  {
    DebugClient client;
    peer.Send(8, std::string("Player\0", 7));
    peer.Send(8, std::string("camera\0", 7));
    peer.Send(7, std::string("player\0", 7));
    peer.Send(9, std::string("ignored\0", 8));
    peer.Send(8, "unterminated");  // name runs to the packet's end
    peer.Send(8);                  // no name at all
    peer.queue.push_back(std::string("\x08", 1));
    peer.queue.push_back(std::string());
    OSHostSetReportEnabled(false);
    client.Update(0.5f);
    EXPECT_EQ(peer.updates, 1);
    EXPECT_FALSE(client.IsWatched(Crc32("player")));
    EXPECT_TRUE(client.IsWatched(Crc32("CAMERA")));
    EXPECT_FALSE(client.IsWatched(Crc32("unterminated")));
    EXPECT_EQ(client.GetHostFlag(), 0);
    EXPECT_EQ(peer.released, 8);

    peer.Send(6);
    client.Update(0);
    EXPECT_EQ(client.GetHostFlag(), 1);
  }
  EXPECT_EQ(peer.disconnects, 1);
}

TEST_F(DebugClientTest, AtMostAThousandPacketsPerUpdate) {
  Keystone::Debug::SimpleSocket_HostSetPeer(&peer);
  DebugClient client;
  for (int i = 0; i < 1003; i++) peer.Send(8, "n" + std::to_string(i) + std::string(1, '\0'));
  client.Update(0);
  EXPECT_EQ(peer.released, 1000);
  EXPECT_FALSE(client.IsWatched(Crc32("n1000")));
  client.Update(0);
  EXPECT_EQ(peer.released, 1003);
  // The set grew past its first buckets and lost nothing.
  for (int i = 0; i < 1003; i++) ASSERT_TRUE(client.IsWatched(Crc32(("n" + std::to_string(i)).c_str()))) << i;
}

TEST_F(DebugClientTest, RefusedConnectionStaysSilent) {
  peer.accept = false;
  Keystone::Debug::SimpleSocket_HostSetPeer(&peer);
  {
    DebugClient client;
    peer.Send(6);
    client.Update(0);
    EXPECT_EQ(client.GetHostFlag(), 0);
  }
  EXPECT_EQ(peer.connects, 1);
  EXPECT_EQ(peer.updates, 0);
  EXPECT_EQ(peer.disconnects, 0);
}

TEST_F(DebugClientTest, SingletonUpdates) {
  Keystone::Debug::DebugClientSingleton::Instance().Update(1.0f / 60);
  EXPECT_NE(Keystone::Debug::DebugClientSingleton::InstancePtr(), nullptr);
}

}  // namespace
