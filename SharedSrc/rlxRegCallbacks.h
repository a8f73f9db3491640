// The callback registries through which a transport routes every received message.
//
// Three tables map a key to a callback closure (a TransportCallback and its context):
// TCustomRegCallback by command kind in a hash map (the host's handlers), TCustomRegCallbackList by
// command kind in a list (the transport's own handlers), TCustomRegCallbackTransactionId by
// transaction id in a list whose entries carry a remaining time (the synchronous and asynchronous
// tables). TCustomRegMsgPlug maps a transaction id to a reply route: the id of a reply plug that is
// to receive the reply, with a remaining time. Timed entries are aged by the transport's tick and
// dropped when they expire, without a call to anyone.
//
// Threads: every operation may be called from any thread; each takes the table's own lock for its
// duration, except that Dispatch calls the callback with no table lock held, so a callback may
// register or unregister entries of the same table. A callback may therefore still run (or start)
// right after Unregister returned: a context must outlive the table's last dispatch (the transport
// keeps its handlers' contexts until its connection thread has ended).
//
// Lock order: a transport's own lock, then the table's lock, then the messages manager's lock.
#pragma once

#include <cstdint>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "ComClass/csClosure.h"
#include "Platform/pfSync.h"
#include "SharedSrc/RlxTransportIntf.h"

struct MessageStruct;

// A callback closure: a TransportCallback (the host's function, or one of the library's) and its
// context, the layer's one closure type.
using RegCallbackFunction = TClosure<int32_t(MessageStruct*)>;
static_assert(std::is_same_v<RegCallbackFunction::TCode, TransportCallback>);
// A callback address below 0x10000 counts as none.
[[nodiscard]] bool IsCallbackSet(const RegCallbackFunction& closure) noexcept;

// One entry of a list table; owned by its list.
struct CmdCallbackTableStruct {
  int32_t key;
  RegCallbackFunction closure;
  int32_t remaining;  // ms; may go negative
};

// One reply route; owned by the table until it is taken out.
struct Msg2MsgPlugTableStruct {
  int32_t transaction_id;
  int32_t reply_plug_id;
  int32_t caller_value;  // the request block's `type`, given back to the reply block
  int32_t remaining;     // ms
};

// Kinds above this are refused by the kind tables (20006); the comparison is signed.
inline constexpr int32_t REG_MAX_KIND = 0x10000;

// Host handlers by command kind: a second registration of a kind replaces the first.
class TCustomRegCallback {
 public:
  TCustomRegCallback() = default;
  TCustomRegCallback(const TCustomRegCallback&) = delete;
  TCustomRegCallback& operator=(const TCustomRegCallback&) = delete;
  virtual ~TCustomRegCallback();

  // Looks the block's key up (through Lookup, so a derived table's lookup is used) and calls the
  // callback with no lock held: its result, or 20004 when no callback is set for the key.
  [[nodiscard]] virtual int32_t Dispatch(MessageStruct* message) noexcept;
  // 20006 for a key above 0x10000 (nothing changes); else the key's entry is set; 0.
  [[nodiscard]] virtual int32_t Register(int32_t key, int32_t timeoutMs,
                                         RegCallbackFunction closure) noexcept;
  // 1 when an entry was removed, 0 when none.
  virtual int32_t Unregister(int32_t key) noexcept;
  // The key's closure; a null closure when none.
  [[nodiscard]] virtual RegCallbackFunction Lookup(int32_t key) noexcept;
  // Whether an entry holds exactly this callback and context.
  [[nodiscard]] virtual bool IsRegistered(RegCallbackFunction closure) noexcept;

 protected:
  // The key of a block for this table: its pack's command kind.
  [[nodiscard]] virtual int32_t KeyOf(const MessageStruct* message) const noexcept;

 private:
  Platform::TCriticalSection m_mapLock;
  std::unordered_map<int32_t, RegCallbackFunction> m_map GUARDED_BY(m_mapLock);
};

