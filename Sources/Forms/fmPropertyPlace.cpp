/*
 * Fills the form's Panel2 with two tab pages, one for the settings item and one for the loaded
 * project, and rebinds the project page as projects come and go. Each binding goes through
 * ShowItem, which hides the tab of a page without an item. The QPointer members become null once
 * the widgets are deleted, so project events arriving later do nothing.
 */
#include "Sources/Forms/fmPropertyPlace.h"

#include <QFrame>
#include <QVBoxLayout>

#include "Components/qcConvert.h"
#include "Sources/Forms/fmSrvMain.h"
#include "Sources/cfBaseMan.h"
#include "Sources/cfProjectInfo.h"
#include "Sources/cfServerConfig.h"
#include "Sources/mdMainWindow.h"
#include "Support/xiItemTypes.h"
#include "Support/xiPropertyXItem.h"

namespace {

TCustomXItem* LoadedProjectItem(const TfmSrvMain* window) {
  if (window == nullptr || window->baseMan == nullptr) return nullptr;
  TItemList items;
  window->baseMan->ProjectTopItems(items);
  for (TCustomXItem* item : items)
    if (item != nullptr && item->Type() == ITEM_TYPE_PROJECT) return item;
  return nullptr;
}

}  // namespace

void TPropertyPlaceHooks::CreateProjectView() {
  if (m_pages != nullptr) return;
  QFrame* place = m_form.Panel2();
  auto* layout = new QVBoxLayout(place);
  layout->setContentsMargins(0, 0, 0, 0);
  m_pages = new QTabWidget(place);
  layout->addWidget(m_pages);
  // Created without a parent because addTab hands them to m_pages, which deletes them with itself.
  m_settings = new TDynamicPViewEditor(nullptr);
  m_project = new TDynamicPViewEditor(nullptr);
  m_pages->addTab(m_settings, QString());
  m_pages->addTab(m_project, QString());
  ShowItem(m_settings, Window() != nullptr ? Window()->SettingsItem() : nullptr);
  ShowItem(m_project, nullptr);
}

void TPropertyPlaceHooks::DestroyProjectView() {
  delete m_pages;  // with its pages
}

void TPropertyPlaceHooks::OnProjectLoaded() {
  if (m_project == nullptr) return;
  ShowItem(m_project, LoadedProjectItem(Window()));
  // The project page comes to the front only if ShowItem really bound an item to it.
  if (m_project->Item() != nullptr) m_pages->setCurrentWidget(m_project);
}

void TPropertyPlaceHooks::OnProjectClosed() {
  if (m_project != nullptr) ShowItem(m_project, nullptr);
}

void TPropertyPlaceHooks::ShowItem(TDynamicPViewEditor* page, TCustomXItem* item) {
  // Null, or an item that is no property item, gives null here: the page is then unbound, its
  // caption emptied and its tab hidden.
  auto* property = dynamic_cast<TPropertyXItem*>(item);
  if (property != nullptr) {
    property->UpdateFieldValues();
    property->BuildFieldTable();
  }
  page->BindItem(property);
  page->SetNameColumnWidth(NAME_COLUMN_WIDTH);
  (void)page->SelectField(0);
  const int index = m_pages->indexOf(page);
  QString caption;
  if (property != nullptr)
    caption = FromLatin1(ItemTypeName(property->Type()) + " [ " + property->Name() + " ]");
  m_pages->setTabText(index, caption);
  m_pages->setTabVisible(index, property != nullptr);
}
