// The server-parameters dialog under Qt's offscreen platform: its controls and captions in both
// languages, the page change that waits for a valid link, the close, and the dialog as the
// transport manager opens it. The dialog is rendered into <build>/screenshots/server-parms-*.png.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <cstring>
#include <memory>

#include "ComClass/DLLInterface/Sources/csServerTransportManager.h"
#include "Sources/Forms/fmServerParms.h"
#include "Sources/cfItemFactory.h"
#include "Sources/cfServerLinks.h"
#include "Support/msMessageService.h"
#include "Support/suScramble.h"
#include "qtTestApp.h"

namespace {

// Gives the dialog a list of three links and checks what its controls show and what its close
// writes back or leaves alone. Edit fills the controls; choosing a row in the grid puts that link
// on the server page, and leaving that page or accepting the dialog first validates the link. The
// last test goes through the transport manager instead, which runs the dialog modally, so a timer
// queued beforehand has to operate it. The item tables exist before the list is made and are
// removed after it is freed.
QString ScreenshotPath(const char* name) {
  const QString folder = QStringLiteral(K3V_BIN_DIR "/../screenshots");
  QDir().mkpath(folder);
  return QDir(folder).filePath(name);
}

// N is deduced from the array, so a plain pointer does not compile. The field is cleared first and
// at most N - 1 characters are copied, which keeps the last byte zero: "abcde" in a char[4]
// becomes "abc". Longer text is cut silently.
template <size_t N>
void SetText(char (&field)[N], const char* text) {
  std::memset(field, 0, N);
  std::strncpy(field, text, N - 1);
}

class ServerParmsForm : public ::testing::Test {
 protected:
  void SetUp() override {
    TestSupport::EnsureQtApplication();
    Messages::SetMessageLanguage(1);
    InstallPlugItemTables();
    list = std::make_unique<TServerLinks>("Servers", SERVER_LINKS_DEFAULT_GROUP);
    // Backup is the one link with enable 0, which the grid check needs for its inactive row.
    const struct {
      const char* name;
      const char* host;
      int32_t port;
      int32_t enable;
    } links[] = {{"Gateway", "gw.eu.example.com", 2500, 1},
                 {"Office", "192.168.10.20", 2525, 1},
                 {"Backup", "backup-gw", 2600, 0}};
    for (const auto& l : links) {
      auto* link = new TServerLink(l.name, SERVER_LINKS_DEFAULT_GROUP);
      SetText(link->Connection().host_name, l.host);
      link->Connection().portNumber = l.port;
      link->Connection().enable = l.enable;
      list->AddChild(link);
    }
    // The link keeps user name and password scrambled: false scrambles a text, and true, used at
    // the end of the validation test, turns it back. Only the first link gets them.
    SetText(Link(0).Connection().userName, XorBase64Text("plug-user", false).c_str());
    SetText(Link(0).Connection().password, XorBase64Text("secret", false).c_str());
    // Building the list may have marked it as modified; cleared here, a later IsModified() tells
    // of the dialog's own change.
    list->SetModified(false);
  }
  void TearDown() override {
    // The list goes first, while the item tables its links were made under are still installed.
    list.reset();
    RemovePlugItemTables();
    Messages::SetMessageLanguage(1);
  }

