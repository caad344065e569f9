// Window-drag regions: a primary press on an element marked data-drag-region itself (not on a child,
// never on a control) moves the window; a double press there toggles maximize.
(() => {
  "use strict";
  const controls = new Set(["button", "a", "input", "select", "textarea", "option", "label", "summary"]);
  const roles = new Set([
    "button", "link", "checkbox", "radio", "textbox", "searchbox", "combobox", "listbox", "option", "menu",
    "menuitem", "menuitemcheckbox", "menuitemradio", "slider", "spinbutton", "switch", "tab", "treeitem",
    "gridcell", "scrollbar",
  ]);
  const isControl = (el) =>
    controls.has(el.localName) || el.isContentEditable || roles.has((el.getAttribute("role") || "").trim());

  window.addEventListener(
    "mousedown",
    (event) => {
      const el = event.target;
      if (event.button !== 0 || !(el instanceof Element) || !el.hasAttribute("data-drag-region") || isControl(el)) return;
      const host = window.__QC_HOST__;
      if (!host) return;
      event.preventDefault();
      host.invoke(event.detail === 2 ? "window.toggleMaximize" : "window.startDragging").catch(() => {});
    },
    true,
  );
})();