// The transport's own handlers by command kind, in insertion order; a kind may appear more than
// once: Lookup gives the last entry of the kind, Unregister removes the first.
class TCustomRegCallbackList : public TCustomRegCallback {
 public:
  TCustomRegCallbackList() = default;
  ~TCustomRegCallbackList() override;

  [[nodiscard]] int32_t Register(int32_t key, int32_t timeoutMs,
                                 RegCallbackFunction closure) noexcept override;
  int32_t Unregister(int32_t key) noexcept override;
  [[nodiscard]] RegCallbackFunction Lookup(int32_t key) noexcept override;
  [[nodiscard]] bool IsRegistered(RegCallbackFunction closure) noexcept override;

  [[nodiscard]] size_t Count() noexcept;

 protected:
  // Appends an entry without the key check; the entry stays owned by the list.
  CmdCallbackTableStruct* Append(int32_t key, int32_t remaining, RegCallbackFunction closure) noexcept;

  Platform::TCriticalSection m_listLock;
  std::vector<CmdCallbackTableStruct*> m_list GUARDED_BY(m_listLock);
};

// Entries by transaction id with a remaining time (the synchronous and asynchronous tables).
class TCustomRegCallbackTransactionId : public TCustomRegCallbackList {
 public:
  // Appends {id, closure, remaining := timeoutMs}; no key limit; 0.
  [[nodiscard]] int32_t Register(int32_t transactionId, int32_t timeoutMs,
                                 RegCallbackFunction closure) noexcept override;

  // The same, giving the entry so that the one entry can be removed again (null when no memory).
  [[nodiscard]] CmdCallbackTableStruct* RegisterEntry(int32_t transactionId, int32_t timeoutMs,
                                                      RegCallbackFunction closure) noexcept;
  // Removes and frees that very entry: 1, or 0 when it is no longer listed.
  int32_t UnregisterEntry(const CmdCallbackTableStruct* entry) noexcept;
  // Dispatch by the pack's transaction id; *called receives the entry whose callback ran (null when
  // none ran). The entry stays valid only while the caller keeps every remover out (the transport
  // holds its own lock around this and around the ageing).
  [[nodiscard]] int32_t DispatchEntry(MessageStruct* message, const CmdCallbackTableStruct** called) noexcept;

  // Subtracts ms from every entry's remaining time.
  void AgeEntries(int32_t ms) noexcept;
  // Removes and frees every entry whose remaining time is below 0; gives how many.
  int32_t PurgeExpired() noexcept;

 protected:
  [[nodiscard]] int32_t KeyOf(const MessageStruct* message) const noexcept override;
};

// Reply routes by transaction id: a new route for an id replaces the one that exists.
class TCustomRegMsgPlug {
 public:
  TCustomRegMsgPlug() = default;
  TCustomRegMsgPlug(const TCustomRegMsgPlug&) = delete;
  TCustomRegMsgPlug& operator=(const TCustomRegMsgPlug&) = delete;
  virtual ~TCustomRegMsgPlug();

  [[nodiscard]] virtual int32_t Register(int32_t transactionId, int32_t replyPlugId, int32_t timeoutMs,
                                         int32_t callerValue) noexcept;
  // 1 when a route was removed, 0 when none.
  virtual int32_t Unregister(int32_t transactionId) noexcept;
  // A copy of the id's route (it stays); false when none.
  [[nodiscard]] virtual bool Lookup(int32_t transactionId, Msg2MsgPlugTableStruct* route) noexcept;
  // Removes the id's route and hands it over (the caller deletes it); null when none.
  [[nodiscard]] virtual Msg2MsgPlugTableStruct* Take(int32_t transactionId) noexcept;
  [[nodiscard]] virtual bool Contains(int32_t transactionId) noexcept;

  void AgeEntries(int32_t ms) noexcept;
  // Removes and frees every route whose remaining time is 0 or below; gives how many.
  int32_t PurgeExpired() noexcept;
  [[nodiscard]] size_t Count() noexcept;

 private:
  Platform::TCriticalSection m_lock;
  std::unordered_map<int32_t, Msg2MsgPlugTableStruct*> m_map GUARDED_BY(m_lock);
};
