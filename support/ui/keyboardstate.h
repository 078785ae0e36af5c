#pragma once
// Keyboard state Qt does not report.

namespace Corvane {

// Whether Caps Lock is on. Only the X11 display can tell; elsewhere (Wayland, offscreen) the answer is
// always false.
bool CapsLockOn();

} // namespace Corvane
