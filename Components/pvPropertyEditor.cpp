/*
 * Shows a property grid model in a scroll area and carries traffic both ways. Qt's key, mouse,
 * size and scroll events go to the model as plain numbers and key codes; the model answers through
 * the view methods, which move, show and focus the in-place controls, run the dialogs and ask for
 * repainting. Drawing is pulled: a paint event fetches the model's paint operations and runs them
 * in order. The controls must exist before the model is attached to them, and the model must be
 * detached before they are deleted.
 */
#include "Components/pvPropertyEditor.h"

#include <QColorDialog>
#include <QFontDialog>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

#include "Components/fmColorSelection.h"
#include "Components/pvInPlaceEditorWidgets.h"
#include "Components/qcConvert.h"
#include "Support/msMessageService.h"

namespace {

QRect ToQRect(const TGridRect& r) {
  return QRect(r.left, r.top, std::max(0, r.Width()), std::max(0, r.Height()));
}

// A line whose end point is not drawn, as the grid draws its lines.
void DrawLineExcludingEnd(QPainter& painter, const TPaintOp& op) {
  int x2 = op.x2;
  int y2 = op.y2;
  if (op.x1 == op.x2) {
    if (y2 == op.y1) return;
    // Steps back one pixel towards the start: from y 2 to 10 the last pixel drawn is 9, from 10 to
    // 2 it is 3. Slanted lines keep their end point.
    y2 += y2 > op.y1 ? -1 : 1;
  } else if (op.y1 == op.y2) {
    x2 += x2 > op.x1 ? -1 : 1;
  }
  painter.drawLine(op.x1, op.y1, x2, y2);
}

QFont SampleFont(const TFontSpec& sample, const QFont& base) {
  QFont font(base);
  font.setFamily(FromLatin1(sample.name));
  // Without a size of its own the sample keeps that of the grid's font.
  if (sample.size > 0) font.setPointSize(sample.size);
  font.setBold(sample.bold);
  font.setItalic(sample.italic);
  font.setUnderline(sample.underline);
  font.setStrikeOut(sample.strikeOut);
  return font;
}

void RunPaintOp(QPainter& painter, const TPaintOp& op, const QFont& gridFont) {
  switch (op.kind) {
    case TPaintOp::GRADIENT: {
      const QRect rect = ToQRect(op.rect);
      QLinearGradient gradient(rect.left(), rect.top(), rect.left(), rect.top() + rect.height());
      gradient.setColorAt(0, ToQColor(op.color));
      gradient.setColorAt(1, ToQColor(op.color2));
      painter.fillRect(rect, gradient);
      break;
    }
    case TPaintOp::FILL:
      painter.fillRect(ToQRect(op.rect), ToQColor(op.color));
      break;
    case TPaintOp::FRAME:
      painter.setPen(QPen(ToQColor(op.color), 0));
      painter.setBrush(Qt::NoBrush);
      // drawRect with a one-pixel pen covers one pixel more than the size it is given, so a frame
      // 20 wide is asked for as 19.
      painter.drawRect(op.rect.left, op.rect.top, op.rect.Width() - 1, op.rect.Height() - 1);
      break;
    case TPaintOp::LINE:
      painter.setPen(QPen(ToQColor(op.color), 0));
      DrawLineExcludingEnd(painter, op);
      break;
    case TPaintOp::TEXT: {
      const QRect rect = ToQRect(op.rect);
      // The clip and font of one text must not reach the operations after it.
      painter.save();
      painter.setClipRect(rect);
      painter.setFont(op.font ? SampleFont(*op.font, gridFont) : gridFont);
      painter.setPen(ToQColor(op.color));
      const int align = (op.centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop;
      painter.drawText(rect, align | Qt::TextWordWrap | Qt::TextExpandTabs, FromLatin1(op.text));
      painter.restore();
      break;
    }
  }
}

}  // namespace

TPropertyEditor::TPropertyEditor(std::unique_ptr<TPropertyGrid> grid, QWidget* parent)
    : QAbstractScrollArea(parent), m_grid(std::move(grid)) {
  setFont(QFont(QStringLiteral("Tahoma"), 9));
  setFocusPolicy(Qt::StrongFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  viewport()->setMouseTracking(true);
  viewport()->setAutoFillBackground(false);
  // The list first: the row height follows from its height.
  m_list = new TPropInPlaceCBoxWidget(*m_grid, viewport());
  m_edit = new TPropInPlaceEditWidget(*m_grid, viewport());
  m_button = new TPropInPlaceButton(*m_grid, viewport());
  // Rows grow with the list's preferred height: a hint of 26 asks for 23, unless
  // DEFAULT_ROW_HEIGHT is larger.
  m_grid->SetDefaultRowHeight(std::max(TPropertyGrid::DEFAULT_ROW_HEIGHT, m_list->sizeHint().height() - 3));
  m_grid->AttachView(this, m_edit, m_list);
  verticalScrollBar()->setSingleStep(1);
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
    // While ScrollRangeChanged sets the bar from the model, the change must not be sent back to
    // it.
    if (!m_syncingScrollBar) m_grid->SetTopRow(value);
  });
  ScrollRangeChanged();
}

TPropertyEditor::~TPropertyEditor() {
  // The controls go before the model that their events reach.
  m_grid->AttachView(nullptr, nullptr, nullptr);
  // Left to the viewport, the controls would be deleted in the base class destructor, after m_grid
  // has gone.
  delete m_edit;
  delete m_list;
  delete m_button;
}

// --- What the model asks of the widget.

bool TPropertyEditor::HasParentWindow() const {
  return parentWidget() != nullptr || isVisible();
}

