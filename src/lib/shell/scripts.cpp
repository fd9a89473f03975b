#include "shell/scripts.h"

#include <nlohmann/json.hpp>

#include "shell/message_transport.h"

namespace kelvado::shell {

std::string bridgeScript(std::string_view origin, std::string_view token, std::string_view pushName) {
  auto q = [](std::string_view s) { return nlohmann::json(std::string(s)).dump(); };
  // Runs in the bridge's own script world of the top frame: no page script and no frame can
  // read the token or reach the message handler registered for this world. The page's calls
  // arrive from the top document's event channel (pageBridgeScript).
  return std::string("(() => {\n'use strict';\nconst ORIGIN = ") + q(origin) + ";\nconst TOKEN = " + q(token) +
         ";\nconst PUSH = " + q(pushName) + ";\nconst HANDLER = " + q(kMessageHandlerName) + R"JS(;
if (window.top !== window || !String(location.href).startsWith(ORIGIN + '/')) return;
const CALL = PUSH + ':call', ANSWER = PUSH + ':answer', PUSHED = PUSH + ':push';
const ENDPOINT = ORIGIN + '/__kelvado__/';
const doc = document;
const fetch_ = window.fetch.bind(window);
const atob_ = window.atob.bind(window);
const btoa_ = window.btoa.bind(window);
const parse = JSON.parse, stringify = JSON.stringify;
const U8 = Uint8Array;
const keys = Object.keys;
const decode = (s) => { const bin = atob_(s); const out = new U8(bin.length); for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i); return out; };
const encode = (bytes) => {
  let s = '';
  for (let i = 0; i < bytes.length; i += 8192) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
  return btoa_(s);
};
const tell = (type, detail) => doc.dispatchEvent(new CustomEvent(type, { detail }));
// The host's pushes are evaluated in this world and go on to the page's channel handlers.
Object.defineProperty(window, PUSH, { value: (id, index, data) => tell(PUSHED, { id, index, data }),
  enumerable: false, configurable: false, writable: false });
// Small calls go as one message to the host's handler, whose answer comes straight back; the
// app's scheme keeps the calls that answer raw bytes and large raw bodies, which base64 would
// slow down.
const handlers = window.webkit && window.webkit.messageHandlers;
const handler = handlers && handlers[HANDLER];
const post = handler ? handler.postMessage.bind(handler) : null;
const RAW_ANSWER = Object.freeze({ __proto__: null, fileReadBytes: true, fileReadText: true });
const MESSAGE_BODY_LIMIT = 65536;
const MESSAGE_TEXT_LIMIT = 262144;
// `json` is the page's JSON text of the arguments, placed as it is: the host parses the whole
// message as one object and refuses it when it is not one.
function messageText(command, json, raw, headers) {
  let text = '{"t":' + stringify(TOKEN) + ',"c":' + stringify(command);
  text += raw ? ',"b":' + stringify(encode(raw)) : ',"a":' + json;
  if (headers) text += ',"h":' + stringify(headers);
  return text + '}';
}
async function viaMessage(command, text) {
  let answer;
  try { answer = String(await post(text)); } catch (e) { throw String((e && e.message) || e); }
  const rest = answer.slice(1);
  if (answer[0] === '1') return { j: rest };
  if (answer[0] === '2') return { b: decode(rest) };
  if (answer[0] === '0') throw rest;
  throw 'no answer from the host to ' + command;
}
async function viaScheme(command, json, raw, given) {
  const headers = {};
  if (given) for (const k of keys(given)) headers[k] = given[k];
  headers['Content-Type'] = raw ? 'application/octet-stream' : 'application/json';
  headers['X-Kelvado-Token'] = TOKEN;
  let response;
  try {
    response = await fetch_(ENDPOINT + encodeURIComponent(command), { method: 'POST', headers, body: raw || json, cache: 'no-store' });
  } catch (e) { throw String((e && e.message) || e); }
  if (!response.ok) throw await response.text();
  const type = response.headers.get('Content-Type') || '';
  if (type.startsWith('application/octet-stream')) return { b: new U8(await response.arrayBuffer()) };
  const text = await response.text();
  return { j: text === '' ? 'null' : text };
}
function call(command, json, raw, headers) {
  if (post && !RAW_ANSWER[command] && (!raw || raw.byteLength <= MESSAGE_BODY_LIMIT)) {
    // The host reads a message before admitting it, so only small ones go this way.
    const text = messageText(command, json, raw, headers);
    if (text.length <= MESSAGE_TEXT_LIMIT) return viaMessage(command, text);
  }
  return viaScheme(command, json, raw, headers);
}
// A call from the page: { n, c: command, j: JSON text | b: bytes, h: headers }. The detail is a
// copy made for this world, so nothing the page holds runs here. Cancelling the event tells
// the page that the call was taken.
doc.addEventListener(CALL, (event) => {
  const d = event.detail;
  if (!d || typeof d !== 'object' || typeof d.n !== 'number') return;
  event.preventDefault();
  const command = String(d.c);
  const raw = d.b instanceof U8 ? d.b : null;
  const json = raw ? null : typeof d.j === 'string' ? d.j : '{}';
  let headers = null;
  if (d.h && typeof d.h === 'object') { headers = {}; for (const k of keys(d.h)) headers[k] = String(d.h[k]); }
  call(command, json, raw, headers).then(
    (r) => tell(ANSWER, { n: d.n, ...r }),
    (e) => tell(ANSWER, { n: d.n, e: String(e) }));
});
})();
)JS";
}

