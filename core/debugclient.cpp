// DebugClient and its socket. The watched set is a HashTab whose bucket
// count grows fourfold once it holds more than two names a bucket; when the
// bigger table cannot be made the old one keeps serving.

#include "core/debugclient.h"

#include <cstring>
#include <new>

#include "core/brixhash.h"
#include "host/os.h"

namespace Keystone {
namespace Debug {

namespace {

// Update pulls packets from the peer through SimpleSocket, HandlePacket turns them into a flag or
// a name hash, and IsWatched answers from the resulting set. A socket takes the configured peer
// when it is constructed, so the peer has to be set before the client is made. The client keeps
// running if its socket or its set could not be allocated.
SimpleSocketPeer* gPeer = nullptr;

constexpr u32 kInitialBuckets = 8;
constexpr u32 kLoadLimit = 2;
constexpr u32 kGrowth = 4;
constexpr u32 kNameOffset = 8;

// The set needs only its keys; the value just has to be non-null for IsWatched to see a hit.
void* const kPresent = reinterpret_cast<void*>(1);

void Reinsert(HashTab*, u32 key, void* value, void* user) { HashTab_Insert(static_cast<HashTab*>(user), key, value); }

}  // namespace

void SimpleSocket_HostSetPeer(SimpleSocketPeer* peer) { gPeer = peer; }

SimpleSocket::SimpleSocket() : m_connected(0), m_peer(gPeer) {
  if (m_peer && m_peer->Connect()) m_connected = 1;
}

void SimpleSocket::Disconnect() {
  if (!m_connected) return;
  m_peer->Disconnect();
  m_connected = 0;
}

void SimpleSocket::Update(float dt) {
  if (m_connected) m_peer->Update(dt);
}

const char* SimpleSocket::ReceivePacket(u32* size) {
  *size = 0;
  return m_connected ? m_peer->ReceivePacket(size) : nullptr;
}

void SimpleSocket::ReleasePacket(const char* packet) {
  if (m_peer && packet) m_peer->ReleasePacket(packet);
}

DebugClient::DebugClient()
    : m_hostFlag(0), m_socket(new (std::nothrow) SimpleSocket), m_watched(HashTab_New(kInitialBuckets)) {}

DebugClient::~DebugClient() {
  // SimpleSocket has no destructor that ends the connection, so this must come before the delete.
  if (m_socket && m_socket->IsConnected()) m_socket->Disconnect();
  delete m_socket;
  HashTab_Delete(m_watched);
}

void DebugClient::Update(float dt) {
  if (!m_socket) return;
  m_socket->Update(dt);
  if (!m_socket->IsConnected()) return;
  for (int n = 0; n < MAX_PACKETS_PER_UPDATE; n++) {
    u32 size = 0;
    const char* packet = m_socket->ReceivePacket(&size);
    if (!packet) break;
    HandlePacket(packet, size);
    m_socket->ReleasePacket(packet);
  }
}

bool DebugClient::IsWatched(Crc32 name) const { return m_watched && HashTab_Find(m_watched, name.Value()); }

void DebugClient::HandlePacket(const char* packet, u32 size) {
  if (size < 1) return;
  u8 type = (u8)packet[0];
  if (type == 6) {
    m_hostFlag = 1;
    return;
  }
  if (type != 7 && type != 8) return;
  // Testing the size first keeps the unsigned subtraction from wrapping; size 9 leaves one byte,
  // which must be the terminator.
  if (size <= kNameOffset || !memchr(packet + kNameOffset, 0, size - kNameOffset)) {
    OSReport("DebugClient: packet %u without a whole name\n", type);
    return;
  }
  u32 name = Crc32(packet + kNameOffset).Value();
  if (type == 8) {
    Watch(name);
  } else if (m_watched) {
    HashTab_Remove(m_watched, name);
  }
}

void DebugClient::Watch(u32 name) {
  if (!m_watched && !(m_watched = HashTab_New(kInitialBuckets))) return;
  u32 buckets = HashTab_NumBuckets(m_watched);
  // With 8 buckets, a set of 16 names gives 17 > 16 here and grows to 32 buckets before the
  // insert.
  if (HashTab_NumEntries(m_watched) + 1 > kLoadLimit * buckets) {
    HashTab* bigger = HashTab_New(buckets * kGrowth);
    if (bigger) {
      HashTab_Call(m_watched, Reinsert, bigger);
      // Reinsert does not report a failed insert, so equal counts are the proof that no name was
      // lost on the way.
      if (HashTab_NumEntries(bigger) == HashTab_NumEntries(m_watched)) {
        HashTab_Delete(m_watched);
        m_watched = bigger;
      } else {
        HashTab_Delete(bigger);
      }
    }
  }
  HashTab_Insert(m_watched, name, kPresent);
}

}  // namespace Debug
}  // namespace Keystone
