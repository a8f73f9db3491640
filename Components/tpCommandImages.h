// The command images of the program: the pictures of the item tree's nodes, by image index
// (the image column of the item-type table). Our own artwork, drawn here.
//
// Main (GUI) thread only: it paints pixmaps.
#pragma once

#include <QIcon>
#include <vector>

// Indices that have a picture of their own.
inline constexpr int IMAGE_SERVER_LINK = 0;
inline constexpr int IMAGE_SERVER_LINKS = 4;
inline constexpr int IMAGE_SETTINGS = 5;
inline constexpr int IMAGE_PROJECT = 6;
inline constexpr int IMAGE_USERS = 45;
inline constexpr int IMAGE_USER = 46;

// Every index from 0 to IMAGE_USER; an index without a picture of its own shows a plain item.
[[nodiscard]] std::vector<QIcon> CommandImages();
