/*
 * Builds the dialog that lists servers and edits one of them, and passes its events to a
 * TfmServerParms core. Edit creates the core with a reference to this form, whose methods fill the
 * grid, the server page and the validation panel and read the fields back. The event handlers
 * leave the core alone while there is none. Updates made by the form's own code are kept from
 * coming back as user events by m_filling or by a signal blocker. The core can refuse a page
 * change or a close.
 */
#include "Sources/Forms/fmServerParms.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "Components/prTranslateForm.h"
#include "Support/msMessageService.h"

namespace {

// String ids of the captions.
constexpr int32_t kOkTag = 22001;
constexpr int32_t kCancelTag = 22002;
constexpr int32_t kAvailableTag = 22003;
constexpr int32_t kListPageTag = 22004;
constexpr int32_t kAddTag = 22005;
constexpr int32_t kDeleteTag = 22006;
constexpr int32_t kServerPageTag = 22007;
constexpr int32_t kServerNameTag = 22008;
constexpr int32_t kComputerNameTag = 22009;
constexpr int32_t kReopenTag = 22010;
constexpr int32_t kEnabledTag = 22011;
constexpr int32_t kPortTag = 22012;
constexpr int32_t kTimeoutTag = 22013;
constexpr int32_t kReopenUnitTag = 22014;
constexpr int32_t kTimeoutUnitTag = 22015;
constexpr int32_t kUserTag = 22022;
constexpr int32_t kPasswordTag = 22023;

constexpr int kUserLength = SERVER_PARMS_MAX_USER;
constexpr int kPasswordLength = SERVER_PARMS_MAX_PASSWORD;
constexpr int kHostLength = SERVER_PARMS_MAX_HOST;

QString Latin1(const std::string& text) {
  // The size is passed along so that a zero byte inside the text does not cut it short.
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

std::string Latin1(const QString& text) {
  // A character outside Latin-1, such as the euro sign, does not survive this; Qt may put a
  // question mark in its place.
  return text.toLatin1().toStdString();
}

// Shows "#" for each character of a password.
class TPasswordCharStyle final : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    // The line edit asks its style for the masking character; every other hint goes on to the base
    // style.
    if (hint == SH_LineEdit_PasswordCharacter) return '#';
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

template <typename Widget>
Widget* Named(Widget* widget, const char* name, int32_t tag = 0) {
  // Returning the widget lets a caller create, name and store it in one expression. Tag 0 means
  // that the widget gets no string id.
  widget->setObjectName(name);
  if (tag != 0) SetComponentTag(widget, tag);
  return widget;
}

QLabel* NewLabel(QWidget* parent, const char* name, int32_t tag, const char* caption) {
  return Named(new QLabel(QString::fromUtf8(caption), parent), name, tag);
}

}  // namespace

TfmServerParmsForm::TfmServerParmsForm(QWidget* owner) : QDialog(owner) {
  setObjectName("fmServerParms");
  SetComponentTag(this, FORM_TAG);
  setWindowTitle(QString::fromUtf8("Parâmetros de acesso aos servidores"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(CLIENT_WIDTH, CLIENT_HEIGHT);
  QFont arial("Arial");
  arial.setPixelSize(12);
  setFont(arial);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->setSpacing(6);
  PageControl1 = Named(new QTabWidget(this), "PageControl1");
  layout->addWidget(PageControl1, 1);
  BuildListPage();
  BuildServerPage();

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  btCancel = Named(new QPushButton(QString::fromUtf8("&Cancela"), this), "btCancel", kCancelTag);
  // With this button hidden, Escape and the window's own close button still reject the dialog and
  // pass through done.
  btCancel->setVisible(false);
  buttons->addWidget(btCancel);
  btOk = Named(new QPushButton(QString::fromUtf8("&Fecha"), this), "btOk", kOkTag);
  btOk->setDefault(true);
  buttons->addWidget(btOk);
  layout->addLayout(buttons);
  connect(btOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);

  // Over the pages, shown only with validation messages.
  meValidatePanel = Named(new QPlainTextEdit(this), "meValidatePanel");
  meValidatePanel->setReadOnly(true);
  meValidatePanel->setVisible(false);
  meValidatePanel->installEventFilter(this);
  meValidatePanel->viewport()->installEventFilter(this);  // it receives the mouse

  // Connected after both tabs exist, so building the pages does not call PageChanged.
  connect(PageControl1, &QTabWidget::currentChanged, this, &TfmServerParmsForm::PageChanged);
  // This signal reports focus moves in the whole application, so FocusChanged has to filter them;
  // the handle is kept for the destructor.
  m_focusConnection = connect(qApp, &QApplication::focusChanged, this, &TfmServerParmsForm::FocusChanged);

  if (const int32_t code = TranslateComponentTree(this); code != 0) (void)Messages::ShowMessageById(code);
  // Created last, so that it outlives the password field that uses it.
  auto* passwordStyle = new TPasswordCharStyle;
  // setStyle does not take ownership, so the form becomes the parent. QObject deletes its children
  // in the order they were added, which is why creating the style last makes it go last.
  passwordStyle->setParent(this);
  edPassw->setStyle(passwordStyle);
}

TfmServerParmsForm::~TfmServerParmsForm() {
  // The widgets going away move the focus and the pages: nothing reaches this half-destroyed form.
  disconnect(m_focusConnection);
  PageControl1->disconnect(this);
  // The core was given a reference to this form, so it goes while the widgets still exist.
  m_core.reset();
}

void TfmServerParmsForm::BuildListPage() {
  tbServersList = Named(new QWidget, "tbServersList", kListPageTag);
  PageControl1->addTab(tbServersList, QString::fromUtf8("Lista de Servidores"));
  auto* page = new QVBoxLayout(tbServersList);
  page->setContentsMargins(6, 6, 6, 6);
  page->setSpacing(4);
  Label19 = NewLabel(tbServersList, "Label19", kAvailableTag, "Servidores Disponíveis");
  page->addWidget(Label19);

  sgServersList = Named(new QTableWidget(tbServersList), "sgServersList");
  sgServersList->setColumnCount(4);
  QStringList titles;
  // The column number indexes the title ids and the widths alike, and SetGridRows writes its four
  // texts in the same order: name, active, host, port.
  for (int column = 0; column < 4; ++column) {
    titles << Latin1(Messages::GetMessageText(SERVER_GRID_TITLE_IDS[column]));
    sgServersList->setColumnWidth(column, SERVER_GRID_WIDTHS[column]);
  }
  sgServersList->setHorizontalHeaderLabels(titles);
  sgServersList->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  sgServersList->horizontalHeader()->setHighlightSections(false);
  sgServersList->verticalHeader()->setVisible(false);
  sgServersList->verticalHeader()->setDefaultSectionSize(20);
  sgServersList->setSelectionBehavior(QAbstractItemView::SelectRows);
  sgServersList->setSelectionMode(QAbstractItemView::SingleSelection);
  sgServersList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  sgServersList->setWordWrap(false);
  page->addWidget(sgServersList, 1);
  connect(sgServersList, &QTableWidget::currentCellChanged, this, [this](int row, int, int previous, int) {
    // Only a change of row counts as a new selection: going from column 0 to column 3 of row 2 is
    // not reported. Changes made by SetGridRows are held back by m_filling.
    if (!m_filling && m_core != nullptr && row != previous) m_core->sgServersListClick();
  });

  auto* buttons = new QHBoxLayout;
  btServerAdd = Named(new QPushButton(QString::fromUtf8("Adiciona novo servidor"), tbServersList),
                      "btServerAdd", kAddTag);
  btServerDel = Named(new QPushButton(QString::fromUtf8("Remove servidor selecionado"), tbServersList),
                      "btServerDel", kDeleteTag);
  buttons->addWidget(btServerAdd);
  buttons->addWidget(btServerDel);
  buttons->addStretch(1);
  page->addLayout(buttons);
  connect(btServerAdd, &QPushButton::clicked, this, &TfmServerParmsForm::AddClicked);
  connect(btServerDel, &QPushButton::clicked, this, &TfmServerParmsForm::DeleteClicked);
}

void TfmServerParmsForm::BuildServerPage() {
  tbServerParms = Named(new QWidget, "tbServerParms", kServerPageTag);
  PageControl1->addTab(tbServerParms, QString::fromUtf8("Servidor"));
  auto* grid = new QGridLayout(tbServerParms);
  grid->setContentsMargins(10, 10, 10, 10);
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(6);
  // The fields have a length limit but no validator, so a port or a time can hold any text;
  // ServerFields returns it as typed.
  const auto edit = [this](const char* name, int maxLength) {
    auto* field = Named(new QLineEdit(tbServerParms), name);
    field->setMaxLength(maxLength);
    return field;
  };
  edServerName = edit("edServerName", 32767);
  edEthHost = edit("edEthHost", kHostLength);
  edEthPort = edit("edEthPort", 11);
  edReStartTime = edit("edReStartTime", 11);
  edServerTmo = edit("edServerTmo", 11);
  edUser = edit("edUser", kUserLength);
  edPassw = edit("edPassw", kPasswordLength);
  edPassw->setEchoMode(QLineEdit::Password);
  cbEnabled = Named(new QCheckBox(QString::fromUtf8("Conexão com servidor habilitada"), tbServerParms),
                    "cbEnabled", kEnabledTag);
  cbSave = Named(new QCheckBox(QString::fromUtf8("Salva usuário e senha"), tbServerParms), "cbSave");

  // Puts label, field and unit into neighbouring columns. The left group uses columns 0 and 1,
  // column 2 is a gap of at least 16 pixels, and the right group uses 3 to 5: the timeout has its
  // label in 3, its field in 4 and "ms" in 5.
  const auto row = [&](int line, int column, QLabel* label, QLineEdit* field, QLabel* unit = nullptr) {
    grid->addWidget(label, line, column);
    grid->addWidget(field, line, column + 1);
    if (unit != nullptr) grid->addWidget(unit, line, column + 2);
  };
  QWidget* page = tbServerParms;
  row(0, 0, NewLabel(page, "lbServerName", kServerNameTag, "Nome do Servidor"), edServerName);
  row(1, 0, NewLabel(page, "lbEthHost", kComputerNameTag, "Nome do computador"), edEthHost);
  row(2, 0, NewLabel(page, "lbEthPort", kPortTag, "Porta"), edEthPort);
  grid->addWidget(cbEnabled, 3, 0, 1, 2);
  row(0, 3, NewLabel(page, "lbReStartTime", kReopenTag, "Reabre servidor em"), edReStartTime,
      NewLabel(page, "lbReStartUnit", kReopenUnitTag, "ms"));
  row(1, 3, NewLabel(page, "lbServerTmo", kTimeoutTag, "Timeout de acesso"), edServerTmo,
      NewLabel(page, "lbServerTmoUnit", kTimeoutUnitTag, "ms"));
  row(2, 3, NewLabel(page, "lbUser", kUserTag, "Usuário"), edUser);
  row(3, 3, NewLabel(page, "lbPassw", kPasswordTag, "Senha"), edPassw);
  grid->addWidget(cbSave, 4, 4, 1, 2);
  grid->setColumnMinimumWidth(2, 16);
  grid->setColumnStretch(1, 3);
  grid->setColumnStretch(4, 2);
  // The empty row 5 takes up spare height and keeps the fields together at the top.
  grid->setRowStretch(5, 1);
}

void TfmServerParmsForm::Edit(TServerLinks* links, const TServerTransportManager* manager) {
  // The old core goes first, so that resetting the panel and the page below cannot reach it.
  m_core.reset();
  HideValidationPanel();
  {
    const QSignalBlocker pages(PageControl1);
    PageControl1->setCurrentIndex(0);
    // Set by hand because the blocker keeps PageChanged from being called.
    m_currentPage = 0;
  }
  // Comes last, so the new core finds the form on its first page with the panel hidden.
  m_core = std::make_unique<TfmServerParms>(*this, links, manager);
}

bool TfmServerParmsForm::ShowModal(TServerLinks* links, int32_t) {
  Edit(links, GetTransportManager());
  const bool accepted = exec() == QDialog::Accepted;
  // The core was built on the caller's links, so it is dropped before the caller gets control
  // back.
  m_core.reset();
  return accepted;
}

// ---- What the core shows

void TfmServerParmsForm::SetListPageVisible(bool visible) {
  const QSignalBlocker pages(PageControl1);
  PageControl1->setTabVisible(PageControl1->indexOf(tbServersList), visible);
}

void TfmServerParmsForm::SetGridRows(const std::vector<TServerGridRow>& rows, int32_t selected) {
  // setRowCount and setCurrentCell can both move the current cell, and the flag keeps that from
  // reaching the core as a click.
  m_filling = true;
  sgServersList->setRowCount(static_cast<int>(rows.size()));
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    const TServerGridRow& cells = rows[static_cast<size_t>(r)];
    const std::string* texts[] = {&cells.name, &cells.active, &cells.host, &cells.port};
    for (int column = 0; column < 4; ++column)
      sgServersList->setItem(r, column, new QTableWidgetItem(Latin1(*texts[column])));
  }
  // A selected of -1 names no cell; nothing is current then, and SelectedGridRow returns -1.
  sgServersList->setCurrentCell(selected, 0);
  m_filling = false;
}

int32_t TfmServerParmsForm::SelectedGridRow() const {
  return sgServersList->currentRow();
}

void TfmServerParmsForm::ShowServerPage(const std::string& caption, const TServerLinkFields& fields) {
  const QSignalBlocker pages(PageControl1);
  const int index = PageControl1->indexOf(tbServerParms);
  PageControl1->setTabVisible(index, true);
  PageControl1->setTabText(index, Latin1(caption));
  edServerName->setText(Latin1(fields.serverName));
  edEthHost->setText(Latin1(fields.host));
  edEthPort->setText(Latin1(fields.port));
  edReStartTime->setText(Latin1(fields.reopen));
  edServerTmo->setText(Latin1(fields.timeout));
  edUser->setText(Latin1(fields.user));
  // The field starts empty whatever fields.password holds, so ServerFields returns a password only
  // if one has been typed since.
  edPassw->clear();
  cbEnabled->setChecked(fields.enabled);
  cbSave->setChecked(fields.savePassword);
}

void TfmServerParmsForm::HideServerPage() {
  const QSignalBlocker pages(PageControl1);
  PageControl1->setTabVisible(PageControl1->indexOf(tbServerParms), false);
  // Hiding the current tab makes Qt choose another one. With signals blocked PageChanged does not
  // learn of it, so the index is read back here.
  m_currentPage = PageControl1->currentIndex();
}

TServerLinkFields TfmServerParmsForm::ServerFields() const {
  TServerLinkFields fields;
  fields.serverName = Latin1(edServerName->text());
  fields.host = Latin1(edEthHost->text());
  fields.port = Latin1(edEthPort->text());
  fields.reopen = Latin1(edReStartTime->text());
  fields.timeout = Latin1(edServerTmo->text());
  fields.user = Latin1(edUser->text());
  fields.password = Latin1(edPassw->text());
  fields.enabled = cbEnabled->isChecked();
  fields.savePassword = cbSave->isChecked();
  return fields;
}

void TfmServerParmsForm::ShowValidationPanel(const std::vector<std::string>& lines) {
  QStringList texts;
  for (const std::string& line : lines) texts << Latin1(line);
  meValidatePanel->setPlainText(texts.join('\n'));
  // The panel is a child of the dialog, not of the page, so the page's corner is converted to
  // dialog coordinates to cover it exactly. Without a current page it covers the whole tab widget.
  const QWidget* page = PageControl1->currentWidget();
  meValidatePanel->setGeometry(page != nullptr ? QRect(page->mapTo(this, QPoint(0, 0)), page->size())
                                               : PageControl1->geometry());
  meValidatePanel->show();
  meValidatePanel->raise();
  // The panel needs the focus for eventFilter to see Escape and the later loss of focus.
  meValidatePanel->setFocus(Qt::OtherFocusReason);
}

void TfmServerParmsForm::HideValidationPanel() {
  meValidatePanel->hide();
}

// ---- Events

void TfmServerParmsForm::AddClicked() {
  if (m_core != nullptr) m_core->btServerAddClick();
}

void TfmServerParmsForm::DeleteClicked() {
  if (m_core == nullptr) return;
  if (const int32_t code = m_core->btServerDelClick(); code != 0) (void)Messages::ShowMessageById(code);
}

void TfmServerParmsForm::PageChanged(int index) {
  if (m_core == nullptr || index == m_currentPage) return;
  // Qt reports a page change after making it, so m_currentPage still names the page being left.
  // Going from the server page (1) to the list (0) arrives with index 0 and m_currentPage 1. If
  // the core refuses, page 1 is set again without a signal and m_currentPage stays 1.
  const bool serverPageActive = m_currentPage == PageControl1->indexOf(tbServerParms);
  if (m_core->PageControl1Changing(serverPageActive)) {
    m_currentPage = index;
    return;
  }
  const bool panelShown = meValidatePanel->isVisible();
  {
    const QSignalBlocker pages(PageControl1);
    PageControl1->setCurrentIndex(m_currentPage);
  }
  // A refusal may have brought up the validation panel; once the old page is back, the panel has
  // to lie above it again.
  if (panelShown) meValidatePanel->raise();
}

void TfmServerParmsForm::FocusChanged(QWidget* old, QWidget* now) {
  // Only a move inside this dialog: a window that loses the focus leaves the page as it is.
  if (m_core == nullptr || !isVisible() || old == nullptr || now == nullptr || now == meValidatePanel) return;
  // Moving from the port field to the close button counts as leaving the server page; moving on to
  // the user field does not.
  if (tbServerParms->isAncestorOf(old) && !tbServerParms->isAncestorOf(now) && isAncestorOf(now))
    m_core->tbServerParmsExit();
}

bool TfmServerParmsForm::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == meValidatePanel || watched == meValidatePanel->viewport()) && m_core != nullptr) {
    switch (event->type()) {
      case QEvent::FocusOut: {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // Switching to another window or opening a popup such as the context menu does not count
        // as leaving the panel.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
          m_core->meValidatePanelExit();
        break;
      }
      case QEvent::MouseButtonPress:
        m_core->meValidatePanelExit();
        // The click is used up here, so it only leaves the panel and does not reach the text.
        return true;
      case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
          m_core->meValidatePanelExit();
          // Passed on, Escape would reach the dialog and close it as well.
          return true;
        }
        break;
      default:
        break;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TfmServerParmsForm::done(int result) {
  // Accepting, rejecting and closing the window all end in done, so this one query covers them.
  // Returning early leaves the dialog open and exec running; without a core it closes unasked.
  if (m_core != nullptr && !m_core->FormCloseQuery(result == QDialog::Accepted)) return;
  QDialog::done(result);
}

void InstallServerParmsDialog() {
  // Each call of the factory makes a new form without an owner and hands it over to the caller.
  // RunPlugProgram installs the factory before FormCreate, so it is in place when the window
  // starts up.
  GetTransportManager()->SetServerParmsDialogFactory([] { return std::make_unique<TfmServerParmsForm>(); });
}
