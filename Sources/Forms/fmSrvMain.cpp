/*
 * Builds the main window's widgets, actions, menus and image lists, and stands between them and a
 * core set through SetCore. User events go from Qt signals and the two event overrides to the core
 * or its hooks; each of these paths first checks that the core is there. In the other direction
 * the core calls the IMainForm methods, which act on the window or make the tray icon and the
 * project view from the panels, menu and images the constructor prepared. The widgets belong to
 * the form through Qt parenting, while the two created objects pass to the caller.
 */
#include "Sources/Forms/fmSrvMain.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImageReader>
#include <QMenu>
#include <QScreen>
#include <QShowEvent>
#include <QSplitter>

#include "Components/peDynamicPView.h"
#include "Components/pjProjectViewAdapter.h"
#include "Components/prImageList.h"
#include "Components/prTranslateForm.h"
#include "Components/prTrayIcon.h"
#include "Sources/Forms/fmAboutPanel.h"
#include "Sources/Forms/fmPictures.h"
#include "Sources/mdDebugLog.h"
#include "Sources/mdMainWindow.h"
#include "Support/msMessageService.h"

namespace {

constexpr int32_t kCloseApplicationTag = 45020;  // "Close Environment"
constexpr int32_t kRestoreViewerTag = 45021;     // "Open Interface"
constexpr int32_t kProductInfoTag = 45022;       // "Product Info"

// Each byte becomes one character, and the explicit length lets embedded zero bytes through. Paths
// do not go through here: LoadApplicationIcon reads its path as UTF-8.
QString Latin1(const std::string& text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// Every new item editor of the project view: a caption column 210 pixels wide, the row of field 0
// selected.
constexpr int kNameColumnWidth = 210;
void PrepareItemEditor(TDynamicPViewEditor* editor, uint32_t) {
  editor->SetNameColumnWidth(kNameColumnWidth);
  (void)editor->SelectField(0);
}

QAction* NewAction(const char* name, const QString& text, QObject* owner) {
  auto* action = new QAction(text, owner);
  action->setObjectName(name);
  return action;
}

// A tray menu entry that runs its action.
QAction* NewMenuItem(QMenu* menu, const char* name, int32_t tag, QAction* action) {
  // The entry is an action of its own, so it can carry its own name and tag. The text is copied
  // once: a later change to the action's text does not reach the entry.
  QAction* item = menu->addAction(action->text());
  item->setObjectName(name);
  SetComponentTag(item, tag);
  QObject::connect(item, &QAction::triggered, action, &QAction::trigger);
  return item;
}

// Adapts the Qt tray icon to the interface the core works with, and owns it: the icon goes when
// the adapter is destroyed.
class TQtPlugTrayIcon final : public IPlugTrayIcon {
 public:
  explicit TQtPlugTrayIcon(std::unique_ptr<TTrayIconZT> tray) : m_tray(std::move(tray)) {}
  void SetIconIndex(int32_t index) override { m_tray->SetIconIndex(index); }
  [[nodiscard]] int32_t IconIndex() const override { return m_tray->IconIndex(); }
  void SetTrayTip(const std::string& text) override { m_tray->SetTrayTip(Latin1(text)); }
  [[nodiscard]] std::string TrayTip() const override { return m_tray->TrayTip().toLatin1().toStdString(); }
  void SetVisible(bool visible) override { m_tray->SetVisible(visible); }
  void RestoreApp() override { m_tray->RestoreApp(); }

 private:
  std::unique_ptr<TTrayIconZT> m_tray;
};

}  // namespace

// The actions must exist before the menus, which copy their texts. The handlers look at m_core
// when they run, not when they are connected, because SetCore comes after construction.
TfmSrvMainForm::TfmSrvMainForm() {
  setObjectName("fmSrvMain");
  setWindowTitle("fmSrvMain");
  resize(CLIENT_WIDTH, CLIENT_HEIGHT);

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  m_splitter = new QSplitter(Qt::Horizontal, this);
  m_splitter->setObjectName("Splitter1");
  m_splitter->setChildrenCollapsible(false);
  m_panel1 = new QFrame(m_splitter);
  m_panel1->setObjectName("Panel1");
  m_panel1->setFrameShape(QFrame::StyledPanel);
  m_panel1->setMinimumWidth(SPLITTER_MINIMUM);
  m_panel2 = new QFrame(m_splitter);
  m_panel2->setObjectName("Panel2");
  m_panel2->setFrameShape(QFrame::StyledPanel);
  m_panel2->setMinimumWidth(SPLITTER_MINIMUM);
  // A frame made with the splitter as parent is already in it; adding it again moves it to the
  // end, so the two calls fix the order as Panel1, then Panel2.
  m_splitter->addWidget(m_panel1);
  m_splitter->addWidget(m_panel2);
  // Only index 1, Panel2, has a stretch factor, so it takes the extra width when the window grows.
  // The starting widths are 217 and 635 - 217 = 418, which the splitter adjusts to the room it
  // has.
  m_splitter->setStretchFactor(1, 1);
  m_splitter->setSizes({PANEL1_WIDTH, CLIENT_WIDTH - PANEL1_WIDTH});
  layout->addWidget(m_splitter);

  ILTray = new TImageList(this);
  ILTray->setObjectName("ILTray");
  FillTrayImages(*ILTray);
  ilCommandImages = new TImageList(this);
  ilCommandImages->setObjectName("ilCommandImages");
  FillCommandImages(*ilCommandImages);

  acEnd = NewAction("acEnd", "Close Environment", this);
  acRestoreApp = NewAction("acRestoreApp", "Open Interface", this);
  acInfo = NewAction("acInfo", "Product Info", this);
  acAddItem = NewAction("acAddItem", "Adiciona Item", this);
  acDelItem = NewAction("acDelItem", "Elimina Item", this);
  connect(acEnd, &QAction::triggered, this, [this] {
    if (m_core != nullptr) m_core->acEndExecute();
  });
  connect(acRestoreApp, &QAction::triggered, this, [this] {
    if (m_core != nullptr) m_core->acRestoreAppExecute();
  });
  connect(acInfo, &QAction::triggered, this, [this] {
    if (m_core != nullptr) m_core->acInfoExecute();
  });

  pmTrayIcon = new QMenu(this);
  pmTrayIcon->setObjectName("pmTrayIcon");
  NewMenuItem(pmTrayIcon, "acRestoreViewer", kRestoreViewerTag, acRestoreApp);
  NewMenuItem(pmTrayIcon, "acProductInfo", kProductInfoTag, acInfo);
  pmTrayIcon->addSeparator();
  NewMenuItem(pmTrayIcon, "CloseApplication", kCloseApplicationTag, acEnd);
  connect(pmTrayIcon, &QMenu::aboutToShow, this, [this] {
    if (m_core != nullptr) m_core->pmTrayIconPopup();
  });

  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName("PopupMenu1");
  QAction* add = PopupMenu1->addAction(acAddItem->text());
  add->setObjectName("Adicionaitem1");
  connect(add, &QAction::triggered, acAddItem, &QAction::trigger);
  // The menu entry is a separate action and would stay visible when acAddItem is hidden, so the
  // visibility is carried over by signal.
  connect(acAddItem, &QAction::visibleChanged, add, [add, this] { add->setVisible(acAddItem->isVisible()); });
  QAction* remove = PopupMenu1->addAction(acDelItem->text());
  remove->setObjectName("EliminaItem1");
  connect(remove, &QAction::triggered, acDelItem, &QAction::trigger);
  connect(acDelItem, &QAction::visibleChanged, remove,
          [remove, this] { remove->setVisible(acDelItem->isVisible()); });
  connect(acAddItem, &QAction::triggered, this, [this] {
    if (m_core != nullptr) m_core->Hooks().acAddItemExecute();
  });
  connect(acDelItem, &QAction::triggered, this, [this] {
    if (m_core != nullptr) m_core->Hooks().acDelItemExecute();
  });
  // The tree's context menu: the plug decides which of the item commands it offers.
  m_panel1->setContextMenuPolicy(Qt::CustomContextMenu);
  // Both flags start false, so a hook that sets neither gives no menu. The visibility is set
  // before the popup opens. popup() returns at once; the choice arrives later through the
  // triggered signals.
  connect(m_panel1, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    if (m_core == nullptr) return;
    bool addVisible = false;
    bool delVisible = false;
    m_core->Hooks().Panel1ContextPopup(addVisible, delVisible);
    acAddItem->setVisible(addVisible);
    acDelItem->setVisible(delVisible);
    if (addVisible || delVisible) PopupMenu1->popup(m_panel1->mapToGlobal(at));
  });
}

