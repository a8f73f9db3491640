// The program's own pictures, drawn here: the application icon, the about box's logo and the 20 tray
// images; the command images of the item tree come from Components/tpCommandImages. The picture
// files beside the program (K3VPlug.ico, K3VPlugAbout.bmp) are written from the same drawings at
// build time, and a file that cannot be loaded is replaced by its drawing.
//
// Tray images by index: 0 to 3 a server plug (idle, linked, a client plug connected, linked through
// the gateway), 4 to 7 a client plug (listening, a local client, linked, both), 8 a client plug's
// error, 9 a client plug not enabled, 10 a server plug's error, 11 a server plug not enabled, 12 no
// project, 13 to 15 spare, 16 to 19 traffic (server high and low, client high and low).
//
// Main thread, with a QGuiApplication (text is drawn with the application's fonts).
#pragma once

#include <QIcon>
#include <QImage>
#include <QString>

class TImageList;

inline constexpr int TRAY_IMAGE_COUNT = 20;
inline constexpr int ABOUT_LOGO_WIDTH = 160;
inline constexpr int ABOUT_LOGO_HEIGHT = 280;

[[nodiscard]] QImage DrawApplicationIcon(int size);
[[nodiscard]] QIcon ApplicationIcon();
[[nodiscard]] QImage DrawAboutLogo();
[[nodiscard]] QImage DrawTrayImage(int index, int size);

void FillTrayImages(TImageList& images);
// The item tree's pictures (Components/tpCommandImages.h).
void FillCommandImages(TImageList& images);

// Writes the icon file and the about box's picture (named from the file word) into folder: false
// when one cannot be written.
[[nodiscard]] bool WritePictureFiles(const QString& folder);
