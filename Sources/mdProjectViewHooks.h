// The project-view part of the plug's main-window hooks.
//
// TPlugProjectView holds the window's project view (Support/pjProjectViewIntf.h) and runs the steps
// of the hooks that concern it (TProjectViewHooks below gives them to the window): the view made at the
// window's creation with the settings item as its first root, the project item added when a project is
// loaded, the project node selected when the window is shown, the context menu's two actions and their
// commands on the user list.
//
// Main thread only, like the window.
#pragma once

#include <cstdint>
#include <memory>

#include "Sources/mdMainWindowHooks.h"
#include "Support/pjProjectViewIntf.h"

class TCustomXItem;

class TPlugProjectView {
 public:
  // Result codes of the user-list commands (message ids, shown by the commands).
  static constexpr int MAX_ITEMS_REACHED = 55220;  // "Maximum number of items reached"
  static constexpr int NO_LIST_SELECTED = 40284;   // "No list selected"

  // Takes the form's view and adds the settings item as its first root; when that fails the view
  // is destroyed and the window has none. Otherwise the view is refreshed with the settings'
  // type selected. A null view leaves the window without one.
  void Create(std::unique_ptr<IProjectView> view, TCustomXItem* settings);
  void Destroy() noexcept { m_view.reset(); }
  [[nodiscard]] IProjectView* View() const noexcept { return m_view.get(); }

  // With a view and a project item: the project joins the view, which is refreshed with the
  // project's type selected.
  void OnProjectLoaded(TCustomXItem* project);
  // With a view and a project item: the project's node is selected.
  void OnFormShow(const TCustomXItem* project);

  struct TContextActions {
    bool addItem = false;  // "add item": only on the user list
    bool delItem = false;  // "delete item": only on a user
  };
  [[nodiscard]] TContextActions ContextPopup() const;

  // A new user with a generated name under the selected user list, then the view refreshed with
  // the user type selected. Shows and returns NO_LIST_SELECTED when no item that may hold users is
  // selected, and MAX_ITEMS_REACHED when the list takes no new user; 0.
  int AddItem();
  // Deletes the selected user from its parent by name, removes its page and refreshes the view
  // with the user type selected. Shows and returns NO_LIST_SELECTED when no user is selected and
  // the deletion's code when it is refused; 0.
  int DeleteItem();

 private:
  [[nodiscard]] TCustomXItem* SelectedItem() const;

  std::unique_ptr<IProjectView> m_view;
};

// The window's hooks with the project view: the view is made in the window's two panels by its
// form when the window is created (with the settings item), gets the project item when a project
// is loaded, selects the project's node when the window is shown, offers the user-list commands in
// the tree's context menu and runs them. The plug's other hooks derive from this class.
class TProjectViewHooks : public TMainWindowHooks {
 public:
  // Empties the settings' start project name, then makes the view (TPlugProjectView::Create).
  void CreateProjectView() override;
  void DestroyProjectView() override { m_projectView.Destroy(); }
  void OnProjectLoaded() override;
  void FormShow() override;
  void Panel1ContextPopup(bool& addItemVisible, bool& delItemVisible) override;
  void acAddItemExecute() override { (void)m_projectView.AddItem(); }
  void acDelItemExecute() override { (void)m_projectView.DeleteItem(); }

  [[nodiscard]] TPlugProjectView& ProjectView() noexcept { return m_projectView; }

 protected:
  // The open project's item, or null.
  [[nodiscard]] TCustomXItem* ProjectItem() const;

 private:
  TPlugProjectView m_projectView;
};
