// TfmAboutPanel: the product-information box of the tray menu.
//
// A white dialog of 574 x 280 with the logo on its left and, beside it, the page "Environment":
// product name, version, build, release, comments, a separator, the maker's notice and web address
// (a click opens it in the desktop's viewer). A second page "Credits" exists but is not shown.
// Its captions come from the string table at construction. Main thread only.
#pragma once

#include <QDialog>
#include <string>

#include "Sources/mdMainForm.h"

class QLabel;
class QTabWidget;
class QTextEdit;
class QPushButton;

class TfmAboutPanel : public QDialog {
 public:
  static constexpr int CLIENT_WIDTH = 574;
  static constexpr int CLIENT_HEIGHT = 280;
  static constexpr int CLOSE_RESULT = 6;  // the answer of its close button

  // Translates the box (a failure is shown) and hides the credits page.
  explicit TfmAboutPanel(QWidget* owner = nullptr);

  // The texts are the program's Latin-1 texts.
  void SetProductNameText(const std::string& text);
  void SetVersionText(const std::string& text);
  void SetBuildText(const std::string& text);
  void SetReleaseText(const std::string& text);
  void SetCommentsText(const std::string& text);
  void SetNoticeText(const std::string& text);
  void SetUrlText(const std::string& text);
  // The picture of the file (a full path) becomes the logo; a file that cannot be loaded gives
  // the drawn logo, and false.
  bool LoadAboutLogo(const std::string& path);
  // Every text and the logo of texts: false when the logo was drawn instead of loaded.
  bool SetAboutTexts(const TAboutTexts& texts);
  // Opens the web address; one that cannot be opened shows an error box with the address.
  void UrlLabelClick();

  [[nodiscard]] QTabWidget* Pages() const { return PageControl1; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLabel* AppLogo;
  QTabWidget* PageControl1;
  QWidget* tbEnv;
  QWidget* tsThanks;
  QLabel* LbProductName;
  QLabel* LbVersion;
  QLabel* LbBuilding;
  QLabel* LbRelease;
  QLabel* LbComments;
  QLabel* LbCopyright;
  QLabel* UrlLabel;
  QTextEdit* RichEdit1;
  QPushButton* Button1;
};
