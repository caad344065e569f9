// Links that ask for a new window (target "_blank", or Ctrl/Shift held) open with the desktop's
// default handler; every other click proceeds in the web view.
(() => {
  "use strict";
  const external = new Set(["http:", "https:", "mailto:", "tel:"]);
  window.addEventListener("click", (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const path = typeof event.composedPath === "function" ? event.composedPath() : [];
    const link = path.find((n) => n instanceof Element && n.localName === "a" && n.hasAttribute("href"));
    if (!link || !link.href) return;
    const base = document.querySelector("base");
    const target = link.getAttribute("target") || (base && base.getAttribute("target")) || "";
    if (target !== "_blank" && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try {
      url = new URL(link.href, document.baseURI);
    } catch {
      return;
    }
    if (!external.has(url.protocol)) return;
    event.preventDefault();
    const host = window.__QC_HOST__;
    if (host) host.invoke("opener.open", { url: url.href }).catch(() => {});
  });
})();
