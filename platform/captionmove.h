#pragma once

class QWindow;

namespace platform {

// Moves `window` with the pointer for as long as the left button stays down, the way a window
// manager moves a window dragged by its caption: the point that was grabbed stays under the
// pointer. The pointer's input goes to the move meanwhile (the program's controls see none of
// it); the release of the left button ends it. For window systems that offer no move of their
// own. Returns false, and moves nothing, when the left button is not down.
bool startManualMove(QWindow& window);

// Whether a manual move is going on.
bool manualMoveActive();

} // namespace platform
