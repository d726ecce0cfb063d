// The shell's screen is the client area of the page's desktop element: points of the display's
// elements (or of a page frame) are given to the shell, and the shell's points drawn, relative to it.
export class ShellScreen {
  // `this.desktop`: the element that stands for the shell's screen (set by the subclass).

  // A point of an element of the page (or of `frame`'s document) on the shell's screen.
  screenPoint(x, y, frame) {
    const desk = this.desktop.getBoundingClientRect();
    const box = frame ? frame.getBoundingClientRect() : { left: 0, top: 0 };
    return { x: Math.round(box.left + x - desk.left), y: Math.round(box.top + y - desk.top) };
  }

  desktopPoint(x, y) { return this.screenPoint(x, y, null); }

  screenToClient(x, y) {
    const desk = this.desktop.getBoundingClientRect();
    return { x: x + desk.left, y: y + desk.top };
  }
}
