// Writes the program's picture files (its icon and the about box's picture) into a folder, from
// the program's own drawings. Run by the build: k3vDrawPictures <folder>.
#include <QGuiApplication>
#include <cstdio>

#include "Sources/Forms/fmPictures.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: k3vDrawPictures <folder>\n", stderr);
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  QGuiApplication application(argc, argv);
  if (!WritePictureFiles(folder)) {
    std::fprintf(stderr, "k3vDrawPictures: cannot write the pictures into %s\n", qPrintable(folder));
    return 1;
  }
  return 0;
}
