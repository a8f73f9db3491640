/*
 * Runs both ends of loopback connections and lets a test thread wait for what the socket thread
 * saw. For a TTestClient, SEV_ATTACHED creates the slot's driver, OnData feeds it the received
 * bytes, and OnPack copies each message it delivers. TTestServer puts a client's closures into the
 * accept record, so accepted connections take the same path. Results are stored under m_mutex and
 * announced through m_changed, on which Wait sleeps. The plain-socket helpers and CutPacks check
 * the same streams without the socket classes.
 */
#include "support_socketPeers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>

#include "Support/mnMessagesMan.h"

namespace TestSockets {

// ---------------------------------------------------------------------------------------------
// TRecorder

void TRecorder::Record(int32_t event, intptr_t argument) {
  {
    // Wait tests its condition under this same mutex, so an event can't slip in unnoticed between
    // the test and the sleep. The notification follows the unlock, so a woken thread need not
    // queue behind this one.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.push_back({event, argument});
  }
  m_changed.notify_all();
}

// Takes the lock itself, so it must not be called in a condition inside Wait: the mutex is not
// recursive. CountLocked is the form for that.
size_t TRecorder::CountOf(int32_t event) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  size_t n = 0;
  for (const TRecordedEvent& e : m_events) n += e.event == event;
  return n;
}

size_t TRecorder::CountLocked(int32_t event) const {
  size_t n = 0;
  for (const TRecordedEvent& e : m_events) n += e.event == event;
  return n;
}

bool TRecorder::HasLocked(int32_t event) const {
  for (const TRecordedEvent& e : m_events)
    if (e.event == event) return true;
  return false;
}

bool TRecorder::HasLocked(int32_t event, intptr_t argument) const {
  for (const TRecordedEvent& e : m_events)
    if (e.event == event && e.argument == argument) return true;
  return false;
}

// Gives the oldest match, so a later event of the same kind does not change the answer.
intptr_t TRecorder::ArgumentOf(int32_t event) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (const TRecordedEvent& e : m_events)
    if (e.event == event) return e.argument;
  return -1;
}

// ---------------------------------------------------------------------------------------------
// TTestClient

TTestClient::TTestClient(TMessagesMan* man, const std::string& name) : TRlxCustomClientSocket(man, name) {}

TTestClient::~TTestClient() {
  // Stopped here and not left to the base destructor: by then the drivers, the packs and the
  // recorder are already destroyed, while the closures still point at this object.
  Stop();
}

int32_t TTestClient::Connect(uint16_t port) {
  int32_t slot = -1;
  const int32_t result = OpenClientSocket(Platform::INADDR_LOOPBACK_V4, port, SOCK_TYPE_TCP, EventClosure(),
                                          DataClosure(), &slot);
  // Folds two results into one number: a slot is zero or more, a code of 10 comes back as -10. The
  // slot is only reserved at this point; wait for SEV_CONNECTED before relying on the connection.
  return result == 0 ? slot : -result;
}

void TTestClient::SetOnRawData(std::function<void(int32_t, const uint8_t*, int32_t)> hook) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_onRaw = std::move(hook);
}

void TTestClient::OnEvent(int32_t event, TRlxCustomSocket*, intptr_t argument) {
  // A new driver for each attachment, so a reused slot does not begin with half a pack of its
  // previous connection. It is in place before the event is recorded and before OnData uses it.
  if (event == SEV_ATTACHED) {
    auto& driver = m_drivers[static_cast<size_t>(argument)];
    driver = std::make_unique<TMessageDriver>();
    driver->SetReceiver(Plug(), TMessageDriver::TBlockClosure::Bind<&TTestClient::OnPack>(this));
  }
  // These arguments are addresses of records. A test reads the events later, when a record may be
  // gone, so 0 is stored instead.
  const bool pointer = event == SEV_ERROR || event == SEV_ACCEPT || event == SEV_DATA;
  Record(event, pointer ? 0 : argument);
}

void TTestClient::OnData(int32_t event, TRlxCustomSocket*, intptr_t argument) {
  if (event != SEV_DATA) return;
  auto* data = reinterpret_cast<ReceivedDataStruct*>(argument);
  std::function<void(int32_t, const uint8_t*, int32_t)> hook;
  {
    // The hook is copied under the lock and called outside it, so it may use the recorder's
    // locking methods without blocking itself.
    std::lock_guard<std::mutex> lock(m_mutex);
    hook = m_onRaw;
  }
  if (hook) hook(data->slot, data->buffer, data->length);
  // Needs the driver made at SEV_ATTACHED; there is no test for null here, unlike in
  // ReceiveTarget.
  TMessageDriver& driver = *m_drivers[static_cast<size_t>(data->slot)];
  const TMessageDriver::TResult result = driver.ReceiveBytes(data->slot, data->buffer, data->length);
  data->taken = result.consumed;  // no block: the rest waits in the slot, which pauses
  if (result.code != 0) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      // An empty pool is an expected pause and is only counted; other non-zero codes go to the
      // list that FramingResults returns.
      if (result.code == MM_NO_SUCH_MESSAGE)
        ++m_pauses;
      else
        m_framing.push_back(result.code);
    }
    m_changed.notify_all();
  }
}

