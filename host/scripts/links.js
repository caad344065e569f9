// Links to outside addresses open with the desktop's default handler, whether or not they ask for a
// new window (outside pages never load in this view); the page's own links proceed in it.
(() => {
  "use strict";
  const external = new Set(["http:", "https:", "mailto:", "tel:"]);
  window.addEventListener("click", (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const path = typeof event.composedPath === "function" ? event.composedPath() : [];
    const link = path.find((n) => n instanceof Element && n.localName === "a" && n.hasAttribute("href"));
    if (!link || !link.href) return;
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
