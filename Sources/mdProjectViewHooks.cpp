/*
 * Passes the main window's events to a project view that may be missing, and edits users through
 * it. The hooks look up the settings or project item at each call and hand it to TPlugProjectView,
 * which holds the view. The selection stays in the view as an id; the commands resolve it to an
 * item, change the item tree first and refresh the view only once that succeeded.
 */
#include "Sources/mdProjectViewHooks.h"

#include <string>

#include "Sources/cfBaseMan.h"
#include "Sources/cfProjectInfo.h"
#include "Sources/cfServerConfig.h"
#include "Sources/cfUsers.h"
#include "Sources/mdMainWindow.h"
#include "Support/msMessageService.h"
#include "Support/xiCustomXItem.h"
#include "Support/xiItemFactory.h"
#include "Support/xiItemRegistry.h"

namespace {

// The outcome of showing the message is dropped, so the caller gets its own code back.
int Shown(int code) {
  (void)Messages::ShowMessageById(code);
  return code;
}

}  // namespace

void TPlugProjectView::Create(std::unique_ptr<IProjectView> view, TCustomXItem* settings) {
  m_view = std::move(view);
  if (!m_view) return;
  if (m_view->AddRootItem(settings) != 0) {
    m_view.reset();
    return;
  }
  (void)m_view->RefreshView(ITEM_TYPE_SERVER_CONFIG);
}

void TPlugProjectView::OnProjectLoaded(TCustomXItem* project) {
  if (!m_view || project == nullptr) return;
  if (m_view->AddRootItem(project) == 0) (void)m_view->RefreshView(ITEM_TYPE_PROJECT);
}

void TPlugProjectView::OnFormShow(const TCustomXItem* project) {
  if (m_view && project != nullptr) m_view->SelectItem(project->Id());
}

TPlugProjectView::TContextActions TPlugProjectView::ContextPopup() const {
  const int32_t type = m_view ? m_view->SelectedItemType() : 0;
  return {type == ITEM_TYPE_USERS, type == ITEM_TYPE_USER};
}

int TPlugProjectView::AddItem() {
  TCustomXItem* list = SelectedItem();
  bool createdByDefault = false;
  // Any item that may hold users passes, not just one type; the null test must come first.
  if (list == nullptr || !IsAllowedChildType(list->Type(), ITEM_TYPE_USER, createdByDefault))
    return Shown(NO_LIST_SELECTED);
  if (list->CreateChildAuto(ITEM_TYPE_USER, list->Group()) == nullptr) return Shown(MAX_ITEMS_REACHED);
  (void)m_view->RefreshView(ITEM_TYPE_USER);
  return 0;
}

int TPlugProjectView::DeleteItem() {
  TCustomXItem* user = SelectedItem();
  if (user == nullptr || user->Type() != ITEM_TYPE_USER || user->Parent() == nullptr)
    return Shown(NO_LIST_SELECTED);
  // Id and name are copied because the user must not be touched after its parent deletes it; the
  // page is removed by the saved id.
  const uint32_t id = user->Id();
  const std::string name = user->Name();
  if (const int result = user->Parent()->DeleteChildByName(name); result != 0) return Shown(result);
  (void)m_view->RemoveItemPage(ITEM_TYPE_USER, id);
  (void)m_view->RefreshView(ITEM_TYPE_USER);
  return 0;
}

TCustomXItem* TPlugProjectView::SelectedItem() const {
  if (!m_view) return nullptr;
  // The signed 64-bit value keeps every uint32_t id usable beside "none": -1 gives null, while
  // 4294967295 is still looked up.
  const int64_t id = m_view->SelectedItemId();
  return id < 0 ? nullptr : FindItemById(static_cast<uint32_t>(id));
}

void TProjectViewHooks::CreateProjectView() {
  TServerConfig* settings = Window()->SettingsItem();
  if (settings != nullptr) settings->Data().startProjectName.clear();
  // Null settings are passed on too; AddRootItem's result then decides whether the view stays.
  m_projectView.Create(Window()->Form().CreateProjectView(), settings);
}

void TProjectViewHooks::OnProjectLoaded() {
  m_projectView.OnProjectLoaded(ProjectItem());
}

void TProjectViewHooks::FormShow() {
  m_projectView.OnFormShow(ProjectItem());
}

void TProjectViewHooks::Panel1ContextPopup(bool& addItemVisible, bool& delItemVisible) {
  const TPlugProjectView::TContextActions actions = m_projectView.ContextPopup();
  addItemVisible = actions.addItem;
  delItemVisible = actions.delItem;
}

TCustomXItem* TProjectViewHooks::ProjectItem() const {
  const TBaseMan* manager = Window()->baseMan;
  // Looked up by type on each call, so no item pointer is kept between events.
  return manager == nullptr ? nullptr : FindItemById(manager->FindItemIdByType(ITEM_TYPE_PROJECT));
}
