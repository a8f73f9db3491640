/*
 * Splits the program's path into its five nearest folder names and rebuilds the same chain below
 * the shared application-data and documents folders. The constructor does this analysis once. An
 * empty vendor name marks the layout as invalid, and the folder lookups then fail before they ask
 * for a shell folder. Those lookups go through DerivedFolder, which hands the finished path to
 * EnsureFolder to be checked or created, and the two path conversions build on the user data
 * folder.
 */
#include "Support/suDataFolders.h"

#include <utility>

#include "Platform/pfFolders.h"
#include "Support/msLatin1.h"

namespace Support {
namespace {

// Lower case of a Latin-1 letter (A-Z and À-Þ without ×).
unsigned char FoldLatin1(unsigned char c) {
  // Both ranges lie 0x20 below their lower-case letters, so À (0xC0) becomes à (0xE0). Without the
  // 0xD7 exception, × would turn into ÷ (0xF7).
  if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
    return static_cast<unsigned char>(c + 0x20);
  return c;
}

bool SameTextLatin1(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldLatin1(static_cast<unsigned char>(a[i])) != FoldLatin1(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

std::string BlanksToUnderscores(std::string text) {
  for (char& c : text) {
    if (c == ' ') c = '_';
  }
  return text;
}

std::string WithFinalSlash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

}  // namespace

TRegistryDirectory::TRegistryDirectory(const std::string& programPath, TTextAlternatives alternatives)
    : m_alternatives(std::move(alternatives)) {
  std::string full;
  // When this fails, the exe folder still comes from the path as given, but the five names stay
  // empty.
  const bool known = Platform::ExpandFullPath(programPath, full) == 0 && full.size() <= MAX_PROGRAM_PATH;
  const std::string& path = known ? full : programPath;
  const size_t slash = path.rfind('/');
  m_exeFolder = slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
  if (!known) return;

  // The folder names above the file, nearest first: N1, N2, N3, N4, N5.
  std::string* names[] = {&programFolder, &installFolder, &folder3, &folder4, &vendorFolder};
  std::string rest = full.substr(0, slash);
  for (std::string* name : names) {
    // For /opt/V/a/b/Inst/bin/prog, rest starts as /opt/V/a/b/Inst/bin and yields bin, Inst, b, a
    // and V in turn. A path with fewer levels ends the loop early and leaves the outer names
    // empty.
    const size_t cut = rest.rfind('/');
    if (cut == std::string::npos || cut + 1 == rest.size()) break;
    *name = rest.substr(cut + 1);
    rest.resize(cut);
  }
  // The vendor name is filled last, so when it is set the other four are set too, and later code
  // needs to test only this one.
  if (vendorFolder.empty() || !IsVendorFolder(vendorFolder)) {
    vendorFolder.clear();
    folder4.clear();
    folder3.clear();
  }
}

bool TRegistryDirectory::IsVendorFolder(const std::string& name) const {
  std::string latin1;
  // Calling an empty std::function would throw, so without a text source no name matches.
  if (!m_alternatives || Messages::Utf8ToLatin1(name, latin1) != Messages::TUtf8Conversion::Exact)
    return false;
  const std::string wanted = BlanksToUnderscores(latin1);
  for (const TVendorRow& row : VENDOR_LIST) {
    if (row.code == VENDOR_LIST_END) break;
    for (const std::string& alternative : m_alternatives(row.stringId)) {
      // With blanks replaced on both sides, a folder not_defined matches the text "Not Defined".
      // Skipping empty alternatives keeps an empty name from matching.
      if (!alternative.empty() && SameTextLatin1(BlanksToUnderscores(alternative), wanted)) return true;
    }
  }
  return false;
}

int32_t TRegistryDirectory::EnsureFolder(std::string& path, bool create, TFolderKind kind) {
  path = WithFinalSlash(std::move(path));
  if (Platform::FolderExists(path)) return 0;
  int32_t rc = 0;
  if (!create)
    rc = kind == FOLDER_USER ? ERR_USERDATA_NOT_FOUND : ERR_APPDATA_NOT_FOUND;
  else if (Platform::CreateFolderChain(path) != 0)
    rc = kind == FOLDER_USER ? ERR_USERDATA_CREATE : ERR_APPDATA_CREATE;
  if (rc != 0) path.clear();
  return rc;
}

int32_t TRegistryDirectory::DerivedFolder(TFolderKind kind, bool create, std::string& folder) const {
  folder.clear();
  if (vendorFolder.empty()) return ERR_INVALID_INSTALL_DIR;
  const bool user = kind == FOLDER_USER;
  std::string base;
  if (Platform::GetShellFolder(user ? Platform::SF_COMMON_DOCUMENTS : Platform::SF_COMMON_APPDATA, create,
                               base) != 0)
    return user ? ERR_USERDATA_ACCESS : ERR_APPDATA_ACCESS;
  // Outermost name first, the reverse of the order in which the constructor collected them. No
  // separator is put before the first name, so base has to end in "/" already.
  for (const std::string* name : {&vendorFolder, &folder4, &folder3, &installFolder, &programFolder})
    base += *name + '/';
  folder = std::move(base);
  return EnsureFolder(folder, create, kind);
}

int32_t TRegistryDirectory::AppDataFolder(bool create, std::string& folder) const {
  return DerivedFolder(FOLDER_DATA, create, folder);
}

int32_t TRegistryDirectory::UserDataFolder(bool create, std::string& folder) const {
  return DerivedFolder(FOLDER_USER, create, folder);
}

int32_t TRegistryDirectory::AppDataSubFolder(const std::string& name, bool create,
                                             std::string& folder) const {
  // The data folder is checked or created first; its error is returned with folder already
  // emptied.
  if (const int32_t rc = AppDataFolder(create, folder); rc != 0) return rc;
  folder += name;
  return EnsureFolder(folder, create, FOLDER_DATA);
}

int32_t TRegistryDirectory::MakeRelativePath(const std::string& path, std::string& relative) const {
  std::string folder;
  const int32_t rc = UserDataFolder(false, folder);
  // The folder ends in "/", so /docs/p/ does not match /docs/p2/x. A path equal to the folder
  // itself stays unchanged.
  if (rc == 0 && path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0)
    relative = path.substr(folder.size());
  else
    relative = path;
  return rc;
}

int32_t TRegistryDirectory::MakeAbsolutePath(const std::string& path, std::string& absolute) const {
  std::string folder;
  // On an error folder is empty, so appending to it below leaves a relative path as it was.
  const int32_t rc = UserDataFolder(false, folder);
  if (path.empty())
    absolute.clear();
  else if (path.front() == '/')
    absolute = path;
  else
    absolute = folder + path;
  return rc;
}

int32_t GrantUsersWrite(const std::string& folder) {
  if (folder.empty() || folder.size() >= MAX_GRANT_PATH) return -1;
  return Platform::GrantUsersWrite(folder) == 0 ? 0 : -1;
}

}  // namespace Support
