// TImageList: an ordered list of icons chosen by index (the tray's images, command images).
//
// A QObject so that holders can keep it through a QPointer and notice its destruction.
// Main thread only.
#pragma once

#include <QIcon>
#include <QList>
#include <QObject>

class TImageList : public QObject {
 public:
  explicit TImageList(QObject* parent = nullptr) : QObject(parent) {}

  void Add(const QIcon& icon) { m_icons.append(icon); }
  [[nodiscard]] int Count() const { return static_cast<int>(m_icons.size()); }
  // The icon at index; false (icon unchanged) for an index outside the list.
  bool GetIcon(int index, QIcon& icon) const {
    if (index < 0 || index >= Count()) return false;
    icon = m_icons.at(index);
    return true;
  }

 private:
  QList<QIcon> m_icons;
};