  // The index must be that of an existing child. The reference leads to the link in the list
  // itself, so reading it after a close shows what the dialog wrote.
  TServerLink& Link(int index) const { return *dynamic_cast<TServerLink*>(list->ChildAt(index)); }
  // Finds a control by widget type and object name. ASSERT cannot be used in a function that
  // returns a value, so a missing control is recorded as a failure and null is returned; tests
  // that go on to use the pointer at length assert it first.
  template <typename Widget>
  static Widget* Control(const QWidget& form, const char* name) {
    auto* widget = form.findChild<Widget*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  static void Shot(QWidget& form, const char* name) {
    QCoreApplication::processEvents();
    EXPECT_TRUE(form.grab().toImage().save(ScreenshotPath(name))) << name;
  }

  std::unique_ptr<TServerLinks> list;
};

TEST_F(ServerParmsForm, ControlsAndCaptionsInBothLanguages) {
  for (const int32_t language : {1, 0}) {
    // Names the language of the pass in the failure messages, as both passes run the same checks.
    SCOPED_TRACE(language);
    Messages::SetMessageLanguage(language);
    TfmServerParmsForm form;
    form.Edit(list.get(), nullptr);
    const bool english = language == 1;
    EXPECT_EQ(form.size(), QSize(636, 283));
    EXPECT_EQ(form.windowTitle(), english ? QString("Servers access parameters")
                                          : QString::fromUtf8("Parâmetros de acesso aos servidores"));
    auto* pages = Control<QTabWidget>(form, "PageControl1");
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(pages->currentWidget()->objectName(), "tbServersList");
    EXPECT_EQ(pages->tabText(0), english ? QString("Servers list") : QString("Lista de Servidores"));
    EXPECT_EQ(pages->tabText(1), "Gateway") << "the server page bears the link's name";
    EXPECT_EQ(Control<QLabel>(form, "Label19")->text(),
              english ? QString("Available Servers") : QString::fromUtf8("Servidores Disponíveis"));
    EXPECT_EQ(Control<QPushButton>(form, "btServerAdd")->text(),
              english ? QString("Add new server") : QString("Adiciona novo servidor"));
    EXPECT_EQ(Control<QPushButton>(form, "btServerDel")->text(),
              english ? QString("Remove selected server") : QString("Remove servidor selecionado"));
    EXPECT_EQ(
        Control<QCheckBox>(form, "cbEnabled")->text(),
        english ? QString("Active server connection") : QString::fromUtf8("Conexão com servidor habilitada"));
    EXPECT_EQ(Control<QCheckBox>(form, "cbSave")->text(), QString::fromUtf8("Salva usuário e senha"));
    EXPECT_EQ(Control<QPushButton>(form, "btOk")->text(), english ? QString("&Close") : QString("&Fecha"));
    EXPECT_TRUE(Control<QPushButton>(form, "btOk")->isDefault());
    // The form is not shown in this test, so isVisible() would be false for every control;
    // isHidden() tells whether this one was hidden explicitly.
    EXPECT_TRUE(Control<QPushButton>(form, "btCancel")->isHidden());

    auto* grid = Control<QTableWidget>(form, "sgServersList");
    ASSERT_NE(grid, nullptr);
    // Indexed by the language number, so the Portuguese titles, language 0, come first.
    const char* titles[2][4] = {{"Nome", "Ativo", "Host", "Porta"}, {"Name", "Active", "Host", "Port"}};
    const int widths[] = {180, 50, 250, 120};
    for (int column = 0; column < 4; ++column) {
      EXPECT_EQ(grid->horizontalHeaderItem(column)->text(), titles[language][column]);
      EXPECT_EQ(grid->columnWidth(column), widths[column]);
    }
    ASSERT_EQ(grid->rowCount(), 3);
    EXPECT_EQ(grid->item(2, 0)->text(), "Backup");
    // The same word is expected in both passes, unlike the column titles.
    EXPECT_EQ(grid->item(2, 1)->text(), QString::fromUtf8("Não"));
    EXPECT_EQ(grid->item(1, 2)->text(), "192.168.10.20");
    EXPECT_EQ(grid->item(1, 3)->text(), "2525");

    for (const char* name :
         {"edServerName", "edEthHost", "edEthPort", "edReStartTime", "edServerTmo", "edUser"})
      EXPECT_NE(Control<QLineEdit>(form, name), nullptr);
    // The name was stored scrambled by the fixture and appears here in clear text.
    EXPECT_EQ(Control<QLineEdit>(form, "edUser")->text(), "plug-user");
    EXPECT_EQ(Control<QLineEdit>(form, "edUser")->maxLength(), 32);
    auto* password = Control<QLineEdit>(form, "edPassw");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(password->text(), "") << "the stored password is never shown";
    EXPECT_EQ(password->maxLength(), 24);
    // The style hint returns the mask character as a number, which is compared with the code of
    // '#'.
    EXPECT_EQ(password->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, password), '#');
  }
}

// The list, the server page of a link, and the validation panel that keeps the user on the page:
// the three screenshots; then the close that waits for a valid list and writes it back.
TEST_F(ServerParmsForm, PagesValidationAndClose) {
  TfmServerParmsForm form;
  form.Edit(list.get(), nullptr);
  form.show();
  auto* pages = Control<QTabWidget>(form, "PageControl1");
  auto* grid = Control<QTableWidget>(form, "sgServersList");
  auto* panel = Control<QPlainTextEdit>(form, "meValidatePanel");
  ASSERT_TRUE(pages != nullptr && grid != nullptr && panel != nullptr);
  Shot(form, "server-parms-list.png");

  grid->setCurrentCell(1, 0);  // a click on the second row
  EXPECT_EQ(pages->tabText(1), "Office");
  pages->setCurrentIndex(1);
  EXPECT_EQ(Control<QLineEdit>(form, "edEthHost")->text(), "192.168.10.20");
  // Typed on Office, the link with index 1, which had no password; the end of the test looks for
  // it there.
  Control<QLineEdit>(form, "edPassw")->setText("typed");
  Shot(form, "server-parms-server.png");

  // 1500 is refused and the 12000 set further down is accepted, so the same field shows both
  // outcomes.
  Control<QLineEdit>(form, "edServerTmo")->setText("1500");
  pages->setCurrentIndex(0);
  EXPECT_EQ(pages->currentIndex(), 1) << "an invalid link keeps its page";
  EXPECT_TRUE(panel->isVisible());
  EXPECT_EQ(panel->toPlainText(), QString::fromLatin1(SL_MSG_ACCESS_TIMEOUT));
  Shot(form, "server-parms-validation.png");

  form.accept();
  EXPECT_TRUE(form.isVisible()) << "the close waits for a valid list";
  // The refused 1500 has not reached the list. The fixture sets no timeout, so 10000 is the value
  // the link was created with.
  EXPECT_EQ(Link(1).Connection().access_timeout, 10000);
  Control<QLineEdit>(form, "edServerTmo")->setText("12000");
  pages->setCurrentIndex(0);
  EXPECT_EQ(pages->currentIndex(), 0);
  EXPECT_FALSE(panel->isVisible());
  Control<QPushButton>(form, "btOk")->click();
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_EQ(Link(1).Connection().access_timeout, 12000);
  // The typed password is stored scrambled, so it is turned back before the comparison.
  EXPECT_EQ(XorBase64Text(Link(1).Connection().password, true), "typed");
  EXPECT_TRUE(list->IsModified());
}

TEST_F(ServerParmsForm, TheTransportManagerOpensItModallyAndItsCloseBoxCancels) {
  // Registers the dialog with the transport manager; without it EditServerLinks would not have
  // this form to open.
  InstallServerParmsDialog();
  bool seen = false;
  // EditServerLinks does not return until the dialog is closed, so the timer is queued before the
  // call and fires inside the dialog's modal loop. The flag seen proves that this happened.
  QTimer::singleShot(0, [&] {
    auto* form = dynamic_cast<TfmServerParmsForm*>(QApplication::activeModalWidget());
    ASSERT_NE(form, nullptr);
    seen = true;
    Control<QPushButton>(*form, "btServerAdd")->click();
    Control<QLineEdit>(*form, "edEthPort")->setText("2700");
    form->close();  // the window's close box
  });
  list->SetModified(true);  // modified before: a cancel reports it
  EXPECT_EQ(GetTransportManager()->EditServerLinks(list.get(), 0), -1);
  EXPECT_TRUE(seen);
  // The added server and the port 2700 are both dropped by the cancel: there are still three
  // links, and the first keeps port 2500.
  EXPECT_EQ(list->ChildCount(), 3);
  EXPECT_EQ(Link(0).Connection().portNumber, 2500);
  // The factory is taken out before the manager is freed, so that neither is left for a later
  // test.
  GetTransportManager()->SetServerParmsDialogFactory(nullptr);
  FreeTransportManager();
}

}  // namespace