std::string pageBridgeScript(std::string_view origin, std::string_view pushName) {
  auto q = [](std::string_view s) { return nlohmann::json(std::string(s)).dump(); };
  // The page's own world holds no token and no handler: its bridge object hands each call to
  // the bridge's world through events on the top document, which no frame of another origin
  // can reach. Everything it uses is captured before page scripts run, so the page cannot
  // redirect calls by replacing dispatchEvent, JSON or atob.
  return std::string("(() => {\n'use strict';\nconst ORIGIN = ") + q(origin) + ";\nconst PUSH = " + q(pushName) + R"JS(;
if (window.top !== window || !String(location.href).startsWith(ORIGIN + '/')) return;
const CALL = PUSH + ':call', ANSWER = PUSH + ':answer', PUSHED = PUSH + ':push';
const doc = document;
const apply = Reflect.apply;
const dispatch = EventTarget.prototype.dispatchEvent, listen = EventTarget.prototype.addEventListener;
const Event_ = CustomEvent;
const atob_ = window.atob.bind(window);
const parse = JSON.parse, stringify = JSON.stringify;
const U8 = Uint8Array, AB = ArrayBuffer, isView = ArrayBuffer.isView;
const keys = Object.keys;
const decode = (s) => { const bin = atob_(s); const out = new U8(bin.length); for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i); return out; };
const pending = new Map();
let nextCall = 1;
const channels = new Map();
// Channel ids start at a random place in each document (2^21 ids each, below 2^53), so a
// stream left from the document before a reload is never taken for one of this document's.
const seed = new Uint32Array(1);
crypto.getRandomValues(seed);
let nextChannel = seed[0] * 2097152 + 1;
apply(listen, doc, [ANSWER, (event) => {
  const d = event.detail;
  const p = d && pending.get(d.n);
  if (!p) return;
  pending.delete(d.n);
  if (typeof d.e === 'string') p.reject(d.e);
  else if (d.b instanceof U8) p.resolve(d.b);
  else {
    let value;
    try { value = parse(String(d.j)); } catch (e) { return p.reject('no answer from the host to ' + p.command); }
    p.resolve(value);
  }
}]);
apply(listen, doc, [PUSHED, (event) => {
  const d = event.detail;
  const handler = d && channels.get(d.id);
  if (!handler) return;
  try { handler(d.data === null ? { index: d.index, end: true } : { index: d.index, message: decode(d.data) }); } catch (e) { console.error(e); }
}]);
// The copy made for the bridge's world takes a view's whole buffer: a part is cut out first.
const ownBytes = (a) => {
  if (a instanceof AB) return new U8(a);
  if (a instanceof U8 && a.byteOffset === 0 && a.byteLength === a.buffer.byteLength) return a;
  return new U8(a.buffer.slice(a.byteOffset, a.byteOffset + a.byteLength));
};
async function invoke(command, args, options) {
  const given = options && options.headers;
  const detail = { n: nextCall++, c: String(command), h: null };
  if (given) { detail.h = {}; for (const k of keys(given)) detail.h[k] = String(given[k]); }
  if (args instanceof U8 || args instanceof AB || isView(args)) detail.b = ownBytes(args);
  else detail.j = stringify(args === undefined || args === null ? {} : args);
  return new Promise((resolve, reject) => {
    pending.set(detail.n, { resolve, reject, command: detail.c });
    const taken = !apply(dispatch, doc, [new Event_(CALL, { detail, cancelable: true })]);
    if (!taken) {
      pending.delete(detail.n);
      reject('no answer from the host to ' + detail.c);
    }
  });
}
const bridge = Object.freeze({
  invoke,
  registerChannel(handler) { const id = nextChannel++; channels.set(id, handler); return id; },
  unregisterChannel(id) { channels.delete(id); },
});
Object.defineProperty(window, '__KELVADO_BRIDGE__', { value: bridge, enumerable: true, configurable: false, writable: false });
})();
)JS";
}

std::string_view dialogBridgeScript() {
  return R"JS((() => {
'use strict';
const bridge = window.__KELVADO_BRIDGE__;
if (!bridge) return;
const text = (m) => (m === undefined ? '' : String(m));
// alert does not wait for the box; confirm answers later, as a promise.
window.alert = function alert(message) { bridge.invoke('dialogMessage', { message: text(message) }).catch(() => {}); };
window.confirm = function confirm(message) { return bridge.invoke('dialogConfirm', { message: text(message) }); };
})();
)JS";
}

std::string_view linkOpenerScript() {
  return R"JS((() => {
'use strict';
const bridge = window.__KELVADO_BRIDGE__;
if (!bridge) return;
const OPENED = ['http://', 'https://', 'mailto:', 'tel:'];
function onClick(event) {
  let el = event.target;
  while (el && !(el instanceof HTMLAnchorElement)) el = el.parentElement;
  if (!el) return;
  const href = el.href;
  if (href && OPENED.some((p) => href.startsWith(p)) && el.target === '_blank') {
    event.preventDefault();
    bridge.invoke('openWithDefaultHandler', { path: href }).catch(() => {});
  }
}
function attach() { document.body.addEventListener('click', onClick); }
if (document.readyState === 'interactive' || document.readyState === 'complete') attach();
else document.addEventListener('DOMContentLoaded', attach);
})();
)JS";
}

}  // namespace kelvado::shell
