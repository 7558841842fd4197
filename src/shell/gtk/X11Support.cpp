// Kept apart: the X11 headers define macros (None, Status, ...) that clash
// with names of ours.
#include <gdk/gdkx.h>

#include "shell/gtk/GtkShell.h"

namespace vt::gtk {

bool WindowManagerCanMaximize(GdkScreen* screen) {
    if (!GDK_IS_X11_SCREEN(screen)) return true;
    return gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_WM_STATE_MAXIMIZED_VERT")) !=
           FALSE;
}

}  // namespace vt::gtk
