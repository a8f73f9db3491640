#include "Sources/mdAboutTexts.h"

#include <cstdio>

#include "Sources/mdAppStart.h"
#include "Support/msMessageService.h"

namespace {

// The revision keywords of the release this program is.
constexpr const char* kReleaseDate = "$Date: 2015-06-24 12:00:55 -0300 (qua, 24 jun 2015) $";
constexpr const char* kRevision = "$Revision: 1217 $";

}  // namespace

std::string VersionText() {
  const std::string format = Messages::GetMessageText(VERSION_FORMAT_ID);
  char text[64];
  const int n =
      std::snprintf(text, sizeof text, format.c_str(), VERSION_MAJOR, VERSION_MINOR, VERSION_RELEASE, ' ');
  return n > 0 ? std::string(text,
                             static_cast<size_t>(n) < sizeof text ? static_cast<size_t>(n) : sizeof text - 1)
               : std::string();
}

TAboutTexts AboutPanelTexts() {
  TAboutTexts texts;
  texts.productName = Messages::GetMessageText(63032);
  texts.version = VersionText();
  // The 11 characters from the 7th of the date keyword: a blank and the date.
  texts.release = std::string(kReleaseDate).substr(6, 11);
  // The revision number: from the 12th character, at most 10, up to its first blank.
  std::string build = std::string(kRevision).substr(11, 10);
  texts.build = build.substr(0, build.find(' '));
  texts.comments = Messages::GetMessageText(63033);
  texts.notice = Messages::GetMessageText(63022);
  texts.url = Messages::GetMessageText(63001);
  texts.logoFile = AboutPictureFile();
  return texts;
}
