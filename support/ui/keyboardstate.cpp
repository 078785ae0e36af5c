/*
 * Reads the core keyboard's locked modifiers from the X11 display Qt exposes and tests the Lock
 * bit; no display or a failed query gives false.
 */
#include "support/ui/keyboardstate.h"

#include <QGuiApplication>

#include <X11/XKBlib.h>

namespace Corvane {

bool CapsLockOn() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display)
        return false;
    XkbStateRec state{};
    if (XkbGetState(display, XkbUseCoreKbd, &state) != Success)
        return false;
    return (state.locked_mods & LockMask) != 0;
}

} // namespace Corvane
