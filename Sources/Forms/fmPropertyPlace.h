// TPropertyPlaceHooks: the main window's hooks that put the item property views into the window's
// property place (Panel2). The place holds one page for the settings item, from the start, and one
// for the project item while a project is loaded; each page is an item property view
// (Components/peDynamicPView.h) prepared as every item editor is: the item's values brought up to
// date and its field table built, then the name column 210 pixels wide and field 0 selected. Page
// captions are the item type's display name followed by " [ name ]".
//
// The tree of the project view is not built here: these hooks are the property place alone.
//
// Main thread only. The pages belong to the form's Panel2 and go when the project view is destroyed
// (the window's end), before the items do.
#pragma once

#include <QPointer>
#include <QTabWidget>

#include "Components/peDynamicPView.h"
#include "Sources/mdMainWindowHooks.h"

class TCustomXItem;
class TfmSrvMainForm;

class TPropertyPlaceHooks : public TMainWindowHooks {
 public:
  static constexpr int NAME_COLUMN_WIDTH = 210;

  explicit TPropertyPlaceHooks(TfmSrvMainForm& form) : m_form(form) {}

  void CreateProjectView() override;
  void DestroyProjectView() override;
  void OnProjectLoaded() override;
  void OnProjectClosed() override;

  [[nodiscard]] QTabWidget* Pages() const { return m_pages; }
  [[nodiscard]] TDynamicPViewEditor* SettingsPage() const { return m_settings; }
  [[nodiscard]] TDynamicPViewEditor* ProjectPage() const { return m_project; }

 private:
  // Binds item (or nothing) to the page and shows its caption; an empty page's tab is hidden.
  void ShowItem(TDynamicPViewEditor* page, TCustomXItem* item);

  TfmSrvMainForm& m_form;
  QPointer<QTabWidget> m_pages;
  QPointer<TDynamicPViewEditor> m_settings;
  QPointer<TDynamicPViewEditor> m_project;
};
