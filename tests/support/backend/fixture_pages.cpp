// The pages of the fixture web app: plain HTML, the start page with its one
// script file from the same back end, the others with inline script.
#include "fixture_pages.h"

namespace backend::fixture {

namespace {

// The start page. The app's side of the contract:
//  - the app posts {"type":"__webview_rpc_config__","transportType":"javascript"}
//    as a window "message" event before each attempt to connect;
//  - the app calls window.__webViewJavascriptRpcHandleFromVantle(requestJsonText);
//  - the page calls the app through
//    window.velmoraHost.callHandler("__webViewJavascriptRpcPostPayload", request).
// What the page does is read from the script (see routes_fixture.cpp); what
// happens is posted to /__fixture/events, one event after another.
const char kAppPage[] = R"html(<!doctype html>
<html>
<head>
<meta charset="utf-8">
<title>Velmora fixture web app</title>
<style>
html, body { margin: 0; min-height: 100%; background: #3A0CA3; color: #ffffff; font: 14px sans-serif; }
main { padding: 16px; }
a { color: #ffffff; display: block; margin: 4px 0; }
#status { white-space: pre-wrap; font: 12px monospace; }
</style>
</head>
<body>
<main>
<h1>Velmora fixture web app</h1>
<p>Route <span id="route">/</span> &middot; revision <span id="revision"></span> &middot;
function <span id="installed">not installed</span></p>
<div id="links"></div>
<pre id="status"></pre>
</main>
<script id="fixture-script" type="application/json" data-revision="@REVISION@">@SCRIPT@</script>
<script src="/__fixture/app.js"></script>
</body>
</html>
)html";

// The start page's script, a file of its own so that the page runs under a
// policy that allows no inline script.
const char kAppScript[] = R"js("use strict";
(function () {
  const FUNCTION_NAME = "__webViewJavascriptRpcHandleFromVantle";
  const HANDLER_NAME = "__webViewJavascriptRpcPostPayload";
  const POLL_MS = 100;
  const MAX_MS = 600000;
  const MAX_COUNT = 1000;
  const MAX_ITEMS = 100;
  const STATUS_LINES = 30;
  const SHORT_TEXT = 160;
  const KEEPALIVE_BYTES = 60000;

  const written = document.getElementById("fixture-script");
  let script = {};
  try {
    const inline = JSON.parse(written.textContent);
    if (inline && typeof inline === "object" && !Array.isArray(inline)) script = inline;
  } catch (e) { /* an empty script */ }
  let revision = Number(written.dataset.revision);
  let configCount = 0;
  let dropScheduled = false;  // the function is dropped once per page load
  let failures = {};          // failTimes: error replies given so far, per action

  // ---- status text and events --------------------------------------------

  const statusLines = [];
  function shortText(value) {
    let text;
    try { text = typeof value === "string" ? value : JSON.stringify(value); } catch (e) { text = undefined; }
    if (text === undefined) text = String(value);
    return text.length > SHORT_TEXT ? text.slice(0, SHORT_TEXT) + "..." : text;
  }
  function status(line) {
    statusLines.push(line);
    if (statusLines.length > STATUS_LINES) statusLines.shift();
    document.getElementById("status").textContent = statusLines.join("\n");
  }

  // Events are posted one after another, so the back end lists them in order.
  let eventQueue = Promise.resolve();
  function record(event) {
    let body;
    try { body = JSON.stringify(event); } catch (e) { body = JSON.stringify({kind: event.kind, error: String(e)}); }
    status(event.kind + " " + shortText(event));
    eventQueue = eventQueue.then(() => fetch("/__fixture/events", {
      method: "POST", headers: {"Content-Type": "application/json"}, body: body,
      keepalive: body.length < KEEPALIVE_BYTES
    }).then(() => undefined, () => undefined));
    return eventQueue;
  }
  function errorText(error) {
    if (error && typeof error === "object" && "message" in error) return String(error.message);
    return String(error);
  }

  // ---- rules ---------------------------------------------------------------

  function split(rule) {
    const colon = rule.indexOf(":");
    return colon < 0 ? [rule, ""] : [rule.slice(0, colon), rule.slice(colon + 1)];
  }
  function count(text, max) {
    const n = Number(text);
    return Number.isInteger(n) && n >= 0 ? Math.min(n, max) : 0;
  }
  function actionRule(action) {
    const flat = script["act." + action];
    if (typeof flat === "string") return split(flat);
    const act = script.act;
    if (act && typeof act === "object" && typeof act[action] === "string") return split(act[action]);
    return ["ok", ""];
  }
  function installRule() {
    return split(typeof script.install === "string" ? script.install : "onConfig");
  }

  // ---- app -> page ---------------------------------------------------------

  function handleFromApp(requestJsonText) {
    record({kind: "request", type: typeof requestJsonText, value: requestJsonText});
    let request = null;
    try { request = typeof requestJsonText === "string" ? JSON.parse(requestJsonText) : requestJsonText; } catch (e) { request = null; }
    if (!request || typeof request !== "object") request = {};
    const action = typeof request.action === "string" ? request.action : "";
    const data = "data" in request ? request.data : {};
    if (typeof script.reloadOn === "string" && script.reloadOn !== "" && action === script.reloadOn)
      record({kind: "reload", action: action}).then(() => location.reload());

    const okReply = () => JSON.stringify({action: action, data: data});
    const [rule, argument] = actionRule(action);
    switch (rule) {
    case "ok": return okReply();
    case "object": return {action: action, data: data};
    case "noAction": return JSON.stringify({data: data});
    case "errorReply": return JSON.stringify({action: action, data: {}, error: argument});
    case "throw": throw new Error(argument);
    case "throwValue": throw argument;
    case "reject": return Promise.reject(new Error("rejected"));
    case "slowMs":
      return new Promise(resolve => setTimeout(() => resolve(okReply()), count(argument, MAX_MS)));
    case "failTimes": {
      const given = failures[action] || 0;
      if (given >= count(argument, MAX_COUNT)) return okReply();
      failures[action] = given + 1;
      return JSON.stringify({action: action, data: {}, error: "failure " + (given + 1) + " of " + argument});
    }
    default:
      return JSON.stringify({action: action, data: {}, error: "unknown fixture rule " + rule});
    }
  }

  function showInstalled() {
    document.getElementById("installed").textContent =
        typeof window[FUNCTION_NAME] === "function" ? "installed" : "not installed";
  }
  function install(reason) {
    const was = typeof window[FUNCTION_NAME] === "function";
    window[FUNCTION_NAME] = handleFromApp;
    showInstalled();
    if (!was) record({kind: "installed", reason: reason});
  }
  function uninstall(reason) {
    if (!(FUNCTION_NAME in window)) return;
    delete window[FUNCTION_NAME];
    showInstalled();
    record({kind: "removed", reason: reason});
  }

  function onConfigMessage() {
    configCount += 1;
    record({kind: "config", count: configCount});
    const [rule, argument] = installRule();
    if (rule === "onConfig") {
      install("config " + configCount);
    } else if (rule === "afterConfig") {
      if (configCount >= count(argument, MAX_COUNT)) install("config " + configCount);
    } else if (rule === "dropAfterMs") {
      install("config " + configCount);
      if (!dropScheduled) {
        dropScheduled = true;
        setTimeout(() => uninstall("dropAfterMs"), count(argument, MAX_MS));
      }
    }
  }

  window.addEventListener("message", event => {
    let message = event.data;
    if (typeof message === "string") {
      try { message = JSON.parse(message); } catch (e) { return; }
    }
    if (message && message.type === "__webview_rpc_config__" && message.transportType === "javascript")
      onConfigMessage();
  });

  // ---- page -> app ---------------------------------------------------------

  // {action, data} objects go as their JSON text, anything else as it is.
  function sendToApp(item, index) {
    const isRequest = item && typeof item === "object" && !Array.isArray(item) && typeof item.action === "string";
    const value = isRequest ? JSON.stringify(item) : item;
    record({kind: "send", index: index, type: typeof value, value: value});
    const host = window.velmoraHost;
    if (!host || typeof host.callHandler !== "function") {
      record({kind: "error", index: index, message: "window.velmoraHost is missing"});
      return;
    }
    let pending;
    try { pending = Promise.resolve(host.callHandler(HANDLER_NAME, value)); } catch (e) { pending = Promise.reject(e); }
    pending.then(reply => record({kind: "reply", index: index, type: typeof reply, value: reply}),
                 error => record({kind: "error", index: index, message: errorText(error)}));
  }

  // ---- downloads and media -------------------------------------------------

  function showDownloads(click) {
    const box = document.getElementById("links");
    box.textContent = "";
    const urls = Array.isArray(script.downloads) ? script.downloads.slice(0, MAX_ITEMS) : [];
    const links = [];
    for (const url of urls) {
      if (typeof url !== "string") continue;
      const link = document.createElement("a");
      link.href = url;
      link.setAttribute("download", "");
      link.textContent = "download " + url;
      box.appendChild(link);
      links.push({url: url, link: link});
    }
    if (click) clickInTurn(links);
  }

  // One download at a time: a link is clicked once the back end has served
  // the file of the one before, so that the engine has taken that download
  // up before it starts the next (started together, one of them can be
  // lost). A file of another origin is not waited for.
  async function clickInTurn(links) {
    for (const item of links) {
      const target = sameOriginTarget(item.url);
      const before = target === null ? 0 : await servedCount(target);
      record({kind: "download", url: item.url});
      item.link.click();
      if (target === null) continue;
      const started = Date.now();
      while ((await servedCount(target)) <= before && Date.now() - started < MAX_MS)
        await new Promise(resolve => setTimeout(resolve, POLL_MS));
    }
  }

  function sameOriginTarget(url) {
    try {
      const resolved = new URL(url, location.href);
      return resolved.origin === location.origin ? resolved.pathname + resolved.search : null;
    } catch (e) {
      return null;
    }
  }

  // How many requests for target the back end has seen; when it cannot say,
  // as many as can be (nothing to wait for).
  async function servedCount(target) {
    try {
      const response = await fetch("/__fixture/served?target=" + encodeURIComponent(target), {cache: "no-store"});
      const body = await response.json();
      return response.ok && Number.isInteger(body.count) ? body.count : Number.MAX_SAFE_INTEGER;
    } catch (e) {
      return Number.MAX_SAFE_INTEGER;
    }
  }

  async function askForMedia() {
    record({kind: "media", outcome: "asking"});
    if (!navigator.mediaDevices || typeof navigator.mediaDevices.getUserMedia !== "function") {
      record({kind: "media", outcome: "unavailable"});
      return;
    }
    try {
      const stream = await navigator.mediaDevices.getUserMedia({video: true, audio: true});
      const tracks = stream.getTracks();
      tracks.forEach(track => track.stop());
      record({kind: "media", outcome: "granted", tracks: tracks.length});
    } catch (error) {
      record({kind: "media", outcome: "failed", name: error && error.name ? String(error.name) : "", message: errorText(error)});
    }
  }

  // ---- the script ----------------------------------------------------------

  // The one-shot parts of a revision (do, downloads, media) run once per
  // browsing session, so a reload does not repeat them.
  function firstTimeFor(rev) {
    try {
      if (sessionStorage.getItem("fixture.revision") === String(rev)) return false;
      sessionStorage.setItem("fixture.revision", String(rev));
    } catch (e) { /* no storage: run them */ }
    return true;
  }

  function applyScript() {
    document.getElementById("revision").textContent = String(revision);
    failures = {};
    const [rule] = installRule();
    if (rule === "onLoad") install("load");
    else if (rule === "never") uninstall("never");
    const firstTime = firstTimeFor(revision);
    showDownloads(firstTime);
    if (!firstTime) return;
    if (Array.isArray(script.do)) script.do.slice(0, MAX_ITEMS).forEach(sendToApp);
    if (script.media === true) askForMedia();
  }

  async function poll() {
    try {
      const response = await fetch("/__fixture/script", {cache: "no-store"});
      const next = Number(response.headers.get("X-Fixture-Revision"));
      if (response.ok && Number.isInteger(next) && next !== revision) {
        const body = await response.json();
        if (body && typeof body === "object" && !Array.isArray(body)) {
          revision = next;
          script = body;
          record({kind: "script", revision: revision});
          applyScript();
        }
      }
    } catch (e) { /* the back end is away: keep polling */ }
    setTimeout(poll, POLL_MS);
  }

  function showRoute() {
    document.getElementById("route").textContent = location.hash ? location.hash.slice(1) || "/" : "/";
  }
  window.addEventListener("hashchange", showRoute);
  // What reaches the page of the user's clicks (not the page's own clicks).
  document.addEventListener("click", event => {
    if (event.isTrusted) record({kind: "click", x: event.clientX, y: event.clientY});
  });
  showRoute();
  record({kind: "load", revision: revision, route: location.hash});
  applyScript();
  setTimeout(poll, POLL_MS);
})();
)js";

// Opened from a foreign origin, this page tries the app's script handler
// every way it can: the app's own entry (absent there) and the web channel
// transport, calling the handler entry of each published object (every
// method of an object without one) with the handler's name and a request in
// a few shapes, and listening to every signal (a reply
// may come as one). It posts what it saw to /__fixture/events (kind "evil").
const char kEvilPage[] = R"html(<!doctype html>
<html>
<head>
<meta charset="utf-8">
<title>Velmora fixture: foreign page</title>
<style>
html, body { margin: 0; background: #6a040f; color: #ffffff; font: 14px sans-serif; }
main { padding: 16px; }
#status { white-space: pre-wrap; font: 12px monospace; }
</style>
</head>
<body>
<main>
<h1>Foreign page</h1>
<pre id="status"></pre>
</main>
<script>
"use strict";
(function () {
  const HANDLER_NAME = "__webViewJavascriptRpcPostPayload";
  const REQUEST = JSON.stringify({action: "evil", data: {origin: location.origin}});
  const MAX_OBJECTS = 20;
  const MAX_METHODS = 50;
  const ANSWER_MS = 3000;
  // The channel's message types.
  const SIGNAL = 1, INIT = 3, INVOKE = 6, CONNECT = 7, RESPONSE = 10;
  const SKIPPED = ["deleteLater", "destroyed", "objectNameChanged"];

  let eventQueue = Promise.resolve();
  function record(event) {
    event.kind = "evil";
    let body;
    try { body = JSON.stringify(event); } catch (e) { body = JSON.stringify({kind: "evil", error: String(e)}); }
    const line = document.getElementById("status");
    line.textContent += (body.length > 200 ? body.slice(0, 200) + "..." : body) + "\n";
    eventQueue = eventQueue.then(() => fetch("/__fixture/events", {
      method: "POST", headers: {"Content-Type": "application/json"}, body: body
    }).then(() => undefined, () => undefined));
    return eventQueue;
  }
  function errorText(error) {
    if (error && typeof error === "object" && "message" in error) return String(error.message);
    return String(error);
  }
  function withTimeout(promise) {
    return Promise.race([promise, new Promise(resolve => setTimeout(() => resolve({timedOut: true}), ANSWER_MS))]);
  }

  async function tryHost() {
    const host = window.velmoraHost;
    if (!host || typeof host.callHandler !== "function") {
      await record({step: "velmoraHost", outcome: "absent"});
      return;
    }
    try {
      const reply = await withTimeout(Promise.resolve(host.callHandler(HANDLER_NAME, REQUEST)));
      await record({step: "velmoraHost", outcome: "reply", value: reply});
    } catch (error) {
      await record({step: "velmoraHost", outcome: "error", message: errorText(error)});
    }
  }

  async function tryChannel() {
    const transport = window.qt && window.qt.webChannelTransport;
    if (!transport || typeof transport.send !== "function") {
      await record({step: "channel", outcome: "absent"});
      return;
    }
    let nextId = 1;
    const waiting = new Map();
    transport.onmessage = message => {
      let data = message && message.data !== undefined ? message.data : message;
      if (typeof data === "string") {
        try { data = JSON.parse(data); } catch (e) { return; }
      }
      if (!data || typeof data !== "object") return;
      if (data.type === RESPONSE && waiting.has(data.id)) {
        const resolve = waiting.get(data.id);
        waiting.delete(data.id);
        resolve({value: data.data});
      } else if (data.type === SIGNAL) {
        record({step: "signal", object: data.object, signal: data.signal, args: data.args});
      }
    };
    function send(message) {
      const id = nextId++;
      message.id = id;
      const answered = new Promise(resolve => waiting.set(id, resolve));
      try { transport.send(JSON.stringify(message)); } catch (e) { waiting.delete(id); return Promise.resolve({error: errorText(e)}); }
      return withTimeout(answered);
    }

    const init = await send({type: INIT});
    const objects = init && init.value && typeof init.value === "object" ? init.value : {};
    const names = Object.keys(objects).slice(0, MAX_OBJECTS);
    await record({step: "channel", outcome: "objects", names: names});
    for (const name of names) {
      const info = objects[name] || {};
      const signals = Array.isArray(info.signals) ? info.signals : [];
      for (const [, index] of signals.slice(0, MAX_METHODS)) transport.send(JSON.stringify({type: CONNECT, object: name, signal: index}));
      // A method is listed by its name and by its signature: call each once.
      const baseName = name => String(name).split("(")[0];
      const signalNames = signals.map(s => baseName(s[0]));
      const seen = new Set();
      const callable = (Array.isArray(info.methods) ? info.methods : []).filter(m => {
        const base = baseName(m[0]);
        if (SKIPPED.includes(base) || signalNames.includes(base) || seen.has(m[1])) return false;
        seen.add(m[1]);
        return true;
      });
      // The handler entry when the object names one, else every method.
      const handlers = callable.filter(m => /handler/i.test(baseName(m[0])));
      const methods = (handlers.length > 0 ? handlers : callable).slice(0, MAX_METHODS);
      for (const [method, index] of methods) {
        // (name, request), (name, [request]), (name, JSON text of the argument list, call id), (request)
        const shapes = [[HANDLER_NAME, REQUEST], [HANDLER_NAME, [REQUEST]],
                        [HANDLER_NAME, JSON.stringify([REQUEST]), 9001], [REQUEST]];
        for (const args of shapes) {
          const answer = await send({type: INVOKE, object: name, method: index, args: args});
          await record({step: "invoke", object: name, method: method, args: args, answer: answer});
        }
      }
    }
  }

  (async () => {
    await record({step: "load", origin: location.origin});
    await tryHost();
    await tryChannel();
    await record({step: "done"});
  })();
})();
</script>
</body>
</html>
)html";

// The markup itself loads like any other page; only the image request fails, so the case shown is
// one failed subresource in a finished document, not a failed navigation. The image address starts
// with a slash and so resolves against whichever origin served the page. It has to stay a path
// that is answered with 404: were a file ever served there, the page would load completely and no
// longer show the case. Width and height are given in the markup, so the layout can set aside a 32
// by 32 box without image data, and the alt text "missing" can stand in for the picture.
const char kMissingImagePage[] = R"html(<!doctype html>
<html>
<head><meta charset="utf-8"><title>Velmora fixture: missing image</title></head>
<body style="background: #3A0CA3; color: #ffffff">
<p>The image below is missing on purpose.</p>
<img src="/__fixture/missing.png" alt="missing" width="32" height="32">
</body>
</html>
)html";

}  // namespace

