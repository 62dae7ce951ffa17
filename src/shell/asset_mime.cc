/*
 * Turns a local path into an asset key, with "/" or nothing meaning the index page, and picks its
 * content type from the key's extension.
 */
#include "shell/asset_mime.h"

#include <filesystem>

namespace velto::shell {

std::string asset_key(std::string path) {
  if (path.empty() || path == "/") return "/index.html";
  return path;
}

std::string asset_mime_type(std::string_view key) {
  // extension() keeps the dot and the tests are case-sensitive, so "/app.JS" gets
  // application/octet-stream.
  const std::string ext = std::filesystem::path(key).extension().string();
  if (ext == ".html" || ext == ".htm") return "text/html";
  if (ext == ".js" || ext == ".mjs") return "text/javascript";
  if (ext == ".css") return "text/css";
  if (ext == ".json") return "application/json";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".png") return "image/png";
  if (ext == ".ico") return "image/x-icon";
  return "application/octet-stream";
}

}  // namespace velto::shell
