/*
 * Builds a fixed-size modal form for picking a colour and paints its coloured rectangles. Input
 * from the swatches, code edits, mode buttons and Qt's colour dialog goes into m_state, and the
 * widgets change when the state calls the view methods at the end. SelectColorModal seeds the
 * state, runs the form and copies the choice out on confirmation. The constructor makes the edits
 * and dots before it first sets the mode, because the view methods use these widgets unchecked.
 */
#include "Components/fmColorSelection.h"

#include <QColorDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>

#include "Components/qcConvert.h"

namespace {

constexpr int kFormWidth = 393;
constexpr int kFormHeight = 353;
constexpr int kEditNarrow = 30;
constexpr int kEditWide = 60;

QLabel* AddLabel(QWidget* parent, const QString& text, const QRect& geometry, Qt::Alignment alignment) {
  auto* label = new QLabel(text, parent);
  label->setGeometry(geometry);
  label->setAlignment(alignment);
  return label;
}

}  // namespace

// --- A shape.

TColorShape::TColorShape(QWidget* parent, const QRect& geometry, bool filled)
    : QWidget(parent), m_filled(filled), m_framed(!filled) {
  setGeometry(geometry);
}

void TColorShape::SetColor(TColor color) {
  m_color = color;
  update();
}

void TColorShape::SetFramed(bool framed) {
  m_framed = framed;
  update();
}

void TColorShape::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (m_filled) painter.fillRect(rect(), ToQColor(m_color));
  if (m_framed) {
    painter.setPen(QPen(Qt::black, 0));
    // A one-pixel outline reaches one pixel past the given size, hence the minus one: a 90 by 41
    // field is framed on columns 0 to 89 and rows 0 to 40.
    painter.drawRect(0, 0, width() - 1, height() - 1);
  }
}

void TColorShape::mousePressEvent(QMouseEvent* event) {
  // Any mouse button counts; accepting the event keeps it from travelling on to the form.
  event->accept();
  emit pressed();
}

// --- The form.

TfmColorSelection::TfmColorSelection(QWidget* owner, const QString& caption) : QDialog(owner) {
  setFixedSize(kFormWidth, kFormHeight);
  setFont(QFont(QStringLiteral("Tahoma"), 8));
  setAutoFillBackground(true);
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  setPalette(white);
  if (!caption.isEmpty()) setWindowTitle(caption);

  // Siblings made later lie on top, so the frame has to come before the swatches: above them it
  // would take their mouse presses.
  new TColorShape(this, QRect(7, 7, 270, 311), false);  // the frame round the palette
  const std::vector<TSwatch>& palette = ColorPalette();
  for (size_t i = 0; i < palette.size(); ++i) {
    const TSwatch& s = palette[i];
    auto* swatch = new TColorShape(this, QRect(s.left, s.top, SWATCH_SIZE, SWATCH_SIZE), true);
    swatch->SetColor(s.color);
    // The index is captured by value and serves both ColorPalette() and m_swatches, which is
    // filled in palette order.
    connect(swatch, &TColorShape::pressed, this, [this, i] { m_state.SwatchPressed(static_cast<int>(i)); });
    m_swatches.push_back(swatch);
  }
  AddLabel(this, QStringLiteral("Selecionada"), QRect(292, 8, 91, 16), Qt::AlignHCenter | Qt::AlignTop);
  new TColorShape(this, QRect(289, 29, 95, 86), false);
  m_selectedShape = new TColorShape(this, QRect(292, 32, 90, 41), true);
  m_originalShape = new TColorShape(this, QRect(292, 72, 90, 41), true);
  AddLabel(this, QStringLiteral("Original"), QRect(291, 120, 90, 16), Qt::AlignHCenter | Qt::AlignTop);

  auto* pattern = new QGroupBox(QStringLiteral("Padrão"), this);
  pattern->setGeometry(289, 147, 94, 69);
  m_modes[CODE_RGB] = new QRadioButton(QStringLiteral("RGB"), pattern);
  m_modes[CODE_RGB]->setGeometry(8, 18, 80, 20);
  m_modes[CODE_HTML] = new QRadioButton(QStringLiteral("HTML"), pattern);
  m_modes[CODE_HTML]->setGeometry(8, 42, 80, 20);
  // Checked before the signals are connected, so no SetMode reaches the state while the edits are
  // still null.
  m_modes[CODE_RGB]->setChecked(true);
  for (int mode : {CODE_RGB, CODE_HTML}) {
    connect(m_modes[mode], &QRadioButton::toggled, this, [this, mode](bool on) {
      // A switch toggles two buttons, one off and one on; the test passes the new mode on once.
      if (on) m_state.SetMode(mode);
    });
  }

  auto* advanced = new QPushButton(QStringLiteral("Avançado"), this);
  advanced->setGeometry(291, 225, 90, 35);
  // Buttons in a QDialog are auto-default, so with the focus this one would take Enter from
  // Confirma.
  advanced->setAutoDefault(false);
  connect(advanced, &QPushButton::clicked, this, &TfmColorSelection::Advanced);
  m_cancel = new QPushButton(QStringLiteral("Cancela"), this);
  m_cancel->setGeometry(291, 268, 90, 35);
  m_cancel->setAutoDefault(false);
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);  // Esc rejects too
  m_confirm = new QPushButton(QStringLiteral("Confirma"), this);
  m_confirm->setGeometry(291, 310, 90, 35);
  m_confirm->setDefault(true);
  connect(m_confirm, &QPushButton::clicked, this, &QDialog::accept);

  AddLabel(this, QStringLiteral("Código da cor:"), QRect(42, 329, 92, 16), Qt::AlignLeft | Qt::AlignTop);
  // The first two edits end just before a dot: 135 + 30 = 165 with the dot at 166, and 177 + 30 =
  // 207 with the next at 208.
  const int editLefts[3] = {135, 177, 218};
  for (int channel = 0; channel < 3; ++channel) {
    m_edits[channel] = new QLineEdit(this);
    m_edits[channel]->setGeometry(editLefts[channel], 326, kEditNarrow, 24);
    // textChanged also fires when setText alters the text, so what SetCodeEdits writes comes back
    // through CodeEdited, one channel at a time.
    connect(m_edits[channel], &QLineEdit::textChanged, this, [this, channel](const QString& text) {
      m_state.CodeEdited(static_cast<TColorSelectionState::TChannel>(channel), ToLatin1(text));
    });
  }
  QFont dotFont = font();
  dotFont.setPixelSize(27);
  for (int i = 0; i < 2; ++i) {
    m_dots[i] = AddLabel(this, QStringLiteral("."), QRect(i == 0 ? 166 : 208, 317, 10, 33), Qt::AlignLeft);
    m_dots[i]->setFont(dotFont);
  }
  m_state.SetMode(CODE_RGB);
}

