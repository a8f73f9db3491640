/*
 * Creates the grid editor over a TItemPropertyGrid, the type Model() casts to, and fills a parent
 * without layout.
 */
#include "Components/peDynamicPView.h"

#include <QVBoxLayout>

TDynamicPViewEditor::TDynamicPViewEditor(QWidget* parent)
    : TPropertyEditor(std::make_unique<TItemPropertyGrid>(), parent) {
  if (parent != nullptr && parent->layout() == nullptr) {
    auto* layout = new QVBoxLayout(parent);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(this);
  }
}
