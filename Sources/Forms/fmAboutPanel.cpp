/*
 * Builds the product information dialog in code and fills it on demand. The constructor creates a
 * logo beside two tab pages, tags the translatable parts, then has the whole tree translated and
 * hides the credits page. The labels that carry product data stay empty until SetAboutTexts hands
 * each text to its setter and loads the logo, falling back to a drawn picture. A click on the
 * address label reaches the dialog through an event filter, which opens the label's text in the
 * shell and shows a message if that fails.
 */
#include "Sources/Forms/fmAboutPanel.h"

#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QTextEdit>
#include <QVBoxLayout>

#include "Components/prTranslateForm.h"
#include "Platform/pfShell.h"
#include "Sources/Forms/fmPictures.h"
#include "Support/msMessageService.h"

namespace {

constexpr int32_t kFormTag = 28050;      // "Product Info"
constexpr int32_t kVersionTag = 28051;   // "Version:"
constexpr int32_t kBuildingTag = 28052;  // "Building:"
constexpr int32_t kReleaseTag = 28053;   // "Release:"
constexpr int32_t kEnvironmentTag = 28055;
constexpr int32_t kCreditsTag = 28057;
constexpr int32_t kWebAddressId = 63001;

QLabel* NewLabel(const char* name, QWidget* parent,
                 Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setAlignment(alignment);
  return label;
}

// Each byte becomes the character with the same code, so the conversion cannot fail; byte 0xE7
// gives U+00E7. The explicit length makes it independent of a terminating zero.
QString Latin1(const std::string& text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

TfmAboutPanel::TfmAboutPanel(QWidget* owner) : QDialog(owner) {
  setObjectName("fmAboutPanel");
  SetComponentTag(this, kFormTag);
  setWindowTitle("Product Info");
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(CLIENT_WIDTH, CLIENT_HEIGHT);
  setAutoFillBackground(true);
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  white.setColor(QPalette::Base, Qt::white);
  setPalette(white);
  QFont arial("Arial");
  arial.setPixelSize(12);
  setFont(arial);

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  AppLogo = NewLabel("AppLogo", this, Qt::AlignCenter);
  AppLogo->setFixedSize(ABOUT_LOGO_WIDTH, ABOUT_LOGO_HEIGHT);
  layout->addWidget(AppLogo);

  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName("PageControl1");
  layout->addWidget(PageControl1, 1);

  // Created without a parent: addTab puts the page into the tab widget, which then owns it.
  tbEnv = new QWidget;
  tbEnv->setObjectName("tbEnv");
  SetComponentTag(tbEnv, kEnvironmentTag);
  PageControl1->addTab(tbEnv, "Environment");
  auto* page = new QVBoxLayout(tbEnv);
  page->setContentsMargins(12, 8, 12, 8);
  page->setSpacing(4);

  LbProductName = NewLabel("LbProductName", tbEnv, Qt::AlignCenter);
  QFont title = arial;
  title.setBold(true);
  title.setPixelSize(24);
  LbProductName->setFont(title);
  QPalette navy = LbProductName->palette();
  navy.setColor(QPalette::WindowText, QColor(0x00, 0x00, 0x80));
  LbProductName->setPalette(navy);
  page->addWidget(LbProductName);

  auto* values = new QGridLayout;
  values->setHorizontalSpacing(8);
  // Adds one caption and value pair and returns only the value label, which the setters need
  // later. The caption gets a tag but no text here.
  auto addRow = [&](int row, const char* captionName, int32_t tag, const char* valueName) {
    QLabel* caption = NewLabel(captionName, tbEnv, Qt::AlignRight | Qt::AlignVCenter);
    SetComponentTag(caption, tag);
    QLabel* value = NewLabel(valueName, tbEnv);
    values->addWidget(caption, row, 0);
    values->addWidget(value, row, 1);
    return value;
  };
  LbVersion = addRow(0, "Label1", kVersionTag, "LbVersion");
  LbBuilding = addRow(1, "Label3", kBuildingTag, "LbBuilding");
  LbRelease = addRow(2, "Label2", kReleaseTag, "LbRelease");
  values->setColumnStretch(1, 1);
  page->addLayout(values);

  LbComments = NewLabel("LbComments", tbEnv, Qt::AlignCenter);
  LbComments->setWordWrap(true);
  page->addWidget(LbComments);
  auto* bevel = new QFrame(tbEnv);
  bevel->setObjectName("Bevel1");
  bevel->setFrameShape(QFrame::HLine);
  bevel->setFrameShadow(QFrame::Sunken);
  page->addWidget(bevel);
  LbCopyright = NewLabel("LbCopyright", tbEnv, Qt::AlignCenter);
  LbCopyright->setWordWrap(true);
  page->addWidget(LbCopyright);

  UrlLabel = NewLabel("UrlLabel", tbEnv, Qt::AlignCenter);
  QFont link = arial;
  link.setUnderline(true);
  UrlLabel->setFont(link);
  QPalette blue = UrlLabel->palette();
  blue.setColor(QPalette::WindowText, Qt::blue);
  UrlLabel->setPalette(blue);
  UrlLabel->setCursor(Qt::PointingHandCursor);
  // QLabel has no clicked signal, so the dialog watches the label's events itself; see
  // eventFilter.
  UrlLabel->installEventFilter(this);
  page->addWidget(UrlLabel);
  page->addStretch(1);

  Button1 = new QPushButton("Fecha", tbEnv);
  Button1->setObjectName("Button1");
  Button1->setDefault(true);
  // done() closes the dialog and makes CLOSE_RESULT the value that exec() returns.
  connect(Button1, &QPushButton::clicked, this, [this] { done(CLOSE_RESULT); });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(Button1);
  page->addLayout(buttons);

  tsThanks = new QWidget;
  tsThanks->setObjectName("tsThanks");
  SetComponentTag(tsThanks, kCreditsTag);
  RichEdit1 = new QTextEdit(tsThanks);
  RichEdit1->setObjectName("RichEdit1");
  RichEdit1->setReadOnly(true);
  (new QVBoxLayout(tsThanks))->addWidget(RichEdit1);
  PageControl1->addTab(tsThanks, "Credits");

  // Runs once all widgets and tags exist, since widgets added later would be missed. A failure is
  // reported and the constructor goes on.
  if (const int32_t code = TranslateComponentTree(this); code != 0) (void)Messages::ShowMessageById(code);
  // Hidden, not removed, so the page and RichEdit1 still exist; indexOf finds the tab without
  // relying on its position.
  PageControl1->setTabVisible(PageControl1->indexOf(tsThanks), false);
}

void TfmAboutPanel::SetProductNameText(const std::string& text) {
  LbProductName->setText(Latin1(text));
}
void TfmAboutPanel::SetVersionText(const std::string& text) {
  LbVersion->setText(Latin1(text));
}
void TfmAboutPanel::SetBuildText(const std::string& text) {
  LbBuilding->setText(Latin1(text));
}
void TfmAboutPanel::SetReleaseText(const std::string& text) {
  LbRelease->setText(Latin1(text));
}
void TfmAboutPanel::SetCommentsText(const std::string& text) {
  LbComments->setText(Latin1(text));
}
void TfmAboutPanel::SetNoticeText(const std::string& text) {
  LbCopyright->setText(Latin1(text));
}
void TfmAboutPanel::SetUrlText(const std::string& text) {
  UrlLabel->setText(Latin1(text));
}

// The texts are set whatever happens to the logo; the result speaks only of the logo file.
bool TfmAboutPanel::SetAboutTexts(const TAboutTexts& texts) {
  SetProductNameText(texts.productName);
  SetVersionText(texts.version);
  SetReleaseText(texts.release);
  SetBuildText(texts.build);
  SetCommentsText(texts.comments);
  SetNoticeText(texts.notice);
  SetUrlText(texts.url);
  return LoadAboutLogo(texts.logoFile);
}

// The path is taken as UTF-8, unlike the Latin-1 label texts. A missing or unreadable file gives a
// null image, so the drawn logo is shown instead and false tells the caller.
bool TfmAboutPanel::LoadAboutLogo(const std::string& path) {
  QImageReader reader(QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())));
  QImage picture = reader.read();
  const bool loaded = !picture.isNull();
  if (!loaded) picture = DrawAboutLogo();
  AppLogo->setPixmap(QPixmap::fromImage(picture));
  return loaded;
}

// Converting back to Latin-1 restores the exact bytes given to SetUrlText, because that conversion
// is one to one.
void TfmAboutPanel::UrlLabelClick() {
  if (Platform::ShellOpen(UrlLabel->text().toLatin1().toStdString()) != 0)
    (void)Messages::ShowMessageBoxKind(Messages::GetMessageText(kWebAddressId), Messages::KIND_ERW, 0);
}

bool TfmAboutPanel::eventFilter(QObject* watched, QEvent* event) {
  // The type is tested before the cast, which is valid only for mouse events. Returning true stops
  // the label from handling the click; everything else goes to QDialog.
  if (watched == UrlLabel && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    UrlLabelClick();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}
