/*
 * Plays both ends around a real listen thread: a main window that records what the thread posts,
 * and a client on a plain socket that sends and reads packs. Bytes sent by TLocalClient arrive at
 * the test window as pool blocks, which the window copies and has to give back. Nothing is
 * recorded until the test's thread dispatches its messages, so the fixture's waits run through
 * DispatchUntil. TearDown checks that the pool is whole again.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "Sources/Threads/mdClientSocket.h"
#include "Support/mnMessagesMan.h"
#include "Support/suWindowMessages.h"
#include "localClientKit.h"

using namespace WindowMessages;

namespace lctest {

// ---------------------------------------------------------------------------------------------
// The main window

TTestMainWindow::TTestMainWindow(TMessagesMan* man) : m_man(man) {
  m_window =
      Platform::CreateMessageWindow([this](uint32_t msg, Platform::WPARAM wParam, Platform::LPARAM lParam) {
        OnMessage(msg, wParam, lParam);
      });
}

TTestMainWindow::~TTestMainWindow() {
  ReleaseHeld();
  Platform::DestroyMessageWindow(m_window);
}

void TTestMainWindow::ReleaseHeld() {
  for (MessageStruct* block : m_held) (void)ReturnClientMessage(m_man, block);
  m_held.clear();
}

// A pack's lParam points to a pool block that this window has to return. The content is copied
// first, onPack sees the block while it is still valid, and then it is held or returned at once; a
// held one goes back in ReleaseHeld.
void TTestMainWindow::OnMessage(uint32_t msg, Platform::WPARAM wParam, Platform::LPARAM lParam) {
  if (msg != WMS_CLI_K3V_PACK) {
    posted.push_back({msg, wParam, lParam, -1});
    if (onMessage) onMessage(posted.back());
    return;
  }
  auto* block = reinterpret_cast<MessageStruct*>(lParam);
  posted.push_back({msg, wParam, lParam, ClientIdOfParam(block->param)});
  TPackSeen seen{ClientIdOfParam(block->param), block->param & 0xFFFF, block->state, {}, {}};
  std::memcpy(&seen.pack, block->data(), sizeof seen.pack);
  if (block->ext_buf != nullptr) seen.ext.assign(block->ext_buf, block->ext_buf + block->ext_len);
  packs.push_back(std::move(seen));
  if (onPack) onPack(block);
  if (holdPacks)
    m_held.push_back(block);
  else
    EXPECT_EQ(ReturnClientMessage(m_man, block), 0);
}

size_t TTestMainWindow::CountOf(uint32_t msg) const {
  size_t n = 0;
  for (const TPosted& p : posted) n += p.msg == msg;
  return n;
}

size_t TTestMainWindow::CountOf(uint32_t msg, Platform::WPARAM wParam, Platform::LPARAM lParam) const {
  size_t n = 0;
  for (const TPosted& p : posted) n += p.msg == msg && p.wParam == wParam && p.lParam == lParam;
  return n;
}

// The client id travels in a different place per message: wParam for connected and destroyed,
// lParam for closed and remove, packClient for a pack. The result keeps the order of arrival.
std::vector<uint32_t> TTestMainWindow::MessagesOfClient(uint16_t clientId) const {
  std::vector<uint32_t> messages;
  for (const TPosted& p : posted) {
    switch (p.msg) {
      case WMS_CLIENT_CONNECTED:
      case WMS_CLIENT_DESTROYED:
        if (p.wParam == clientId) messages.push_back(p.msg);
        break;
      case WMS_CLIENT_CLOSED:
      case WMS_CLIENT_REMOVE:
        if (p.lParam == clientId) messages.push_back(p.msg);
        break;
      case WMS_CLI_K3V_PACK:
        if (p.packClient == clientId) messages.push_back(p.msg);
        break;
      default:
        break;
    }
  }
  return messages;
}

// done() is asked after a dispatch and before the clock is looked at, so a condition met at the
// last moment still counts. A wait lasts 5 ms at most, since done() may depend on something that
// posts no message here.
bool DispatchUntil(const std::function<bool()>& done, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    Platform::ProcessMessages();
    if (done()) return true;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    (void)Platform::WaitReadable(Platform::MessageQueueFd(),
                                 static_cast<int>(std::min<int64_t>(left.count(), 5)));
  }
}

// ---------------------------------------------------------------------------------------------
// The local client

TLocalClient::TLocalClient(uint16_t port, uint32_t address)
    : m_socket(Platform::ConnectTo(Platform::TSockAddrIn{address, port}, true)) {
  if (Connected()) (void)Platform::SetNoDelay(m_socket, true);  // a header and its data at once
}

TLocalClient::~TLocalClient() {
  Close();
}

void TLocalClient::Close() {
  if (m_socket == Platform::INVALID_SOCKET) return;
  (void)Platform::CloseSocket(m_socket);
  m_socket = Platform::INVALID_SOCKET;
}

// A linger time of 0 makes the close abort the connection with a reset instead of the orderly end
// that Close gives.
void TLocalClient::Reset() {
  if (m_socket == Platform::INVALID_SOCKET) return;
  (void)Platform::SetLinger(m_socket, true, 0);
  Close();
}

bool TLocalClient::SendBytes(const void* bytes, size_t length) {
  if (!Connected()) return false;
  const auto* p = static_cast<const uint8_t*>(bytes);
  while (length > 0) {
    const int n = Platform::SendRaw(m_socket, p, static_cast<int>(std::min<size_t>(length, 1 << 20)));
    if (n <= 0) return false;
    p += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

bool TLocalClient::Send(const DataPack& pack, const std::vector<uint8_t>& ext) {
  return SendBytes(&pack, sizeof pack) && (ext.empty() || SendBytes(ext.data(), ext.size()));
}

// The timeout holds for each wait, not for the whole read: with 100 ms and data arriving in three
// parts, it can take nearly 300 ms.
bool TLocalClient::ReadExactly(uint8_t* buffer, size_t length, int timeoutMs) {
  if (!Connected()) return false;
  while (length > 0) {
    if (Platform::WaitReadable(m_socket, timeoutMs) != 1) return false;
    const int n = Platform::RecvRaw(m_socket, buffer, static_cast<int>(length));
    if (n <= 0) return false;
    buffer += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

bool TLocalClient::Read(DataPack& pack, std::vector<uint8_t>& ext, int timeoutMs) {
  uint8_t header[PACK_SIZE];
  if (!ReadExactly(header, sizeof header, timeoutMs)) return false;
  std::memcpy(&pack, header, sizeof pack);
  ext.assign(static_cast<size_t>(std::max(pack.ext_length, 0)), 0);
  return ext.empty() || ReadExactly(ext.data(), ext.size(), timeoutMs);
}

bool TLocalClient::ReadReady(int timeoutMs) {
  DataPack pack;
  std::vector<uint8_t> ext;
  return Read(pack, ext, timeoutMs) && pack.command == sctServerStateReport &&
         GetServerState(pack) == SRV_READY;
}

// Data still arriving is read and dropped, since the end of the stream comes after it; each
// arrival starts the timeout anew.
bool TLocalClient::WaitClosed(int timeoutMs) {
  if (!Connected()) return false;
  uint8_t scratch[4096];
  for (;;) {
    if (Platform::WaitReadable(m_socket, timeoutMs) != 1) return false;
    const int n = Platform::RecvRaw(m_socket, scratch, sizeof scratch);
    if (n <= 0) return true;  // end of stream, or reset
  }
}

// ---------------------------------------------------------------------------------------------
// Packs

DataPack MakePack(int32_t id, int32_t extLength, int32_t priority) {
  DataPack pack{};
  InitPackHeader(pack, id, sctRemoteCommand, priority);
  pack.ext_length = extLength;
  (void)SetPackName(pack, "localClientCall");
  // The bytes count up from id and wrap at 256: id 254 gives 254, 255, 0, 1.
  for (size_t i = 0; i < PACK_PARAMS_SIZE; ++i)
    pack.params[i] = static_cast<uint8_t>(id + static_cast<int32_t>(i));
  return pack;
}

std::vector<uint8_t> ExtPattern(int32_t id, int32_t length) {
  std::vector<uint8_t> ext(static_cast<size_t>(length));
  // For id 2 the bytes start 2, 33, 64.
  for (size_t i = 0; i < ext.size(); ++i)
    ext[i] = static_cast<uint8_t>((i * 31 + static_cast<size_t>(id)) & 0xFF);
  return ext;
}

// ---------------------------------------------------------------------------------------------
// The fixture

void ListenTest::SetUp() {
  man.initPool(6, kBlocks, PACK_SIZE, "MainMsgMan");
  window = std::make_unique<TTestMainWindow>(&man);
}

// The listener goes first, then what it posted is dispatched and held blocks are returned; the
// pool can be full again only after that, so a lower count means a lost block.
void ListenTest::TearDown() {
  listener.reset();
  Platform::ProcessMessages();  // packs posted before the connections went
  window->ReleaseHeld();
  EXPECT_EQ(man.freeCount(), kBlocks) << "every block went back to the pool";
  window.reset();
}

uint16_t ListenTest::Listen(const TListenRequest& request, const TListenTimings& timings) {
  listener =
      std::make_unique<TListenThread>(&man, TListenThread::THREAD_NAME, window->Handle(), nullptr, timings);
  EXPECT_EQ(listener->StartListening(request), 0);
  // Taken so that a second Listen in one test waits for a new report and is not content with one
  // recorded earlier.
  const size_t before = window->CountOf(WMS_LISTEN_PORT_STATE);
  if (!DispatchUntil([&] { return window->CountOf(WMS_LISTEN_PORT_STATE) > before; })) return 0;
  // Searched from the newest for the same reason; an lParam other than 0 gives port 0, as a
  // timeout does.
  for (auto it = window->posted.rbegin(); it != window->posted.rend(); ++it)
    if (it->msg == WMS_LISTEN_PORT_STATE) return it->lParam == 0 ? static_cast<uint16_t>(it->wParam) : 0;
  return 0;
}

uint16_t ListenTest::AwaitConnected(size_t n) {
  if (!DispatchUntil([&] { return window->CountOf(WMS_CLIENT_CONNECTED) >= n; })) return 0;
  // n counts from 1: with 2, the id of the second connected client is returned, even if more have
  // come.
  size_t seen = 0;
  for (const TPosted& p : window->posted)
    if (p.msg == WMS_CLIENT_CONNECTED && ++seen == n) return static_cast<uint16_t>(p.wParam);
  return 0;
}

void ListenTest::EchoPacks() {
  // Runs inside OnMessage before the block goes back, so the block can still be sent from. The
  // listener is already gone when TearDown dispatches the last packs.
  window->onPack = [this](MessageStruct* block) {
    if (listener == nullptr) return;
    if (TClientConnection* client = listener->FindClient(ClientIdOfParam(block->param), 0))
      (void)client->SendCopyToClient(block);
  };
}

}  // namespace lctest
