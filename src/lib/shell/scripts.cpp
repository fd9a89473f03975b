#include "shell/scripts.h"

#include <nlohmann/json.hpp>

#include "shell/message_transport.h"

namespace kelvado::shell {

std::string bridgeScript(std::string_view origin, std::string_view token, std::string_view pushName) {
  auto q = [](std::string_view s) { return nlohmann::json(std::string(s)).dump(); };
  // Everything the bridge uses is captured before page scripts run, so the page cannot
  // redirect calls by replacing fetch, JSON or atob.
  return std::string("(() => {\n'use strict';\nconst ORIGIN = ") + q(origin) + ";\nconst TOKEN = " + q(token) +
         ";\nconst PUSH = " + q(pushName) + ";\nconst HANDLER = " + q(kMessageHandlerName) + R"JS(;
if (window.top !== window || !String(location.href).startsWith(ORIGIN + '/')) return;
const ENDPOINT = ORIGIN + '/__kelvado__/';
const fetch_ = window.fetch.bind(window);
const atob_ = window.atob.bind(window);
const parse = JSON.parse, stringify = JSON.stringify;
const U8 = Uint8Array, AB = ArrayBuffer, isView = ArrayBuffer.isView;
const channels = new Map();
let nextChannel = 1;
const decode = (s) => { const bin = atob_(s); const out = new U8(bin.length); for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i); return out; };
Object.defineProperty(window, PUSH, { value: (id, index, data) => {
  const handler = channels.get(id);
  if (!handler) return;
  try { handler(data === null ? { index, end: true } : { index, message: decode(data) }); } catch (e) { console.error(e); }
}, enumerable: false, configurable: false, writable: false });
// Small calls go as one message to the host's handler, whose answer comes straight back; the
// app's scheme keeps the calls that answer raw bytes and large raw bodies, which base64 would
// slow down.
const handlers = window.webkit && window.webkit.messageHandlers;
const handler = handlers && handlers[HANDLER];
const post = handler ? handler.postMessage.bind(handler) : null;
const btoa_ = window.btoa.bind(window);
const apply = Reflect.apply, fromCharCode = String.fromCharCode, subarray = U8.prototype.subarray, slice = String.prototype.slice;
const keys = Object.keys;
const RAW_ANSWER = Object.freeze({ __proto__: null, fileReadBytes: true, fileReadText: true });
const MESSAGE_BODY_LIMIT = 65536;
const MESSAGE_TEXT_LIMIT = 262144;
const asBytes = (a) => (a instanceof AB ? new U8(a) : new U8(a.buffer, a.byteOffset, a.byteLength));
const encode = (bytes) => {
  let s = '';
  for (let i = 0; i < bytes.length; i += 8192) s += apply(fromCharCode, null, apply(subarray, bytes, [i, i + 8192]));
  return btoa_(s);
};
function messageText(command, args, raw, given) {
  const message = { t: TOKEN, c: command };
  if (raw) message.b = encode(raw);
  else message.a = args === undefined || args === null ? {} : args;
  // Headers travel with either kind of call, as they do on the scheme.
  if (raw || given) {
    const h = {};
    if (given) for (const k of keys(given)) h[k] = String(given[k]);
    message.h = h;
  }
  return stringify(message);
}
async function send(command, text) {
  let answer;
  try { answer = String(await post(text)); } catch (e) { throw String((e && e.message) || e); }
  const rest = apply(slice, answer, [1]);
  if (answer[0] === '1') return parse(rest);
  if (answer[0] === '2') return decode(rest);
  if (answer[0] === '0') throw rest;
  throw 'no answer from the host to ' + command;
}
async function invoke(command, args, options) {
  const given = options && options.headers;
  const isRaw = args instanceof U8 || args instanceof AB || isView(args);
  const raw = isRaw ? asBytes(args) : null;
  if (post && !RAW_ANSWER[String(command)] && (!raw || raw.byteLength <= MESSAGE_BODY_LIMIT)) {
    // The host reads a message before admitting it, so only small ones go this way.
    const text = messageText(String(command), args, raw, given);
    if (text.length <= MESSAGE_TEXT_LIMIT) return send(String(command), text);
  }
  const headers = {};
  if (given) for (const k of Object.keys(given)) headers[k] = String(given[k]);
  let body;
  if (args instanceof U8 || args instanceof AB || isView(args)) { body = args; headers['Content-Type'] = 'application/octet-stream'; }
  else { body = stringify(args === undefined || args === null ? {} : args); headers['Content-Type'] = 'application/json'; }
  headers['X-Kelvado-Token'] = TOKEN;
  let response;
  try {
    response = await fetch_(ENDPOINT + encodeURIComponent(String(command)), { method: 'POST', headers, body, cache: 'no-store' });
  } catch (e) { throw String((e && e.message) || e); }
  if (!response.ok) throw await response.text();
  const type = response.headers.get('Content-Type') || '';
  if (type.startsWith('application/octet-stream')) return new U8(await response.arrayBuffer());
  const text = await response.text();
  return text === '' ? null : parse(text);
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
