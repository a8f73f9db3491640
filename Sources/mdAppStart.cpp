/*
 * Settles what the program needs from its installation: a usable folder layout, a writable data
 * folder, a language, and file names built from one translated string. CheckInstallEnvironment
 * ends in EnsureDataFolder, so one code answers for both steps. File names are built afresh at
 * each call from the message service's text, so they follow the language in force at that moment.
 */
#include "Sources/mdAppStart.h"

#include <algorithm>

#include "Sources/cfItemFactory.h"
#include "Support/msLanguage.h"
#include "Support/msMessageService.h"
#include "Support/suDataFolders.h"

std::string FileWordOf(int32_t id) {
  std::string text = Messages::GetMessageText(id);
  std::replace(text.begin(), text.end(), ' ', '_');
  return text;
}

std::string AppFileName(const std::string& extension) {
  return FileWordOf(FILE_WORD_ID) + extension;
}

int32_t CheckInstallEnvironment() {
  const Support::TRegistryDirectory* directory = Support::GetRegistryDirectory();
  if (!directory->IsVendorFolder(directory->VendorFolderName())) return ERR_INSTALL_ENVIRONMENT;
  return EnsureDataFolder();
}

int32_t EnsureDataFolder() {
  const Support::TRegistryDirectory* directory = Support::GetRegistryDirectory();
  std::string folder;
  if (directory->AppDataFolder(false, folder) == 0) return 0;
  // Reached only when the lookup without creation failed, so the grant below touches only a folder
  // that was missing before.
  if (const int32_t code = directory->AppDataFolder(true, folder); code != 0) return code;
  return Support::GrantUsersWrite(folder);
}

void SelectLanguage() {
  std::string folder;
  (void)Support::GetRegistryDirectory()->AppDataFolder(false, folder);
  // Built before ApplyProgramLanguage runs, so the file word here comes from the language in force
  // on entry.
  const std::string settingsFile = folder + AppFileName(FileClassExtension(FILE_CLASS_SERVER_CONFIG));
  const int16_t configured = Messages::GetConfiguredLanguage(settingsFile, "language");
  Messages::ApplyProgramLanguage(Messages::ChooseProgramLanguage(configured, Messages::UserDefaultLangId()));
}

std::string ApplicationIconFile() {
  return Support::GetRegistryDirectory()->ExeFolder() + FileWordOf(FILE_WORD_ID) + ".ico";
}

std::string AboutPictureFile() {
  return Support::GetRegistryDirectory()->ExeFolder() + FileWordOf(FILE_WORD_ID) + "About.bmp";
}
