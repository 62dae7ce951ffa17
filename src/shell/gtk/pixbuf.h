#pragma once
#include <gdk-pixbuf/gdk-pixbuf.h>

#include "shell/types.h"

namespace velto::shell::gtk {

// A new pixbuf holding a copy of the RGBA image, or null for an empty or short image.
GdkPixbuf* pixbuf_from_image(const Image& image);

}  // namespace velto::shell::gtk
