// The command line of the program, read once by the start state.
//
//   -C           close the project           -G       nothing
//   -N path      a new start project         -O path  the start project
//   -P port      the listening port (1 to 65535), written to the settings file at once
//   -R [value]   register the installation   -U       remove its registration
//
// An option is the argument's second character in either letter case (the rest of the argument
// is not looked at); arguments that do not begin with "-" are skipped. Options with a value take
// the next argument (an empty value when there is none). Anything else is 42009, and the first
// failing option stops the parsing. -R and -U end the program after the parsing.
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "Platform/pfFiles.h"
#include "Platform/pfFolders.h"
#include "Platform/pfSystem.h"
#include "Sources/cfBaseMan.h"
#include "Sources/cfItemFactory.h"
#include "Sources/cfServerConfig.h"
#include "Sources/mdAppStart.h"
#include "Sources/mdMainWindow.h"
#include "Support/msMessageService.h"
#include "Support/suDataFolders.h"
#include "Support/suDebugEventLogger.h"
#include "Support/suInstallKey.h"
#include "Support/suWindowMessages.h"

namespace {

constexpr int32_t kCompanyId = 63000;  // "Quenlar"
constexpr int32_t kProductId = 63010;  // "K3V Plug"
constexpr const char* kInstallUser = "all";

// A decimal port: the whole text is digits and the number lies in 1 to 65535; anything else is 0.
int32_t ReadPort(std::string_view text) {
  int32_t number = 0;
  const char* const end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, number);
  if (text.empty() || ec != std::errc() || ptr != end || text.front() == '-') return 0;
  return number >= 1 && number <= 65535 ? number : 0;
}

std::string InstallKey() {
  return Support::AppRegistryKey(Messages::GetMessageText(kCompanyId), Messages::GetMessageText(kProductId),
                                 1, 2, Support::GetRegistryDirectory()->InstallFolderName(),
                                 Messages::GetMessageText(FILE_WORD_ID));
}

}  // namespace

int32_t TfmSrvMain::ParseCommandLine(bool& endFlag) {
  endFlag = false;
  int32_t result = 0;
  TServerConfig* settings = SettingsItem();
  for (size_t i = 0; i < m_arguments.size() && result == 0; ++i) {
    (void)Platform::ProcessMessages();
    const std::string& argument = m_arguments[i];
    if (argument.empty() || argument.front() != '-') continue;
    const char option = argument.size() > 1 ? static_cast<char>(argument[1] & ~0x20) : '\0';
    auto value = [&]() -> std::string {
      return i + 1 < m_arguments.size() ? m_arguments[++i] : std::string();
    };
    switch (option) {
      case 'C':
        (void)Post(WindowMessages::WMS_PROJECT_CLOSE, 0, 0);
        break;
      case 'G':
        break;
      case 'N': {
        // Resolved as the start project will be, so that the file made is the one opened.
        std::string path;
        (void)Support::GetRegistryDirectory()->MakeAbsolutePath(value(), path);
        if (!Platform::FileExists(path)) {
          result = NewProjectFile(path);
          if (result == 0 && settings != nullptr) settings->Data().startProject = path;
        }
        break;
      }
      case 'O':
        if (settings != nullptr) {
          settings->Data().startProject = value();
          settings->Data().startProjectGiven = 1;
        } else {
          (void)value();
        }
        break;
      case 'P': {
        const int32_t port = i + 1 < m_arguments.size() ? ReadPort(value()) : 0;
        if (port == 0 || settings == nullptr) {
          result = ERR_INVALID_COMMAND_LINE;
          break;
        }
        settings->Data().listenPort = port;
        settings->Data().effectiveListenPort = port;
        result = SaveSettings();
        break;
      }
      case 'R': {
        (void)value();  // the value of -R has no use here
        endFlag = true;
        std::string program;
        if (Platform::ExpandFullPath(Platform::ProgramPath(), program) != 0)
          program = Platform::ProgramPath();
        result = Support::WriteInstallValues(InstallKey(), kInstallUser, program);
        if (result != 0) LogMessage(result, LogKind::ERRORS);
        break;
      }
      case 'U': {
        endFlag = true;
        const std::string stopKey = Support::SoftwareKey(Messages::GetMessageText(kCompanyId));
        if (const int32_t code = Support::DeleteRegistryKeyTree(stopKey, InstallKey()); code != 0)
          LogMessage(code, LogKind::ERRORS);
        break;
      }
      default:
        result = ERR_INVALID_COMMAND_LINE;
        break;
    }
  }
  if (result == ERR_INVALID_COMMAND_LINE) LogMessage(result, LogKind::ERRORS);
  return result;
}
