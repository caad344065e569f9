// Runs the real interface in this page and drives its update card like a user: the notice, the
// download button, and what follows. Query: scenario (good | bad), old and new versions, package size.
const host = window.__QC_HOST__;
const params = new URLSearchParams(location.search);
const scenario = params.get("scenario");
const oldVersion = params.get("old");
const newVersion = params.get("new");
const size = Number(params.get("size"));
const noteItem = params.get("note");

const results = [];
const record = (name, ok, detail) => results.push({ name, ok: !!ok, detail: ok ? null : String(detail ?? "") });
const report = () => host.invoke("test.report", { results });
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const q = (sel) => document.querySelector(sel);
const text = (el) => (el ? el.textContent.replace(/\s+/g, " ").trim() : "");
async function until(fn, ms) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    const v = fn();
    if (v) return v;
    await sleep(50);
  }
  return null;
}

// The interface's own entry document names its modules and styles; load them into this page.
async function loadInterface() {
  const html = await (await fetch("/index.html")).text();
  const doc = new DOMParser().parseFromString(html, "text/html");
  for (const el of doc.head.querySelectorAll('link[rel="stylesheet"], link[rel="modulepreload"], script[type="module"]')) {
    const copy = document.createElement(el.tagName.toLowerCase());
    for (const a of el.attributes) copy.setAttribute(a.name, a.value);
    document.head.appendChild(copy);
  }
}

const events = [];
const progressLines = new Set();
function onFinished() {
  // Reported now: once the install succeeds the interface restarts the program at once.
  const started = events.find((e) => e.phase === "started");
  record("the download announces the package size", started && started.contentLength === size, JSON.stringify(started));
  const sum = events.filter((e) => e.phase === "progress").reduce((n, e) => n + e.chunkLength, 0);
  record("the progress events add up to the package", sum === size, `${sum} of ${size}`);
  record(
    "the card shows the downloaded and total size",
    [...progressLines].some((l) => /^正在下载 \d+\.\d MB \/ \d+\.\d MB · \d+%$/.test(l)),
    [...progressLines].slice(0, 5).join(" | ") || "no progress line",
  );
  void report();
}
window.addEventListener("qc-host", (e) => {
  const d = e.detail;
  if (!d || d.event !== "updater.progress") return;
  events.push(d.payload);
  if (d.payload.phase === "finished" && scenario === "good") onFinished();
});

async function beforeUpdate() {
  await loadInterface();
  const notice = await until(() => {
    const n = q('[data-test="update-notice"]');
    return n && text(n).includes("V" + newVersion) ? n : null;
  }, 30000);
  record(`the notice offers ${newVersion}`, notice, text(q('[data-test="update-notice"]')) || "no notice");
  if (!notice) return report();
  record("the notice names the running version", text(notice).includes("当前版本 V" + oldVersion), text(notice));
  record("the notice shows the release notes", text(notice).includes("新功能") && text(notice).includes(noteItem), text(notice));

  new MutationObserver(() => {
    const p = q('[data-test="update-progress"]');
    if (p) progressLines.add(text(p));
  }).observe(document.body, { subtree: true, childList: true, characterData: true });
  const button = q('[data-test="update-download"]');
  record("the notice offers the download", button, "no download button");
  if (!button) return report();
  button.click();
  if (scenario === "good") return;

  const failed = await until(
    () => [...document.querySelectorAll(".el-message")].find((m) => text(m).includes("更新失败，请稍后重试")),
    30000,
  );
  record("a package that fails its signature shows 更新失败，请稍后重试", failed, "no failure notice");
  record("the package was downloaded before it was refused", events.some((e) => e.phase === "finished"), JSON.stringify(events.slice(-2)));
  record("the offer stays, with its download button", await until(() => q('[data-test="update-download"]'), 5000), "no button");
  const version = await host.invoke("app.version");
  record("the old program keeps running", version === oldVersion, version);
  return report();
}

async function afterUpdate() {
  record(`restarted into version ${newVersion}`, true);
  const offered = await host.invoke("updater.check");
  record("the feed offers nothing newer than the installed version", offered === null, JSON.stringify(offered));
  return report();
}

(async () => {
  try {
    const version = await host.invoke("app.version");
    if (version === oldVersion) await beforeUpdate();
    else if (version === newVersion && scenario === "good") await afterUpdate();
    else {
      record("runs a known version", false, version);
      await report();
    }
  } catch (e) {
    record("update page", false, e && e.message ? e.message : String(e));
    await report();
  }
})();
