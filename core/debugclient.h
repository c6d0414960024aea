// Keystone::Debug::DebugClient: the client of a development host. It keeps
// a set of watched names (by Keystone::Crc32) that the host adds to (packet
// type 8) or removes from (type 7), and a flag the host sets (type 6). The
// frame function makes the singleton (longevity 3) and calls Update every
// frame.
//
// No development host exists for this program: the socket connects only to
// a peer that the host side configured in-process (SimpleSocket_HostSetPeer,
// used by tests); with none it opens nothing, never connects and Update
// changes nothing. Packets are checked before use: a name must end inside
// its packet. Main thread only.
#pragma once

#include "core/crc32.h"
#include "core/singleton.h"
#include "host/types.h"

struct HashTab;

namespace Keystone {
namespace Debug {

// An in-process stand-in for the development host, configured by the host
// side. Packets stay the peer's until released.
class SimpleSocketPeer {
 public:
  virtual ~SimpleSocketPeer() = default;
  virtual bool Connect() = 0;
  virtual void Disconnect() = 0;
  virtual void Update(float dt) = 0;
  // The next packet and its size in bytes, or null when none is waiting.
  virtual const char* ReceivePacket(u32* size) = 0;
  virtual void ReleasePacket(const char* packet) = 0;
};

// The peer that sockets made from now on connect to; null (the default): none.
void SimpleSocket_HostSetPeer(SimpleSocketPeer* peer);

class SimpleSocket {
 public:
  // Connects to the configured peer, if any.
  SimpleSocket();
  bool IsConnected() const { return m_connected != 0; }
  void Disconnect();
  void Update(float dt);
  // The next packet (size in *size), or null: always null unless connected.
  const char* ReceivePacket(u32* size);
  void ReleasePacket(const char* packet);

 private:
  u32 m_connected;
  SimpleSocketPeer* m_peer;
};

class DebugClient {
 public:
  static constexpr int MAX_PACKETS_PER_UPDATE = 1000;

  // Empty set, flag 0, and the socket.
  DebugClient();
  // Disconnects the socket if connected, deletes it and the set.
  ~DebugClient();
  // Updates the socket; while connected, handles and releases up to
  // MAX_PACKETS_PER_UPDATE waiting packets.
  void Update(float dt);

  u8 GetHostFlag() const { return m_hostFlag; }
  bool IsWatched(Crc32 name) const;

 private:
  void HandlePacket(const char* packet, u32 size);
  void Watch(u32 name);

  u8 m_hostFlag;
  SimpleSocket* m_socket;
  HashTab* m_watched;  // name -> non-null; grows by 4 past 2 names a bucket
};

typedef Singleton<DebugClient, 3> DebugClientSingleton;

}  // namespace Debug
}  // namespace Keystone
