#pragma once
// Ending the program while modal forms are open (see dialogs.h).
namespace vt::widgets {

// The program is ending: every nested modal loop returns (its form closes as Cancel), and from
// now on forms and message boxes are answered as without a display, so nothing waits for the
// user any more. UI thread.
void EndModalLoops();

}  // namespace vt::widgets
