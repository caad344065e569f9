// Checks the host from inside the page and reports them through the bridge.
const results = [];
const out = document.getElementById("out");
const host = window.__QC_HOST__;
const params = new URLSearchParams(location.search);
const phase = params.get("phase") || "1";

function record(name, ok, detail) {
  results.push({ name, ok: !!ok, detail: ok ? null : String(detail ?? "") });
  const line = document.createElement("div");
  line.className = ok ? "pass" : "fail";
  line.textContent = `${ok ? "✔" : "✘"} ${name}${ok ? "" : " — " + detail}`;
  out.appendChild(line);
}
async function check(name, fn) {
  try {
    const r = await fn();
    if (r === true) record(name, true);
    else record(name, false, r === false ? "false" : JSON.stringify(r));
  } catch (e) {
    record(name, false, e && e.message ? e.message : String(e));
  }
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const rejects = async (p) => {
  try {
    await p;
    return null;
  } catch (e) {
    return e;
  }
};
async function until(fn, ms = 3000) {
  const end = Date.now() + ms;
  let last;
  while (Date.now() < end) {
    last = await fn();
    if (last === true) return true;
    await sleep(50);
  }
  return last;
}
function fnv1a(bytes) {
  let h = 2166136261;
  for (const b of bytes) h = Math.imul(h ^ b, 16777619) >>> 0;
  return h >>> 0;
}
const inv = (op, args) => host.invoke(op, args);

async function phaseOne() {
  await check("host object present before page scripts", () => window.__early.host === "object" && window.__early.desktop === true);
  await check("platform name is linux", () => host.platform === "linux" && host.desktop === true);
  await check("host object cannot be replaced", () => {
    try { window.__QC_HOST__ = null; } catch { /* strict */ }
    return window.__QC_HOST__ === host;
  });
  await check("app identity", async () => {
    const [n, v, i] = await Promise.all([inv("app.name"), inv("app.version"), inv("app.identifier")]);
    return (n === "晴川号商工作台" && v === "0.0.1-alpha.1" && i === "voz.or.irevozud") || [n, v, i];
  });
  await check("os information", async () => {
    const [p, a, l] = await Promise.all([inv("os.platform"), inv("os.arch"), inv("os.locale")]);
    return (p === "linux" && typeof a === "string" && a.length > 0 && typeof l === "string") || [p, a, l];
  });
  await check("operation outside the allow-list rejects with an Error", async () => {
    const e = await rejects(inv("process.exit"));
    return (e instanceof Error && e.message === "operation not allowed: process.exit") || (e && e.message);
  });
  await check("malformed arguments reject", async () => {
    const e = await rejects(inv("window.setSize", { width: "wide" }));
    return (e instanceof Error && /width/.test(e.message)) || (e && e.message);
  });
  await check("opener refuses foo://x", async () => {
    const e = await rejects(inv("opener.open", { url: "foo://x" }));
    return (e instanceof Error && /link scope/.test(e.message)) || "resolved";
  });
  await check("opener accepts vavidod://open", async () => (await inv("opener.open", { url: "vavidod://open" })) === null);
  await check("host events arrive as qc-host DOM events", async () => {
    const got = new Promise((resolve) =>
      window.addEventListener("qc-host", (e) => resolve(e.detail), { once: true }));
    await inv("test.emit", { event: "updater.progress", payload: { phase: "started", chunkLength: 0, contentLength: null } });
    const d = await Promise.race([got, sleep(2000).then(() => null)]);
    return (d && d.event === "updater.progress" && d.payload.phase === "started") || d;
  });

  await check("link interception: which clicks go to the opener", async () => {
    // Runs after the host's own listener: records its decision, then keeps the page in place.
    let intercepted = null;
    const probe = (e) => {
      intercepted = e.defaultPrevented;
      e.preventDefault();
    };
    window.addEventListener("click", probe);
    const cases = [
      { href: "https://example.com/blank", target: "_blank", expect: true },
      { href: "mailto:help@example.com", target: "_blank", expect: true },
      { href: "foo://blank", target: "_blank", expect: false },
      { href: "https://example.com/plain", expect: true },
      { href: "https://example.com/ctrl", init: { ctrlKey: true }, expect: true },
      { href: "https://example.com/shift", init: { shiftKey: true }, expect: true },
      { href: "https://example.com/alt", target: "_blank", init: { altKey: true }, expect: false },
      { href: "https://example.com/middle", target: "_blank", init: { button: 1 }, expect: false },
      { href: "https://example.com/cancelled", target: "_blank", cancelled: true },
      { href: "https://example.com/base", base: "_blank", expect: true },
      { href: "/tenants", target: "_blank", expect: false },
    ];
    const wrong = [];
    for (const c of cases) {
      const a = document.createElement("a");
      a.href = c.href;
      if (c.target) a.target = c.target;
      const inner = document.createElement("span");
      inner.textContent = "link";
      a.appendChild(inner);
      let base = null;
      if (c.base) {
        base = document.createElement("base");
        base.target = c.base;
        document.head.appendChild(base);
      }
      if (c.cancelled) inner.addEventListener("click", (e) => e.preventDefault());
      document.body.appendChild(a);
      intercepted = null;
      // Clicked on a child: the nearest enclosing link counts.
      inner.dispatchEvent(new MouseEvent("click", Object.assign({ bubbles: true, cancelable: true, button: 0 }, c.init || {})));
      a.remove();
      if (base) base.remove();
      // A click cancelled earlier is prevented either way; the harness checks it never reached the opener.
      if (!c.cancelled && intercepted !== c.expect) wrong.push(`${c.href}: ${intercepted}`);
    }
    window.removeEventListener("click", probe);
    return wrong.length === 0 || wrong;
  });

  await check("a script's own navigation to an outside page neither loads nor opens", async () => {
    window.location.assign("https://example.com/scripted");
    await sleep(300);
    return location.origin === "app://main" || location.href;
  });

  // The window as created: hidden, 800 x 600, fixed.
  await check("window hidden until shown", async () => (await inv("window.isVisible")) === false);
  await check("window created at 800 x 600", async () => {
    const s = await inv("window.innerSize");
    return (s.width === 800 && s.height === 600) || s;
  });
  await check("window neither resizable nor maximizable", async () =>
    (await inv("window.isResizable")) === false && (await inv("window.isMaximizable")) === false);

  // Embedded resources through the private scheme.
  await check("own resources carry Content-Type", async () => {
    const r = await fetch("/__selftest/selftest.js");
    return (r.ok && /javascript/.test(r.headers.get("content-type") || "")) || r.headers.get("content-type");
  });
  await check("deep link answers index.html", async () => {
    const r = await fetch("/tenants");
    const t = await r.text();
    return (r.status === 200 && /text\/html/.test(r.headers.get("content-type")) && t.includes('id="app"')) || r.status;
  });
  await check("the interface page carries its security policy, nothing is sniffed", async () => {
    const page = await fetch("/tenants");
    const script = await fetch("/__selftest/selftest.js");
    const csp = page.headers.get("content-security-policy") || "";
    return (csp.includes("script-src 'self'") && csp.includes("frame-ancestors 'none'") &&
            page.headers.get("x-content-type-options") === "nosniff" &&
            script.headers.get("x-content-type-options") === "nosniff" && !script.headers.get("content-security-policy")) ||
           csp;
  });
  await check("encoded dot segments stay inside the table", async () => {
    const t = await (await fetch("/%2e%2e/%2e%2e/%2e%2e/etc/passwd")).text();
    return (!t.includes("root:") && t.includes('id="app"')) || t.slice(0, 80);
  });

  // Forwarding of the service interface.
  await check("GET forwarded with query and custom header", async () => {
    const r = await fetch("/api/v1/echo?q=%E6%99%B4&page=2", { headers: { "X-Test": "yes" } });
    const j = await r.json();
    return (j.method === "GET" && j.query === "q=%E6%99%B4&page=2" && j.xTest === "yes") || j;
  });
  await check("POST JSON with Chinese text intact", async () => {
    const body = JSON.stringify({ name: "晴川", n: 1 });
    const j = await (await fetch("/api/v1/echo", { method: "POST", headers: { "Content-Type": "application/json" }, body })).json();
    return (j.method === "POST" && j.body === body) || j;
  });
  await check("Blob body uploads", async () => {
    const bytes = new Uint8Array(300000);
    for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 31) & 255;
    const j = await (await fetch("/api/v1/echo", { method: "PUT", body: new Blob([bytes], { type: "image/jpeg" }) })).json();
    return (j.length === bytes.length && j.hash === fnv1a(bytes) && j.contentType === "image/jpeg") || j;
  });
  await check("FormData with a file uploads as multipart", async () => {
    const fd = new FormData();
    fd.append("purpose", "截图");
    fd.append("file", new File([new Uint8Array([1, 2, 3, 250])], "shot.jpg", { type: "image/jpeg" }));
    const j = await (await fetch("/api/v1/echo", { method: "POST", body: fd })).json();
    const bodyText = j.body || "";
    return (/^multipart\/form-data; boundary=/.test(j.contentType) && bodyText.includes('name="purpose"') &&
      bodyText.includes("截图") && bodyText.includes('filename="shot.jpg"') && j.length > 100) || j;
  });
  await check("XHR with a Blob body uploads", async () => {
    const bytes = new Uint8Array([9, 8, 7, 6, 5]);
    const j = await new Promise((resolve, reject) => {
      const x = new XMLHttpRequest();
      x.open("POST", "/api/v1/echo");
      x.onload = () => resolve(JSON.parse(x.responseText));
      x.onerror = () => reject(new Error("xhr failed"));
      x.send(new Blob([bytes]));
    });
    return (j.length === 5 && j.hash === fnv1a(bytes)) || j;
  });
  await check("status, reason and answer headers pass through", async () => {
    const r = await fetch("/api/v1/teapot");
    return (r.status === 418 && r.statusText === "I'm a Teapot" && r.headers.get("x-backend") === "loopback") ||
      [r.status, r.statusText, r.headers.get("x-backend")];
  });
  await check("session cookie kept by the host, never shown to the page", async () => {
    const login = await fetch("/api/v1/login", { method: "POST" });
    const who = await (await fetch("/api/v1/whoami")).json();
    return (login.headers.get("set-cookie") === null && document.cookie === "" && who.cookie === "qc_session=s3cret") ||
      { setCookie: login.headers.get("set-cookie"), page: document.cookie, who };
  });
  await check("a service that drops the call rejects the fetch", async () => {
    const e = await rejects(fetch("/api/v1/drop"));
    return e instanceof TypeError || (e ? e.message : "resolved");
  });
  await check("local storage written", () => {
    localStorage.setItem("qc-selftest", "kept");
    return localStorage.getItem("qc-selftest") === "kept";
  });
  await check("a plain link to an outside page stays out of the view (the harness sees it opened outside)", async () => {
    const before = location.href;
    const a = document.createElement("a");
    a.href = "https://example.invalid/";
    document.body.appendChild(a);
    a.click();  // no target: it goes to the opener, never into this view
    await sleep(400);
    a.remove();
    return location.href === before;
  });
  await check("a file payload downloads into the download folder", async () => {
    const blob = new Blob(["名称,数量\n晴川,3\n"], { type: "text/csv" });
    const a = document.createElement("a");
    a.href = URL.createObjectURL(blob);
    a.download = "报表.csv";
    document.body.appendChild(a);
    a.click();
    a.remove();
    await sleep(800);  // the harness checks the file; here only that the page stayed put
    return location.pathname.startsWith("/__selftest/");
  });
  await check("new windows are refused", () => window.open("https://example.invalid/", "_blank") === null);

  // The workbench arrangement, then back to the sign-in arrangement.
  await check("workbench layout maximizes with minimum 1152 x 720", async () => {
    await inv("window.setResizable", { value: true });
    await inv("window.setMaximizable", { value: true });
    await inv("window.setMinSize", { width: 1152, height: 720 });
    await inv("window.maximize");
    await inv("window.show");
    return until(async () => {
      const s = await inv("window.innerSize");
      return ((await inv("window.isMaximized")) && s.width > 1152 && s.height > 720) || s;
    });
  });
  await check("window visible once shown", async () => (await inv("window.isVisible")) === true);
  await check("sign-in layout returns to 800 x 600, fixed", async () => {
    await inv("window.unmaximize");
    await inv("window.setMinSize", { width: 800, height: 600 });
    await inv("window.setSize", { width: 800, height: 600 });
    await inv("window.setResizable", { value: false });
    await inv("window.setMaximizable", { value: false });
    await inv("window.center");
    return until(async () => {
      const s = await inv("window.innerSize");
      const m = await inv("window.isMaximized");
      return (!m && s.width === 800 && s.height === 600 && (await inv("window.isResizable")) === false) || { s, m };
    });
  });
  await check("toggle maximize does nothing while not maximizable", async () => {
    await inv("window.toggleMaximize");
    await sleep(300);
    return (await inv("window.isMaximized")) === false;
  });
  await check("window centred", async () => {
    const p = await until(async () => {
      const pos = await inv("window.outerPosition");
      return (Math.abs(pos.x + 400 - 960) <= 40 && Math.abs(pos.y + 300 - 540) <= 60) || pos;
    });
    return p;
  });
}

