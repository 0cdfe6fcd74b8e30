#pragma once

namespace crovin::window {

// The app's window mode: RenderState and the command dispatcher behind the window's bridge, the
// render events delivered to the page. Returns the process exit code.
int runWindowMain(int argc, char** argv);

}  // namespace crovin::window
