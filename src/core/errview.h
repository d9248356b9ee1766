// The error-table viewer over "ERRORI.DBF" of the error folder, and its
// picture helpers.
#pragma once

#include <array>
#include <string>

#include "core/window.h"
#include "kit/types.h"

namespace ctb::core {

// Browses the table; false when it is missing (the user is told) or cannot
// be opened.
bool VIEWERRORS();
// Prints a record's description as a previewed document (through the
// printing services; without them the user is told).
void PRINTERRORS(const std::string& description);
// Shows the record's picture (a file of the error folder) under its error text.
void SHOWERRPIC(TWindow* viewer, const std::string& picture, const std::string& error);
// {width, height} of a picture file, {0, 0} when missing or unreadable.
std::array<int, 2> FISIZE(const std::string& file);
// Writes the bitmap as error folder + name + ".BMP", converted to png, gif,
// jpg or tiff when asked; answers the name written (empty on failure).
std::string SAVEBMP(kit::HBITMAP bitmap, const std::string& name, const std::string& ext);

}  // namespace ctb::core
