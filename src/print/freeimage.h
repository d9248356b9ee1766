// The FreeImage library, loaded at run time (libfreeimage.so.3): what the
// PDF export needs of it, JPEG pictures made from page pictures.
#pragma once

#include <cstdint>
#include <string>

#include "kit/emf.h"

namespace ctb::print::freeimage {

// Loads the library once; false when it is not installed.  With report
// set, a failure shows "Componente FREEIMAGE.DLL non trovato !".
bool Load(bool report = true);
bool Loaded();

// A page picture saved as JPEG (the library's default saving, quality 75);
// empty when the picture could not be saved.  Thread-safe.
std::string EncodeJpeg(const kit::RgbPicture& picture);

// Tests: the library file tried by the next Load (empty = the usual one),
// and forgetting a library already loaded.
void SetLibraryForTest(const std::string& soname);

}  // namespace ctb::print::freeimage
