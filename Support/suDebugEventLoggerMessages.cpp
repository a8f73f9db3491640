// The logger's variants that log message texts by id (kept apart: they need the message service).
#include "Support/msMessageService.h"
#include "Support/suDebugEventLogger.h"

void TDebugEventLogger::LogMessageId(int32_t id, uint32_t kind) noexcept {
  if (!IsKindEnabled(kind)) return;
  Log(Messages::GetMessageText(id), kind);
}

void TDebugEventLogger::LogPrefixedMessageId(const std::string& prefix, int32_t id, uint32_t kind) noexcept {
  if (!IsKindEnabled(kind)) return;
  Log(prefix + Messages::GetMessageText(id), kind);
}