async function phaseTwo() {
  await check("local storage persisted across a restart", () => localStorage.getItem("qc-selftest") === "kept");
  await check("session cookie persisted across a restart", async () => {
    const who = await (await fetch("/api/v1/whoami")).json();
    return who.cookie === "qc_session=s3cret" || who;
  });
  await inv("window.show");
}

// Without a window manager: maximize must still fill the monitor's work area.
async function phaseThree() {
  await inv("window.setResizable", { value: true });
  await inv("window.setMaximizable", { value: true });
  await inv("window.setMinSize", { width: 1152, height: 720 });
  await inv("window.show");
  await inv("window.maximize");
  await check("maximize without a window manager fills the work area", () =>
    until(async () => {
      const s = await inv("window.innerSize");
      return ((await inv("window.isMaximized")) && s.width === screen.availWidth && s.height === screen.availHeight) ||
        { s, avail: [screen.availWidth, screen.availHeight] };
    }));
  await inv("window.unmaximize");
  await check("unmaximize without a window manager restores the size, kept at the minimum", () =>
    until(async () => {
      const s = await inv("window.innerSize");
      return (!(await inv("window.isMaximized")) && s.width === 1152 && s.height === 720) || s;
    }));
}

// A resizable, maximizable window for the harness's double-click on the drag region.
async function phaseFour() {
  await inv("window.setResizable", { value: true });
  await inv("window.setMaximizable", { value: true });
  await inv("window.setMinSize", { width: 900, height: 640 });
  await inv("window.setSize", { width: 1000, height: 700 });
  await inv("window.show");
  await inv("window.center");
  await check("window ready for the double-click", () =>
    until(async () => {
      const s = await inv("window.innerSize");
      return (s.width === 1000 && s.height === 700) || s;
    }));
}

// Restart: the first start asks for it; the program that comes back is a fresh process image with the
// same arguments (same start page), local storage kept and the session storage gone.
async function phaseRestart() {
  if (localStorage.getItem("qc-restart") !== "asked") {
    localStorage.setItem("qc-restart", "asked");
    sessionStorage.setItem("qc-restart", "same-process");
    await sleep(300);
    await inv("process.restart");
    await sleep(5000);
    record("process.restart did not restart", false, "still running");
    return;
  }
  localStorage.removeItem("qc-restart");
  await check("restarted with the same arguments into a new process", () =>
    sessionStorage.getItem("qc-restart") === null && new URLSearchParams(location.search).get("phase") === "restart");
}

(async () => {
  if (!host) {
    out.textContent = "no host object";
    return;
  }
  if (phase === "2") await phaseTwo();
  else if (phase === "3") await phaseThree();
  else if (phase === "4") await phaseFour();
  else if (phase === "restart") await phaseRestart();
  else await phaseOne();
  document.title = "自检完成";
  await inv("test.report", { results });
})();
