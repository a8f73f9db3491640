// Where the forms' tests put their screenshots: <build>/screenshots, made when missing.
#pragma once

#include <QDir>
#include <QString>

inline QString ScreenshotPath(const char* name) {
  const QString folder = QStringLiteral(K3V_BIN_DIR "/../screenshots");
  QDir().mkpath(folder);
  return QDir(folder).filePath(name);
}