TfmSrvMainForm::~TfmSrvMainForm() = default;

void TfmSrvMainForm::SetCaption(const std::string& text) {
  setWindowTitle(Latin1(text));
}

void TfmSrvMainForm::SetApplicationTitle(const std::string& text) {
  QCoreApplication::setApplicationName(Latin1(text));
}

// False means the file gave no image and the built-in icon was used; the application and the
// window get an icon either way.
bool TfmSrvMainForm::LoadApplicationIcon(const std::string& path) {
  QImageReader reader(QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())));
  const QImage image = reader.read();
  const QIcon icon = image.isNull() ? ApplicationIcon() : QIcon(QPixmap::fromImage(image));
  QApplication::setWindowIcon(icon);
  setWindowIcon(icon);
  return !image.isNull();
}

std::unique_ptr<IPlugTrayIcon> TfmSrvMainForm::CreateTrayIcon() {
  auto tray = std::make_unique<TTrayIconZT>();
  tray->SetImages(ILTray);
  tray->SetPopupMenu(pmTrayIcon);
  tray->SetMainWindow(this);
  return std::make_unique<TQtPlugTrayIcon>(std::move(tray));
}

std::unique_ptr<IProjectView> TfmSrvMainForm::CreateProjectView() {
  std::vector<QIcon> images;
  // One icon is pushed for each index, whatever GetIcon reports, so that positions in the vector
  // match those in the image list.
  for (int index = 0; index < ilCommandImages->Count(); ++index) {
    QIcon icon;
    (void)ilCommandImages->GetIcon(index, icon);
    images.push_back(icon);
  }
  // The core's handle is read now, so a view made before SetCore is given the null window.
  const Platform::HWND window = m_core != nullptr ? m_core->Handle() : Platform::NULL_HWND;
  return std::make_unique<TProjectViewAdapter>(window, m_panel1, m_panel2, std::move(images),
                                               PrepareItemEditor);
}

