// The band site of a browser window: the bar's caption with its close button, and the client
// area where the bar's form is drawn. A window of the display holds one beside its page; the
// browser extension's side panel holds one alone.
import { send } from './net.js';

export class BandSite {
  // `controls`: the widget renderer that draws the bar's form; `windowId`: the shell's window.
  constructor(controls, windowId) {
    this.controls = controls;
    this.windowId = windowId;
    const el = document.createElement('aside');
    el.className = 'band-site';
    el.setAttribute('data-control', 'bandsite');
    // Keys pressed in the bar's controls go to this window (widgets.js finds it here).
    el.dataset.window = String(windowId);
    el.hidden = true;
    el.innerHTML = `
      <div class="band-caption"><span>Vellumtrace</span>
        <button type="button" class="bw-btn" data-action="close-bar" title="Close the bar">✕</button>
      </div>
      <div class="band-client"></div>`;
    this.el = el;
    this.client = el.querySelector('.band-client');
    el.querySelector('[data-action="close-bar"]').addEventListener('click', (event) => {
      event.stopPropagation();
      send({ type: 'bar', window: this.windowId, open: false }).catch(() => {});
    });
  }

  // The bar as the window's state describes it: { open, width, form }.
  update(bar = { open: false }) {
    this.el.hidden = !bar.open;
    if (bar.width) this.el.style.width = `${bar.width}px`;
    this.controls.mount(this.client, bar.open ? bar.form : null);
  }
}
