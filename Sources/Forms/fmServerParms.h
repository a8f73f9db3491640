// TfmServerParmsForm: the server-parameters dialog as the desktop shows it, the thin Qt side of
// TfmServerParms (Sources/mdServerParms.h).
//
// A dialog of 636 x 283 (font Arial) with the page control PageControl1: the list page
// tbServersList (Label19, the grid sgServersList, btServerAdd, btServerDel) and the server page
// tbServerParms (edServerName, edEthHost, edEthPort, edReStartTime, edServerTmo, cbEnabled, edUser,
// edPassw, cbSave), the validation panel meValidatePanel over the pages, and btOk (default) and
// btCancel (hidden) below them. Captions are translated by their string ids (k3vTag); the grid's
// titles come from the string table. The password field shows "#" for what is typed and never the
// stored password.
//
// It forwards its events to the core: a change of the grid's row, a change of page (a refused
// change goes back to the server page), focus leaving the server page, the panel losing the focus
// (or a click or Escape in it), and the close: btOk closes only when the core's close query allows
// it; the window's close box and Escape close without writing anything. Main thread only.
#pragma once

#include <QDialog>
#include <memory>
#include <string>
#include <vector>

#include "ComClass/DLLInterface/Sources/csServerTransportManager.h"
#include "Sources/mdServerParms.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QTabWidget;

class TfmServerParmsForm : public QDialog, public IServerParmsForm, public IServerParmsDialog {
 public:
  static constexpr int CLIENT_WIDTH = 636;
  static constexpr int CLIENT_HEIGHT = 283;
  static constexpr int FORM_TAG = 22000;

  // Translates the dialog (a failure is shown and the dialog goes on).
  explicit TfmServerParmsForm(QWidget* owner = nullptr);
  ~TfmServerParmsForm() override;

  // A new core for the list (not owned; it must outlive the core) on the first page.
  void Edit(TServerLinks* links, const TServerTransportManager* manager);
  [[nodiscard]] TfmServerParms* Core() const noexcept { return m_core.get(); }

  // --- IServerParmsDialog: Edit with the process's transport manager, then modal; true when
  // closed with btOk.
  bool ShowModal(TServerLinks* links, int32_t parameter) override;

  // --- IServerParmsForm
  void SetListPageVisible(bool visible) override;
  void SetGridRows(const std::vector<TServerGridRow>& rows, int32_t selected) override;
  [[nodiscard]] int32_t SelectedGridRow() const override;
  void ShowServerPage(const std::string& caption, const TServerLinkFields& fields) override;
  void HideServerPage() override;
  [[nodiscard]] TServerLinkFields ServerFields() const override;
  void ShowValidationPanel(const std::vector<std::string>& lines) override;
  void HideValidationPanel() override;

  // Closes with the result when the core allows it.
  void done(int result) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildListPage();
  void BuildServerPage();
  void PageChanged(int index);
  void FocusChanged(QWidget* old, QWidget* now);
  void AddClicked();
  void DeleteClicked();

  std::unique_ptr<TfmServerParms> m_core;
  QMetaObject::Connection m_focusConnection;
  int m_currentPage = 0;
  bool m_filling = false;  // the grid or the pages are being set by the core

  QTabWidget* PageControl1;
  QWidget* tbServersList;
  QLabel* Label19;
  QTableWidget* sgServersList;
  QPushButton* btServerAdd;
  QPushButton* btServerDel;
  QWidget* tbServerParms;
  QLineEdit* edServerName;
  QLineEdit* edEthHost;
  QLineEdit* edEthPort;
  QLineEdit* edReStartTime;
  QLineEdit* edServerTmo;
  QCheckBox* cbEnabled;
  QLineEdit* edUser;
  QLineEdit* edPassw;
  QCheckBox* cbSave;
  QPlainTextEdit* meValidatePanel;
  QPushButton* btOk;
  QPushButton* btCancel;
};

// Makes the program's server-parameters dialogs for the process's transport manager.
void InstallServerParmsDialog();
