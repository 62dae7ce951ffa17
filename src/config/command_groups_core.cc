// Permission data of the autostart, app, event, image, menu, path and resources command groups.
// Static data: each manifest lists its permissions in identifier byte order and its default set in
// its own order.
#include "config/command_groups.h"

// One entry a line, as the published lists have them.
// clang-format off
namespace velto {

// Appends eight groups. Each named group pairs an allow and a deny permission per command, and its
// default set lists only allow permissions, by bare name within the group. Commands left out of a
// default set, such as exit in core:app, are therefore not granted through "core:default". The
// "core" group has no permissions; its default set only names other groups' default sets.
// resolve_reference splits these at the last colon, so "core:path:default" names the default set
// of "core:path". Its members also name core:window, core:webview and core:tray, which must be
// added by the other add functions, or resolution fails as an unknown group.
void add_core_groups(std::vector<CommandGroup>& groups) {
  // "autostart": 3 commands, 6 permissions, default set of 3.
  groups.push_back({"autostart", Manifest{
      .permissions = {
          allow("allow-disable", "disable"),
          allow("allow-enable", "enable"),
          allow("allow-is-enabled", "is_enabled"),
          deny("deny-disable", "disable"),
          deny("deny-enable", "enable"),
          deny("deny-is-enabled", "is_enabled"),
      },
      .default_set = PermissionSet{"default", "", {
          "allow-enable",
          "allow-disable",
          "allow-is-enabled",
      }},
      .sets = {},
  }});
  // "core": 0 commands, 0 permissions, default set of 9.
  groups.push_back({"core", Manifest{
      .permissions = {
      },
      .default_set = PermissionSet{"default", "", {
          "core:path:default",
          "core:event:default",
          "core:window:default",
          "core:webview:default",
          "core:app:default",
          "core:image:default",
          "core:resources:default",
          "core:menu:default",
          "core:tray:default",
      }},
      .sets = {},
  }});
  // "core:app": 16 commands, 32 permissions, default set of 8.
  groups.push_back({"core:app", Manifest{
      .permissions = {
          allow("allow-app-hide", "app_hide"),
          allow("allow-app-show", "app_show"),
          allow("allow-bundle-type", "bundle_type"),
          allow("allow-default-window-icon", "default_window_icon"),
          allow("allow-exit", "exit"),
          allow("allow-fetch-data-store-identifiers", "fetch_data_store_identifiers"),
          allow("allow-identifier", "identifier"),
          allow("allow-name", "name"),
          allow("allow-register-listener", "register_listener"),
          allow("allow-remove-data-store", "remove_data_store"),
          allow("allow-remove-listener", "remove_listener"),
          allow("allow-set-app-theme", "set_app_theme"),
          allow("allow-set-dock-visibility", "set_dock_visibility"),
          allow("allow-shell-version", "shell_version"),
          allow("allow-supports-multiple-windows", "supports_multiple_windows"),
          allow("allow-version", "version"),
          deny("deny-app-hide", "app_hide"),
          deny("deny-app-show", "app_show"),
          deny("deny-bundle-type", "bundle_type"),
          deny("deny-default-window-icon", "default_window_icon"),
          deny("deny-exit", "exit"),
          deny("deny-fetch-data-store-identifiers", "fetch_data_store_identifiers"),
          deny("deny-identifier", "identifier"),
          deny("deny-name", "name"),
          deny("deny-register-listener", "register_listener"),
          deny("deny-remove-data-store", "remove_data_store"),
          deny("deny-remove-listener", "remove_listener"),
          deny("deny-set-app-theme", "set_app_theme"),
          deny("deny-set-dock-visibility", "set_dock_visibility"),
          deny("deny-shell-version", "shell_version"),
          deny("deny-supports-multiple-windows", "supports_multiple_windows"),
          deny("deny-version", "version"),
      },
      .default_set = PermissionSet{"default", "", {
          "allow-version",
          "allow-name",
          "allow-shell-version",
          "allow-identifier",
          "allow-bundle-type",
          "allow-register-listener",
          "allow-remove-listener",
          "allow-supports-multiple-windows",
      }},
      .sets = {},
  }});
  // "core:event": 4 commands, 8 permissions, default set of 4.
  groups.push_back({"core:event", Manifest{
      .permissions = {
          allow("allow-emit", "emit"),
          allow("allow-emit-to", "emit_to"),
          allow("allow-listen", "listen"),
          allow("allow-unlisten", "unlisten"),
          deny("deny-emit", "emit"),
          deny("deny-emit-to", "emit_to"),
          deny("deny-listen", "listen"),
          deny("deny-unlisten", "unlisten"),
      },
      .default_set = PermissionSet{"default", "", {
          "allow-listen",
          "allow-unlisten",
          "allow-emit",
          "allow-emit-to",
      }},
      .sets = {},
  }});
  // "core:image": 5 commands, 10 permissions, default set of 5.
  groups.push_back({"core:image", Manifest{
      .permissions = {
          allow("allow-from-bytes", "from_bytes"),
          allow("allow-from-path", "from_path"),
          allow("allow-new", "new"),
          allow("allow-rgba", "rgba"),
          allow("allow-size", "size"),
          deny("deny-from-bytes", "from_bytes"),
          deny("deny-from-path", "from_path"),
          deny("deny-new", "new"),
          deny("deny-rgba", "rgba"),
          deny("deny-size", "size"),
      },
      .default_set = PermissionSet{"default", "", {
          "allow-new",
          "allow-from-bytes",
          "allow-from-path",
          "allow-rgba",
          "allow-size",
      }},
      .sets = {},
  }});
  // "core:menu": 22 commands, 44 permissions, default set of 22.
  groups.push_back({"core:menu", Manifest{
      .permissions = {
          allow("allow-append", "append"),
          allow("allow-create-default", "create_default"),
          allow("allow-get", "get"),
          allow("allow-insert", "insert"),
          allow("allow-is-checked", "is_checked"),
          allow("allow-is-enabled", "is_enabled"),
          allow("allow-items", "items"),
          allow("allow-new", "new"),
          allow("allow-popup", "popup"),
          allow("allow-prepend", "prepend"),
          allow("allow-remove", "remove"),
          allow("allow-remove-at", "remove_at"),
          allow("allow-set-accelerator", "set_accelerator"),
          allow("allow-set-as-app-menu", "set_as_app_menu"),
          allow("allow-set-as-help-menu-for-nsapp", "set_as_help_menu_for_nsapp"),
          allow("allow-set-as-window-menu", "set_as_window_menu"),
          allow("allow-set-as-windows-menu-for-nsapp", "set_as_windows_menu_for_nsapp"),
          allow("allow-set-checked", "set_checked"),
          allow("allow-set-enabled", "set_enabled"),
          allow("allow-set-icon", "set_icon"),
          allow("allow-set-text", "set_text"),
          allow("allow-text", "text"),
          deny("deny-append", "append"),
          deny("deny-create-default", "create_default"),
          deny("deny-get", "get"),
          deny("deny-insert", "insert"),
          deny("deny-is-checked", "is_checked"),
          deny("deny-is-enabled", "is_enabled"),
          deny("deny-items", "items"),
          deny("deny-new", "new"),
          deny("deny-popup", "popup"),
          deny("deny-prepend", "prepend"),
          deny("deny-remove", "remove"),
          deny("deny-remove-at", "remove_at"),
          deny("deny-set-accelerator", "set_accelerator"),
          deny("deny-set-as-app-menu", "set_as_app_menu"),
          deny("deny-set-as-help-menu-for-nsapp", "set_as_help_menu_for_nsapp"),
          deny("deny-set-as-window-menu", "set_as_window_menu"),
          deny("deny-set-as-windows-menu-for-nsapp", "set_as_windows_menu_for_nsapp"),
          deny("deny-set-checked", "set_checked"),
          deny("deny-set-enabled", "set_enabled"),
          deny("deny-set-icon", "set_icon"),
          deny("deny-set-text", "set_text"),
          deny("deny-text", "text"),
      },
      .default_set = PermissionSet{"default", "", {
          "allow-new",
          "allow-append",
          "allow-prepend",
          "allow-insert",
          "allow-remove",
          "allow-remove-at",
          "allow-items",
          "allow-get",
          "allow-popup",
          "allow-create-default",
          "allow-set-as-app-menu",
          "allow-set-as-window-menu",
          "allow-text",
          "allow-set-text",
          "allow-is-enabled",
          "allow-set-enabled",
          "allow-set-accelerator",
          "allow-set-as-windows-menu-for-nsapp",
          "allow-set-as-help-menu-for-nsapp",
          "allow-is-checked",
          "allow-set-checked",
          "allow-set-icon",
      }},
      .sets = {},
  }});
  // "core:path": 8 commands, 16 permissions, default set of 8.
  groups.push_back({"core:path", Manifest{
      .permissions = {
          allow("allow-basename", "basename"),
          allow("allow-dirname", "dirname"),
          allow("allow-extname", "extname"),
          allow("allow-is-absolute", "is_absolute"),
          allow("allow-join", "join"),
          allow("allow-normalize", "normalize"),
          allow("allow-resolve", "resolve"),
          allow("allow-resolve-directory", "resolve_directory"),
          deny("deny-basename", "basename"),
          deny("deny-dirname", "dirname"),
          deny("deny-extname", "extname"),
          deny("deny-is-absolute", "is_absolute"),
          deny("deny-join", "join"),
          deny("deny-normalize", "normalize"),
          deny("deny-resolve", "resolve"),
          deny("deny-resolve-directory", "resolve_directory"),
      },
      .default_set = PermissionSet{"default", "", {
          "allow-resolve-directory",
          "allow-resolve",
          "allow-normalize",
          "allow-join",
          "allow-dirname",
          "allow-extname",
          "allow-basename",
          "allow-is-absolute",
      }},
      .sets = {},
  }});
  // "core:resources": 1 commands, 2 permissions, default set of 1.
  groups.push_back({"core:resources", Manifest{
      .permissions = {
          allow("allow-close", "close"),
          deny("deny-close", "close"),
      },
      .default_set = PermissionSet{"default", "", {
          "allow-close",
      }},
      .sets = {},
  }});
}

}  // namespace velto