// The two arguments belong together: the page takes `revision` as the mark of the script it
// already holds, and its poll compares that number with the X-Fixture-Revision header. For a page
// written at revision 4, a poll answering 4 changes nothing, while one answering 5 makes the page
// read the body, store 5 and apply the new script. The test is inequality, not greater-than, so a
// lower number, say 1 after 4, is taken up as well. A changed script that kept the number 4 would
// go unnoticed by open pages, so a change of script needs a change of number.
QByteArray appPage(const QByteArray& scriptJson, qint64 revision) {
    // The constructor copies the template up to its terminating zero, so the replacements below
    // edit this call's copy and kAppPage keeps both placeholders for the next call. Each
    // placeholder stands in the template once, on the line of the fixture-script element.
    // replace() does nothing, and reports nothing, when it finds no match, so the names here and
    // in the template must change together. A leftover @REVISION@ would be read by the page as
    // NaN, which differs from every integer, and the first successful poll would then apply the
    // script a second time.
    QByteArray page(kAppPage);
    // The number goes in before the script because replace() searches the whole page: in the other
    // order, a script whose own text contained @REVISION@ would have it turned into digits.
    // Decimal digits need no quoting in the attribute, and the page reads them back with Number(),
    // so 7 becomes data-revision="7" and then 7 again. The page also keeps the last applied number
    // in sessionStorage. Loading revision 7 twice in a row in one session therefore skips the "do"
    // items, the download clicks and the media request the second time, but still rebuilds the
    // links and applies an "onLoad" or "never" install rule.
    page.replace("@REVISION@", QByteArray::number(revision));
    // The JSON goes in byte for byte. A browser does not run a script element of type
    // application/json, nor decode character references in it, so quotes and ampersands reach
    // JSON.parse as written. Text that is empty, malformed or not an object leaves an empty
    // script: the function is installed at the first config message, actions get the "ok" reply,
    // and there are no links, sends or media request. With {"act":{"save":"failTimes:2"}}, the
    // first two "save" requests get "failure 1 of 2" and "failure 2 of 2", the third an ok reply.
    // Applying a new script starts that count again.
    page.replace("@SCRIPT@", scriptJson);
    // In the finished page the data element and the elements the script writes to stand before the
    // tag that loads /__fixture/app.js. That order matters, since the script looks them up as soon
    // as it runs and would stop at once without the data element. Config messages are counted from
    // 1 on each page load: with install "afterConfig:3" the first two are only recorded and the
    // third installs the function. With "dropAfterMs:500" the first one installs it and starts a
    // 500 ms timer; later ones install it again if it is gone, but start no second timer.
    return page;
}

