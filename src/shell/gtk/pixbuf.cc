/*
 * Copies an RGBA Image into a new GdkPixbuf with alpha and 8 bits per channel.
 */
#include "shell/gtk/pixbuf.h"

namespace velto::shell::gtk {

GdkPixbuf* pixbuf_from_image(const Image& image) {
  // Packed rows with stride width * 4: a 2x3 image needs 24 bytes.
  const std::size_t size = std::size_t{image.width} * image.height * 4;
  if (image.width == 0 || image.height == 0 || image.rgba.size() < size) return nullptr;
  GBytes* bytes = g_bytes_new(image.rgba.data(), size);
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                static_cast<int>(image.height), static_cast<int>(image.width * 4));
  g_bytes_unref(bytes);
  return pixbuf;
}

}  // namespace velto::shell::gtk