bool TfmColorSelection::SelectColorModal(TColor& color) {
  Prepare(color);
  if (exec() != QDialog::Accepted) return false;
  color = m_state.Selected();
  return true;
}

void TfmColorSelection::Advanced() {
  const QColor chosen = QColorDialog::getColor(ToQColor(m_state.Selected()), parentWidget(), QString(),
                                               QColorDialog::DontUseNativeDialog);
  // A cancelled dialog returns an invalid colour, which leaves the selection as it was.
  if (chosen.isValid()) m_state.SelectColor(ToTColor(chosen), true);
}

// --- What the state shows.

void TfmColorSelection::ShowSelected(TColor color, const std::string& hint) {
  m_selectedShape->SetColor(color);
  m_selectedShape->setToolTip(FromLatin1(hint));
}

void TfmColorSelection::ShowOriginal(TColor color, const std::string& hint) {
  m_originalShape->SetColor(color);
  m_originalShape->setToolTip(FromLatin1(hint));
}

// A negative index stands for no swatch. The old swatch is restored before the new one is framed,
// so equal indices end with the swatch framed.
void TfmColorSelection::HighlightSwatch(int previous, int index) {
  const std::vector<TSwatch>& palette = ColorPalette();
  if (previous >= 0) {
    const TSwatch& s = palette[static_cast<size_t>(previous)];
    m_swatches[static_cast<size_t>(previous)]->setGeometry(s.left, s.top, SWATCH_SIZE, SWATCH_SIZE);
    m_swatches[static_cast<size_t>(previous)]->SetFramed(false);
  }
  if (index >= 0) {
    const TSwatch& s = palette[static_cast<size_t>(index)];
    TColorShape* swatch = m_swatches[static_cast<size_t>(index)];
    swatch->setGeometry(s.left, s.top, SWATCH_SIZE - 1, SWATCH_SIZE - 1);
    swatch->SetFramed(true);
    swatch->raise();
  }
}

void TfmColorSelection::SetSwatchHint(int index, const std::string& hint) {
  m_swatches.at(static_cast<size_t>(index))->setToolTip(FromLatin1(hint));
}

void TfmColorSelection::ShowCodeMode(int32_t mode) {
  const bool rgb = mode == CODE_RGB;
  m_edits[1]->setVisible(rgb);
  m_edits[2]->setVisible(rgb);
  m_dots[0]->setVisible(rgb);
  m_dots[1]->setVisible(rgb);
  // The wide edit spans 135 to 195, over the first dot at 166 and the second edit at 177, which is
  // why those are hidden in HTML mode.
  m_edits[0]->resize(rgb ? kEditNarrow : kEditWide, m_edits[0]->height());
}

void TfmColorSelection::SetCodeEdits(const std::string& red, const std::string& green,
                                     const std::string& blue) {
  m_edits[0]->setText(FromLatin1(red));
  m_edits[1]->setText(FromLatin1(green));
  m_edits[2]->setText(FromLatin1(blue));
}