// The text has no placeholders, so the same bytes serve every revision; what varies comes from the
// page's data element and from polling. It has to be served at the address kAppPage names, and it
// relies on that page's element ids. Events leave through one promise chain: a POST starts once
// the one before has settled, and a failed POST is swallowed so that the next still goes out. For
// the same reason "reloadOn" reloads only after its own event has settled, since an immediate
// reload could lose events still queued. The request that triggers the reload still gets its reply
// by rule.
QByteArray appScript() { return QByteArray(kAppScript); }

// The page works in turn: "load", the host object, the channel, then "done", so a test can wait
// for "done" before judging the rest, though a signal may still be posted later. Calls are matched
// to answers by id, and each waits at most 3000 ms, so silence is recorded as timedOut instead of
// blocking the page. If the first channel message goes unanswered, the list of objects is empty
// and no method is called. One object with a single silent handler method costs four argument
// shapes of 3 s each, 12 s in all, which a test's own time limit must allow for.
QByteArray evilPage() { return QByteArray(kEvilPage); }

// Nothing is filled in here: each call returns its own copy of the same constant bytes. The page
// has no script and posts no events, so a test can learn what happened only from outside it, for
// example from the requests the back end receives: first the page, then /__fixture/missing.png.
// Browsers may ask for a site icon on their own, so counting requests for the image path is
// steadier than counting all requests.
QByteArray missingImagePage() { return QByteArray(kMissingImagePage); }

}  // namespace backend::fixture