bool TPropertyEditor::IsShowing() const {
  return isVisible();
}

void TPropertyEditor::Repaint() {
  viewport()->update();
}

void TPropertyEditor::FocusGrid() {
  setFocus(Qt::OtherFocusReason);
}

void TPropertyEditor::ScrollRangeChanged() {
  // setRange can clamp the old value and emit valueChanged before setValue runs; without the flag
  // that stale row would become the model's top row. Rows count from 1 here, and the bar's value
  // is the top row itself.
  m_syncingScrollBar = true;
  QScrollBar* bar = verticalScrollBar();
  bar->setRange(1, m_grid->MaxTopRow());
  bar->setPageStep(m_grid->VisibleRowCount());
  bar->setValue(m_grid->TopRow());
  m_syncingScrollBar = false;
}

QWidget* TPropertyEditor::EditorWidget(TInPlaceEditor editor) const {
  switch (editor) {
    case TInPlaceEditor::LIST:
      return m_list;
    case TInPlaceEditor::EDIT:
      return m_edit;
    case TInPlaceEditor::BUTTON:
      return m_button;
  }
  // ShowEditor and the other callers use the result unchecked, so a new kind of editor needs its
  // case above.
  return nullptr;
}

void TPropertyEditor::ShowEditor(TInPlaceEditor editor, bool visible) {
  EditorWidget(editor)->setVisible(visible);
}

void TPropertyEditor::SetEditorRect(TInPlaceEditor editor, const TGridRect& rect) {
  EditorWidget(editor)->setGeometry(ToQRect(rect));
}

void TPropertyEditor::SetButtonEnabled(bool enabled) {
  m_button->setEnabled(enabled);
}

bool TPropertyEditor::CanFocusEditor(TInPlaceEditor editor) const {
  const QWidget* widget = EditorWidget(editor);
  // The button is created with Qt::NoFocus, so it gets false here even while it shows.
  return widget->isVisible() && widget->isEnabled() && widget->focusPolicy() != Qt::NoFocus;
}

void TPropertyEditor::FocusEditor(TInPlaceEditor editor) {
  EditorWidget(editor)->setFocus(Qt::OtherFocusReason);
}

bool TPropertyEditor::RunColorSelection(TColor& color) {
  if (colorChooser) return colorChooser(color);
  TfmColorSelection form(window(), FromLatin1(Messages::GetMessageTextCurrent(MSG_COLOR_SELECTOR)));
  return form.SelectColorModal(color);
}

bool TPropertyEditor::RunFontDialog(TFontSpec& font, bool withEffects) {
  if (fontChooser) return fontChooser(font, withEffects);
  bool ok = false;
  const QFont chosen = QFontDialog::getFont(&ok, SampleFont(font, this->font()), this, QString(),
                                            QFontDialog::DontUseNativeDialog);
  if (!ok) return false;
  font.name = ToLatin1(chosen.family());
  // pointSize is -1 for a font sized in pixels; the former size then stays.
  font.size = chosen.pointSize() > 0 ? chosen.pointSize() : font.size;
  font.bold = chosen.bold();
  font.italic = chosen.italic();
  if (withEffects) {
    font.underline = chosen.underline();
    font.strikeOut = chosen.strikeOut();
    const QColor color =
        QColorDialog::getColor(ToQColor(font.color), this, QString(), QColorDialog::DontUseNativeDialog);
    // Cancelling the colour dialog keeps the old colour, yet the chosen font still counts and the
    // result is true.
    if (color.isValid()) font.color = ToTColor(color);
  }
  return true;
}

// --- Qt's events.

void TPropertyEditor::SyncClientSize() {
  // The viewport's size leaves out the scroll bar, so the model is given just the area it can draw
  // on.
  m_grid->SetClientSize(viewport()->width(), viewport()->height());
}

void TPropertyEditor::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  const QFont gridFont = font();
  painter.setFont(gridFont);
  const int textHeight = QFontMetrics(gridFont).height();
  for (const TPaintOp& op : m_grid->Paint(textHeight)) RunPaintOp(painter, op, gridFont);
}

void TPropertyEditor::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  SyncClientSize();
}

void TPropertyEditor::showEvent(QShowEvent* event) {
  QAbstractScrollArea::showEvent(event);
  SyncClientSize();  // the layout runs only once the widget shows
}

void TPropertyEditor::keyPressEvent(QKeyEvent* event) {
  // Accepted even when the key has no virtual code, and the base class is not called, so the
  // scroll area's own arrow and page keys do nothing beside the model.
  event->accept();
  TKeyCode key = VirtualKeyOf(*event);
  if (key == VirtualKey::NONE) return;
  m_grid->KeyDown(key, ShiftStateOf(event->modifiers()));
}

void TPropertyEditor::mousePressEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  m_grid->MouseDown(at.x(), at.y());
  event->accept();
}

void TPropertyEditor::mouseMoveEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  // Moves reach the model only during a column drag; mouse tracking delivers the others too, and
  // those just choose the cursor.
  if (m_grid->IsSizingColumn()) {
    m_grid->MouseMove(at.x(), at.y());
  }
  const bool split = m_grid->IsSizingColumn() || m_grid->IsColumnSizingSpot(at.x(), at.y());
  viewport()->setCursor(split ? Qt::SplitHCursor : Qt::ArrowCursor);
}

void TPropertyEditor::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  m_grid->MouseUp(at.x(), at.y());
}

void TPropertyEditor::scrollContentsBy(int, int) {
  // The model draws from its top row; nothing is moved pixel-wise.
  viewport()->update();
}
