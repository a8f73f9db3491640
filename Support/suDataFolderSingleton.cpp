// The process's TRegistryDirectory, bound to the running program and the message service.
#include <string>
#include <vector>

#include "Platform/pfSystem.h"
#include "Support/msMessageService.h"
#include "Support/msStringTable.h"
#include "Support/suDataFolders.h"

namespace Support {
namespace {

TRegistryDirectory* g_directory = nullptr;  // main thread only

// Every alternative of an entry, whatever the current language: the vendor check runs before the
// language is chosen.
std::vector<std::string> StringTableAlternatives(int32_t id) {
  const char* entry = Messages::FindStringEntry(id);
  if (entry == nullptr) return {};  // a row without text accepts no folder
  const std::string raw = entry;
  int32_t count = 1;
  for (size_t pos = raw.find("||"); pos != std::string::npos; pos = raw.find("||", pos + 2)) ++count;
  std::vector<std::string> alternatives;
  for (int32_t n = 0; n < count; ++n) {
    int32_t kind = 0;
    alternatives.push_back(Messages::PickLanguageAlternative(raw, n, kind));
  }
  return alternatives;
}

}  // namespace

TRegistryDirectory* GetRegistryDirectory() {
  if (g_directory == nullptr)
    g_directory = new TRegistryDirectory(Platform::ProgramPath(), StringTableAlternatives);
  return g_directory;
}

void FreeRegistryDirectory() {
  delete g_directory;
  g_directory = nullptr;
}

void SetRegistryDirectory(TRegistryDirectory* directory) {
  delete g_directory;
  g_directory = directory;
}

TRegistryDirectory::TTextAlternatives StringTableTextAlternatives() {
  return StringTableAlternatives;
}

}  // namespace Support