bool TTestClient::ResumePausedReceive(int32_t) {
  // A free block is seen, not reserved. If another user takes it first, the next OnData simply
  // pauses again.
  return Man()->freeCount() > 0;
}

std::span<uint8_t> TTestClient::ReceiveTarget(int32_t slot) {
  const auto& driver = m_drivers[static_cast<size_t>(slot)];
  return driver ? driver->ExtTarget() : std::span<uint8_t>{};
}

int32_t TTestClient::OnPack(int32_t slot, MessageStruct* message) {
  DataPack copy;
  // Header and extended data are copied before the message is echoed or ended, because after
  // either call the block is no longer this method's to read.
  std::memcpy(&copy, message->data(), sizeof copy);
  TestPacks::TReceived got{copy.transaction_id, copy.ext_length, {}};
  if (message->ext_buf != nullptr) got.ext.assign(message->ext_buf, message->ext_buf + message->ext_len);
  if (m_echo.load()) {
    // SendClientMessage gets nothing but the message, so the slot to answer on travels in param2.
    message->param2 = slot;
    if (SendClientMessage(message) != 0) ADD_FAILURE() << "echo failed";
  } else {
    (void)Plug()->endMessage(message, 0);
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Stored last: once a test sees the pack, its block has already been ended or passed to the
    // sender.
    m_packs[slot].push_back(std::move(got));
  }
  m_changed.notify_all();
  return 0;
}

std::vector<TestPacks::TReceived> TTestClient::Packs(int32_t slot) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_packs.find(slot);
  return it == m_packs.end() ? std::vector<TestPacks::TReceived>{} : it->second;
}

size_t TTestClient::PackCount(int32_t slot) const {
  auto it = m_packs.find(slot);  // called inside Wait, under the lock
  return it == m_packs.end() ? 0 : it->second.size();
}

size_t TTestClient::TotalPacks() const {
  size_t n = 0;  // called inside Wait, under the lock
  for (const auto& [slot, packs] : m_packs) n += packs.size();
  return n;
}

std::vector<int32_t> TTestClient::FramingResults() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_framing;
}

// Keeps the slot part of each argument: 3 * 65536 + 7 gives 7. Events whose argument OnEvent
// replaced by 0 show up as slot 0.
std::vector<int32_t> TTestClient::Slots(int32_t event) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<int32_t> slots;
  for (const TRecordedEvent& e : m_events)
    if (e.event == event) slots.push_back(static_cast<int32_t>(ArgumentLow(e.argument)));
  return slots;
}

// ---------------------------------------------------------------------------------------------
// TTestServer

TTestServer::TTestServer(TMessagesMan* man, const std::string& name, std::vector<TTestClient*> acceptors)
    : TRlxCustomServerSocket(man, name), m_acceptors(std::move(acceptors)) {
  SetOnServerEvent(MakeSocketClosure<TTestServer, &TTestServer::OnServerEvent>(this));
}

TTestServer::~TTestServer() {
  // Stops before the members go, for the same reason as in TTestClient: OnServerEvent still uses
  // them.
  Stop();
}

void TTestServer::AddClientToPort(TRlxCustomClientSocket*, uint16_t) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_added;
  }
  m_changed.notify_all();
}

uint16_t TTestServer::Listen(uint16_t port) {
  // Counts earlier outcomes, so that a second call waits for its own: with one already recorded,
  // Wait holds out for two.
  const size_t before = CountOf(SEV_LISTENING) + CountOf(SEV_LISTEN_FAILED);
  if (ListenOnPort(port, Platform::INADDR_LOOPBACK_V4) != 0) return 0;
  if (!Wait([&] { return CountLocked(SEV_LISTENING) + CountLocked(SEV_LISTEN_FAILED) > before; })) return 0;
  const std::vector<TRecordedEvent> events = Events();
  const TRecordedEvent& last = events.back();
  if (last.event != SEV_LISTENING) return 0;
  // With port 0 the system picks the port, so the number must be read back from the listening
  // slot.
  SocketSlotStruct info;
  if (GetSlotInfo(&info, static_cast<int32_t>(last.argument)) != 0) return 0;
  return info.local_addr.port;
}

void TTestServer::SetRefuse(bool refuse) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_refuse = refuse;
}

size_t TTestServer::ClientsAdded() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_added;
}

int32_t TTestServer::ListeningSlot() const {
  // The slot of the first successful Listen, even after further ones; -1 before that.
  return static_cast<int32_t>(ArgumentOf(SEV_LISTENING));
}