int32_t TfmSrvMainForm::TranslateForm() {
  return TranslateComponentTree(this);
}

TWindowGeometry TfmSrvMainForm::Geometry() const {
  // Wayland tells no window its position.
  const bool positionKnown = QGuiApplication::platformName() != "wayland";
  // x() and y() include the window frame while width() and height() leave it out, which is just
  // what move() and resize() expect in SetGeometry.
  return TWindowGeometry{x(), y(), width(), height(), positionKnown};
}

void TfmSrvMainForm::SetGeometry(const TWindowGeometry& geometry) {
  if (geometry.positionKnown) move(geometry.left, geometry.top);
  resize(geometry.width, geometry.height);
}

TWindowState TfmSrvMainForm::WindowState() const {
  // A window can be minimized and maximized at once; it then counts as minimized.
  if (isMinimized()) return TWindowState::Minimized;
  if (isMaximized()) return TWindowState::Maximized;
  return TWindowState::Normal;
}

void TfmSrvMainForm::SetWindowState(TWindowState state) {
  // Both bits are cleared first, so Normal needs no branch, and other state flags such as full
  // screen are kept.
  Qt::WindowStates states = windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
  if (state == TWindowState::Minimized) states |= Qt::WindowMinimized;
  if (state == TWindowState::Maximized) states |= Qt::WindowMaximized;
  setWindowState(states);
}

void TfmSrvMainForm::ShowForm(bool show) {
  setVisible(show);
}

void TfmSrvMainForm::BringToFront() {
  // A hidden window stays hidden: showing it is left to ShowForm.
  if (!isVisible()) return;
  raise();
  activateWindow();
}

void TfmSrvMainForm::ShowAboutBox(const TAboutTexts& texts) {
  TfmAboutPanel box(this);
  if (!box.SetAboutTexts(texts))
    if (TDebugEventLogger* logger = AppLogger(); logger != nullptr)
      logger->Log("Picture not loaded, a drawn one stands in: " + texts.logoFile, LogKind::WARNING);
  // Centres the box on the area free of panels. With 1920 x 1040 at the origin and a box of 400 x
  // 200, (959, 519) - (199, 99) puts its corner at (760, 420).
  if (const QScreen* screen = QGuiApplication::primaryScreen(); screen != nullptr)
    box.move(screen->availableGeometry().center() - box.rect().center());
  box.exec();
}

void TfmSrvMainForm::EndApplication() {
  // Ends the event loop without sending close events, so closeEvent, which ignores them all,
  // cannot hold up the end of the program.
  QCoreApplication::exit(0);
}

void TfmSrvMainForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Spontaneous show events come from the window system, for instance when a minimized window is
  // restored; the hook runs only for shows made by the program.
  if (m_core != nullptr && !event->spontaneous()) m_core->Hooks().FormShow();
}

void TfmSrvMainForm::closeEvent(QCloseEvent* event) {
  // Ignored in every case, so Qt never hides the window by itself. With a tray the close is posted
  // and handled after this event returns; without one, any answer but OK leaves the window as it
  // is.
  event->ignore();
  if (m_core == nullptr) return;
  if (TTrayIconZT::TrayAvailable()) {
    (void)Platform::PostMessage(m_core->Handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
  } else if (Messages::ShowMessageById(MSG_CLOSE_ENVIRONMENT) == Messages::BOX_OK) {
    m_core->acEndExecute();
  }
}
