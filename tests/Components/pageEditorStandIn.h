// The stand-in editor of the project view's pages (support_pageEditorStandIn.cpp).
#pragma once

#include <QWidget>

class TCustomXItem;

class TDynamicPViewEditor : public QWidget {
 public:
  explicit TDynamicPViewEditor(QWidget* parent);
  TCustomXItem* item = nullptr;  // read when painting
  int binds = 0;

 protected:
  void paintEvent(QPaintEvent* event) override;
};