void TTestServer::OnServerEvent(int32_t event, TRlxCustomSocket*, intptr_t argument) {
  // The cast means something only for the three accept events tested below; for others the
  // argument is a plain number and info must not be followed.
  auto* info = reinterpret_cast<AcceptInfoStruct*>(argument);
  switch (event) {
    case SEV_ACCEPT_CHECK: {
      std::lock_guard<std::mutex> lock(m_mutex);
      info->accept = !m_refuse && info->peer_address == Platform::INADDR_LOOPBACK_V4;
      break;
    }
    case SEV_CREATE_CLIENT:
      if (!m_acceptors.empty()) {
        // Takes turns: with two acceptors, connections go to 0, 1, 0 and so on. The closures must
        // be the chosen client's, since its OnEvent creates the driver that its OnData needs.
        TTestClient* client = m_acceptors[m_next++ % m_acceptors.size()];
        info->client = client;
        info->client_closures->on_event = client->EventClosure();
        info->client_closures->on_data = client->DataClosure();
      }
      break;
    default:
      break;
  }
  const bool record = event == SEV_ACCEPT_CHECK || event == SEV_CREATE_CLIENT || event == SEV_CLIENT_ADDED;
  // For SEV_CLIENT_ADDED the slot is copied out of the record while it is still valid; the other
  // two record events store 0.
  Record(event, record ? (event == SEV_CLIENT_ADDED ? info->slot : 0) : argument);
}

// ---------------------------------------------------------------------------------------------
// Plain sockets

Platform::SOCKET ConnectPlain(uint16_t port) {
  return Platform::ConnectTo(Platform::TSockAddrIn{Platform::INADDR_LOOPBACK_V4, port}, true);
}

bool ReadExactly(Platform::SOCKET s, uint8_t* buffer, size_t n, int timeoutMs) {
  // One deadline covers the whole read; each round waits only for the time left, so a peer that
  // trickles bytes can't extend it.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  size_t got = 0;
  while (got < n) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0 || Platform::WaitReadable(s, static_cast<int>(left.count())) != 1) return false;
    // The cap of 1 MiB per call keeps the count within int, however large n is.
    const int r = Platform::RecvRaw(s, buffer + got, static_cast<int>(std::min<size_t>(n - got, 1 << 20)));
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

bool ReadToEnd(Platform::SOCKET s, std::vector<uint8_t>& bytes, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  uint8_t buffer[65536];
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0 || Platform::WaitReadable(s, static_cast<int>(left.count())) != 1) return false;
    const int r = Platform::RecvRaw(s, buffer, sizeof buffer);
    // Here an end of stream is the success, where ReadExactly fails on it. Bytes that came before
    // an error or time-out stay in the vector.
    if (r < 0) return false;
    if (r == 0) return true;
    bytes.insert(bytes.end(), buffer, buffer + r);
  }
}

std::vector<TestPacks::TReceived> CutPacks(const std::vector<uint8_t>& bytes) {
  std::vector<TestPacks::TReceived> packs;
  size_t at = 0;
  while (at + PACK_SIZE <= bytes.size()) {
    DataPack pack;
    std::memcpy(&pack, bytes.data() + at, PACK_SIZE);
    at += PACK_SIZE;
    // The header is checked first, so ext_length serves as a size only after CheckPackHeader
    // accepted it.
    if (CheckPackHeader(pack) != 0 || at + static_cast<size_t>(pack.ext_length) > bytes.size()) {
      packs.push_back({-1, pack.ext_length, {}});  // marks the corruption
      return packs;
    }
    packs.push_back(
        {pack.transaction_id, pack.ext_length,
         std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                              bytes.begin() + static_cast<std::ptrdiff_t>(at + pack.ext_length))});
    at += static_cast<size_t>(pack.ext_length);
  }
  // A tail shorter than a header gets a marker too: of 900 bytes holding two 384-byte packs
  // without extended data, 132 remain and add an entry with id -1.
  if (at != bytes.size()) packs.push_back({-1, 0, {}});
  return packs;
}

// ---------------------------------------------------------------------------------------------
// TSocketTest

void TSocketTest::SendPack(TRlxCustomClientSocket& sender, int32_t slot, const DataPack& pack) {
  // The pattern comes from the pack's own id and length, so the receiver's copy can be compared
  // with TestPacks::Expected.
  const std::vector<uint8_t> ext = TestPacks::ExtPattern(pack.transaction_id, pack.ext_length);
  ASSERT_EQ(sender.SendClientData(pack.priority, slot, &pack, PACK_SIZE, ext.empty() ? nullptr : ext.data(),
                                  pack.ext_length),
            0);
}

uint16_t TSocketTest::PlainListenerPort(Platform::SOCKET listener) {
  Platform::TSockAddrIn address;
  EXPECT_EQ(Platform::GetSockName(listener, &address), 0);
  return address.port;
}

// Returns slot and far by reference because the ASSERT macros need a void function. A failed one
// leaves only this function, so far may be unset when the caller goes on.
void TSocketTest::ConnectToPlainPeer(TTestClient& client, Platform::SOCKET listener, int32_t& slot,
                                     Platform::SOCKET& far) {
  slot = client.Connect(PlainListenerPort(listener));
  ASSERT_TRUE(client.Wait([&] { return client.HasLocked(SEV_CONNECTED, slot); }));
  // The system completes the connection from the listener's backlog, so the client can be
  // connected before the accept. Waiting with a time-out first keeps AcceptFrom from blocking
  // without end.
  ASSERT_EQ(Platform::WaitReadable(listener, kWaitMs), 1);
  far = Platform::AcceptFrom(listener, nullptr);
}

}  // namespace TestSockets
