// A stand-in for the item property view on the project view's pages: it shows the bound item's
// name when it paints, as an editor that reads its item would, and counts what it is asked.
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

#include "Components/pjPageEditor.h"
#include "Support/xiCustomXItem.h"
#include "pageEditorStandIn.h"

TDynamicPViewEditor::TDynamicPViewEditor(QWidget* parent) : QWidget(parent) {
  setMinimumSize(200, 100);
}

void TDynamicPViewEditor::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (item != nullptr) painter.drawText(rect(), Qt::AlignCenter, QString::fromLatin1(item->Name().c_str()));
}

TDynamicPViewEditor* NewItemEditor(QWidget* page) {
  return new TDynamicPViewEditor(page);
}

QWidget* EditorWidget(TDynamicPViewEditor* editor) {
  return editor;
}

void BindEditorItem(TDynamicPViewEditor* editor, TCustomXItem* item) {
  editor->item = item;
  ++editor->binds;
  editor->update();
}

TCustomXItem* EditorItem(TDynamicPViewEditor* editor) {
  return editor->item;
}
