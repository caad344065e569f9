// The host object of the page: the desktop flag, the platform name and invoke().
(() => {
  "use strict";
  const boot = /*@BOOT@*/null || { platform: "linux", settings: {} };
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.qc;
  if (!handler || window.__QC_HOST__) return;
  const post = handler.postMessage.bind(handler);

  function invoke(operation, args) {
    if (typeof operation !== "string") return Promise.reject(new Error("operation must be a string"));
    const message = { op: operation, args: args === undefined ? null : args };
    return post(message).then(
      (v) => (v === undefined ? null : v),
      (e) => {
        throw new Error(typeof e === "string" ? e : (e && e.message) || String(e));
      },
    );
  }

  Object.defineProperty(window, "__QC_HOST__", {
    value: Object.freeze({
      desktop: true,
      platform: boot.platform,
      settings: Object.freeze(Object.assign({}, boot.settings)),
      invoke,
    }),
    writable: false,
    configurable: false,
    enumerable: false,
  });

  // The web view's scheme handler crashes on Blob request bodies (and FormData holding a Blob), so
  // every such body is turned into bytes here, FormData as multipart written by hand.
  const origFetch = window.fetch.bind(window);
  const isBlob = (b) => typeof Blob !== "undefined" && b instanceof Blob;
  const isForm = (b) => typeof FormData !== "undefined" && b instanceof FormData;

  const quote = (s) => String(s).replace(/"/g, "%22").replace(/\r/g, "%0D").replace(/\n/g, "%0A");

  async function encodeForm(form) {
    const boundary = "----qcFormBoundary" + Array.from(crypto.getRandomValues(new Uint8Array(12)), (b) => b.toString(16).padStart(2, "0")).join("");
    const enc = new TextEncoder();
    const parts = [];
    for (const [name, value] of form.entries()) {
      let head = `--${boundary}\r\nContent-Disposition: form-data; name="${quote(name)}"`;
      if (isBlob(value)) {
        const filename = typeof value.name === "string" ? value.name : "blob";
        head += `; filename="${quote(filename)}"\r\nContent-Type: ${value.type || "application/octet-stream"}\r\n\r\n`;
        parts.push(enc.encode(head), new Uint8Array(await value.arrayBuffer()), enc.encode("\r\n"));
      } else {
        parts.push(enc.encode(`${head}\r\n\r\n${value}\r\n`));
      }
    }
    parts.push(enc.encode(`--${boundary}--\r\n`));
    let size = 0;
    for (const p of parts) size += p.length;
    const out = new Uint8Array(size);
    let at = 0;
    for (const p of parts) {
      out.set(p, at);
      at += p.length;
    }
    return { body: out.buffer, type: `multipart/form-data; boundary=${boundary}` };
  }

  // Returns [body, contentType|null] with no Blob left in it.
  async function plainBody(body) {
    if (isBlob(body)) return [await body.arrayBuffer(), body.type || null];
    if (isForm(body)) {
      const f = await encodeForm(body);
      return [f.body, f.type];
    }
    return [body, null];
  }

  window.fetch = async function (input, init) {
    let request = input;
    let options = init ? Object.assign({}, init) : {};
    if (options.body !== undefined && (isBlob(options.body) || isForm(options.body))) {
      const [body, type] = await plainBody(options.body);
      const headers = new Headers(options.headers || (input instanceof Request ? input.headers : undefined));
      if (type && (isForm(init.body) || !headers.has("content-type"))) headers.set("content-type", type);
      options.body = body;
      options.headers = headers;
    } else if (input instanceof Request && options.body === undefined && input.body !== null &&
               !["GET", "HEAD"].includes(input.method)) {
      // A Request built with a body: read it here and send bytes instead.
      const bytes = await input.clone().arrayBuffer();
      request = new Request(input, { body: bytes });
    }
    return origFetch(request, options);
  };

  const origSend = XMLHttpRequest.prototype.send;
  const origSetHeader = XMLHttpRequest.prototype.setRequestHeader;
  XMLHttpRequest.prototype.send = function (body) {
    if (!isBlob(body) && !isForm(body)) return origSend.call(this, body);
    const xhr = this;
    plainBody(body).then(([bytes, type]) => {
      if (type && (isForm(body) || !xhr.__qcHasType)) origSetHeader.call(xhr, "Content-Type", type);
      origSend.call(xhr, bytes);
    }, () => origSend.call(xhr, body));
  };
  XMLHttpRequest.prototype.setRequestHeader = function (name, value) {
    if (String(name).toLowerCase() === "content-type") this.__qcHasType = true;
    return origSetHeader.call(this, name, value);
  };
})();
